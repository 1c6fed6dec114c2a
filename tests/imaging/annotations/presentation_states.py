#!/usr/bin/python3
"""Files for the presentation-state tests, made by peer toolkits rather than by our own writer.

  image OUT            a dental-sized intraoral image (1600 x 1200, 12 bits stored) with its window
  dcmpsmk IMAGE OUT [zoom Z] [corner COLUMN ROW] [spacing ROW COLUMN] [uid UID]
                       DCMTK's dcmpsmk state for IMAGE (its window taken over), then changed with dcmodify:
                       magnification ratio, displayed-area corner, pixel spacing, referenced image UID
  graphics OUT         a state with a graphic annotation of every type, built with pydicom
"""
import subprocess
import sys
import warnings

import numpy as np
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.sequence import Sequence
from pydicom.uid import ExplicitVRLittleEndian, generate_uid

PR_CLASS = "1.2.840.10008.5.1.4.1.1.11.1"


def base(sop_class, modality):
    ds = Dataset()
    ds.file_meta = FileMetaDataset()
    ds.file_meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds.file_meta.MediaStorageSOPClassUID = sop_class
    ds.SOPClassUID = sop_class
    ds.SOPInstanceUID = generate_uid()
    ds.file_meta.MediaStorageSOPInstanceUID = ds.SOPInstanceUID
    ds.StudyInstanceUID = generate_uid()
    ds.SeriesInstanceUID = generate_uid()
    ds.Modality = modality
    ds.PatientName = "Dental^Test"
    ds.PatientID = "29"
    return ds


def save(ds, path):
    ds.save_as(path, write_like_original=False)


def image(out):
    ds = base("1.2.840.10008.5.1.4.1.1.1.3", "IO")
    ds.Rows, ds.Columns = 1200, 1600
    ds.BitsAllocated, ds.BitsStored, ds.HighBit = 16, 12, 11
    ds.PixelRepresentation, ds.SamplesPerPixel = 0, 1
    ds.PhotometricInterpretation = "MONOCHROME2"
    ds.PixelSpacing = [0.1, 0.1]
    ds.WindowCenter = "2047.5"
    ds.WindowWidth = "1000"
    ds.PixelData = (np.arange(1200 * 1600, dtype=np.uint32) % 4096).astype(np.uint16).tobytes()
    save(ds, out)


def dcmpsmk(img, out, options):
    subprocess.run(["dcmpsmk", "--quiet", "+Vw", img, out], check=True)
    changes = []
    i = 0
    while i < len(options):
        key = options[i]
        if key == "zoom":
            changes += ["-i", "(0070,005a)[0].(0070,0100)=MAGNIFY", "-i", f"(0070,005a)[0].(0070,0103)={options[i + 1]}"]
            i += 2
        elif key == "corner":
            changes += ["-i", f"(0070,005a)[0].(0070,0052)={options[i + 1]}\\{options[i + 2]}"]
            i += 3
        elif key == "spacing":
            changes += ["-i", f"(0028,0030)={options[i + 1]}\\{options[i + 2]}"]
            i += 3
        elif key == "uid":
            changes += ["-m", f"(0028,3110)[0].(0008,1140)[0].(0008,1155)={options[i + 1]}"]
            i += 2
        else:
            sys.exit(f"unknown option {key}")
    if changes:
        subprocess.run(["dcmodify", "--no-backup", "--quiet"] + changes + [out], check=True)


def graphic_item(kind, count, data, text=None, anchor=None):
    g = Dataset()
    g.GraphicAnnotationUnits = "PIXEL"
    g.GraphicDimensions = 2
    g.NumberOfGraphicPoints = count
    g.GraphicData = data
    g.GraphicType = kind
    g.GraphicFilled = "N"
    if text is not None:
        g.add_new(0x00700006, "ST", text)
    if anchor is not None:
        g.add_new(0x00700014, "FL", anchor)
    return g


def text_item(text, tlhc, brhc):
    t = Dataset()
    t.BoundingBoxAnnotationUnits = "PIXEL"
    t.UnformattedTextValue = text
    t.BoundingBoxTopLeftHandCorner = tlhc
    t.BoundingBoxBottomRightHandCorner = brhc
    t.BoundingBoxTextHorizontalJustification = "LEFT"
    return t


def annotation(graphics=None, texts=None):
    a = Dataset()
    a.GraphicLayer = "LAYER"
    if texts is not None:
        a.TextObjectSequence = Sequence(texts)
    if graphics is not None:
        a.GraphicObjectSequence = Sequence(graphics)
    return a


# Every type of the table, two points each (three for the angle), in this order; the tests mirror it.
TYPES = ["POLYLINE", "ELLIPSE", "Ruler", "RulerVer", "RulerHiz", "RulerVerHiz", "Angle", "Arrow", "Cross",
         "ROI_Cycle", "Solid_Rect", "Rect", "Cycle", "DuvadObject", "ROI_Rect", "CA", "QCA", "Ventricular"]


def graphics(out):
    ds = base(PR_CLASS, "PR")
    items = []
    for n, kind in enumerate(TYPES):
        pts = [10.0 + n, 20.0, 110.0 + n, 70.0] + ([150.0, 20.0] if kind == "Angle" else [])
        items.append(annotation([graphic_item(kind, len(pts) // 2, pts, text=f"t{n}")]))
    # A standard type outside the table adds nothing; the items after it still load.
    items.append(annotation([graphic_item("CIRCLE", 2, [1.0, 1.0, 5.0, 5.0])]))
    # Text and graphic in one item: only the text object; only item 0 of the text sequence.
    items.append(annotation([graphic_item("Ruler", 2, [0.0, 0.0, 9.0, 9.0])],
                            [text_item("caries", [30.0, 40.0], [90.0, 60.0]), text_item("ignored", [0.0, 0.0], [1.0, 1.0])]))
    # More points claimed than the data hold: only the pairs that are there.
    items.append(annotation([graphic_item("POLYLINE", 1000, [1.0, 2.0, 3.0, 4.0, 5.0])]))
    # An anchor point places the label; only item 0 of the graphic sequence.
    items.append(annotation([graphic_item("Arrow", 2, [5.0, 6.0, 50.0, 60.0], anchor=[300.0, 200.0]),
                             graphic_item("Ruler", 2, [0.0, 0.0, 1.0, 1.0])]))
    ds.GraphicAnnotationSequence = Sequence(items)
    save(ds, out)


if __name__ == "__main__":
    # The private graphic types are not code strings by the standard's rules; pydicom warns and writes them.
    warnings.simplefilter("ignore")
    what = sys.argv[1]
    if what == "image":
        image(sys.argv[2])
    elif what == "dcmpsmk":
        dcmpsmk(sys.argv[2], sys.argv[3], sys.argv[4:])
    elif what == "graphics":
        graphics(sys.argv[2])
    else:
        sys.exit(f"unknown command {what}")

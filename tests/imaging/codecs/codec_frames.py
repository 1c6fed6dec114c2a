"""Test helper for the codec tests: pulls frames and reference pixels out of DICOM files with pydicom.

Run with Debian's /usr/bin/python3 (python3-pydicom). Exit code 77 when pydicom or numpy is missing.

  check                                  exit 0 when pydicom and numpy can be imported
  frame  FILE INDEX OUT_FRAME OUT_INFO   stored bytes of frame INDEX, and a line
                                         "Columns Rows Samples BitsAllocated BitsStored PixelRepresentation
                                          Photometric Planar Frames TransferSyntaxUID"
  pixels FILE INDEX OUT                  decoded samples of frame INDEX as a raw frame (interleaved,
                                         little-endian); pydicom decodes native and RLE data itself
  wrap   FRAME COLUMNS ROWS SAMPLES BITS_ALLOCATED BITS_STORED PIXEL_REP PHOTOMETRIC TS_UID OUT
                                         a Secondary Capture file holding the one encapsulated frame
  serve                                  the commands above, one a line on standard input, their
                                         arguments separated by tabs; each answered on standard output
                                         by a line "STATUS LENGTH" and LENGTH bytes of what it printed
"""
import contextlib
import io
import sys
import traceback

try:
    import numpy
    import pydicom
    from pydicom.dataset import Dataset, FileMetaDataset
    from pydicom.encaps import encapsulate, generate_pixel_data_frame
    from pydicom.uid import ExplicitVRLittleEndian, generate_uid
except ImportError:
    sys.exit(77)


def frame(path, index, out_frame, out_info):
    ds = pydicom.dcmread(path)
    frames = int(getattr(ds, "NumberOfFrames", 1) or 1)
    data = None
    if ds.file_meta.TransferSyntaxUID.is_compressed:
        for k, f in enumerate(generate_pixel_data_frame(ds.PixelData, frames)):
            if k == index:
                data = f
                break
    else:
        size = len(ds.PixelData) // frames
        data = ds.PixelData[index * size:(index + 1) * size]
    if data is None:
        sys.exit(2)
    with open(out_frame, "wb") as fh:
        fh.write(data)
    with open(out_info, "w") as fh:
        fh.write(" ".join(str(v) for v in (
            ds.Columns, ds.Rows, ds.SamplesPerPixel, ds.BitsAllocated, ds.BitsStored, ds.PixelRepresentation,
            ds.PhotometricInterpretation, int(getattr(ds, "PlanarConfiguration", 0) or 0), frames,
            ds.file_meta.TransferSyntaxUID)) + "\n")


def pixels(path, index, out):
    ds = pydicom.dcmread(path)
    array = ds.pixel_array
    frames = int(getattr(ds, "NumberOfFrames", 1) or 1)
    if frames > 1:
        array = array[index]
    array = numpy.ascontiguousarray(array)
    with open(out, "wb") as fh:
        fh.write(array.astype(array.dtype.newbyteorder("<")).tobytes())


def wrap(frame_path, columns, rows, samples, bits_allocated, bits_stored, pixel_rep, photometric, ts_uid, out):
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.7"
    meta.MediaStorageSOPInstanceUID = generate_uid()
    meta.TransferSyntaxUID = ts_uid
    ds = Dataset()
    ds.file_meta = meta
    ds.is_little_endian = True
    ds.is_implicit_VR = False
    ds.SOPClassUID = meta.MediaStorageSOPClassUID
    ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.Modality = "OT"
    ds.Columns = int(columns)
    ds.Rows = int(rows)
    ds.SamplesPerPixel = int(samples)
    ds.BitsAllocated = int(bits_allocated)
    ds.BitsStored = int(bits_stored)
    ds.HighBit = int(bits_stored) - 1
    ds.PixelRepresentation = int(pixel_rep)
    ds.PhotometricInterpretation = photometric
    if int(samples) > 1:
        ds.PlanarConfiguration = 0
    with open(frame_path, "rb") as fh:
        ds.PixelData = encapsulate([fh.read()])
    ds["PixelData"].VR = "OB"
    ds["PixelData"].is_undefined_length = True
    ds.save_as(out, write_like_original=False)


def serve():
    out = sys.stdout.buffer
    for line in sys.stdin:
        text = io.StringIO()
        status = 0
        with contextlib.redirect_stdout(text), contextlib.redirect_stderr(text):
            try:
                main(["codec_frames.py"] + line.rstrip("\n").split("\t"))
            except SystemExit as e:
                status = e.code if isinstance(e.code, int) else (0 if e.code is None else 1)
            except BaseException:
                traceback.print_exc()
                status = 1
        data = text.getvalue().encode()
        out.write(b"%d %d\n" % (status, len(data)) + data)
        out.flush()


def main(argv):
    command = argv[1]
    if command == "check":
        return
    if command == "serve":
        serve()
        return
    if command == "frame":
        frame(argv[2], int(argv[3]), argv[4], argv[5])
    elif command == "pixels":
        pixels(argv[2], int(argv[3]), argv[4])
    elif command == "wrap":
        wrap(*argv[2:12])
    else:
        sys.exit(2)


if __name__ == "__main__":
    main(sys.argv)

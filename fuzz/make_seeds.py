#!/usr/bin/python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus-work/<target>/ (not kept in git).

  /usr/bin/python3 fuzz/make_seeds.py [--corpus DIR] [--out DIR]

dataset: every file of the python3-pydicom test corpus as it is, plus a few small files written here
         (sequences, every byte order, encapsulated multi-frame data, a raw stream without "DICM").
codec:   the compressed frames of that corpus, each behind the 9-byte frame description the codec target
         reads (see codec_fuzzer.cpp). The codec_seeds program of the fuzz build adds small frames made by
         the toolkit's own encoders.
image:   the same frames behind the image target's description (see image_fuzzer.cpp), plus palette,
         YBR and native gray images written here.
lut:     colour-table files: 768-byte tables (red, green, blue), a short one and a long one.
"""
import argparse
import hashlib
import io
import os
import struct
import sys
import warnings

import pydicom
from pydicom import encaps
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.filebase import DicomBytesIO
from pydicom.filewriter import write_dataset
from pydicom.sequence import Sequence
from pydicom.uid import (ExplicitVRBigEndian, ExplicitVRLittleEndian, ImplicitVRLittleEndian, JPEG2000,
                         JPEG2000Lossless, JPEGBaseline8Bit, JPEGLosslessSV1, RLELossless)

warnings.simplefilter("ignore")

DEFAULT_CORPUS = "/usr/lib/python3/dist-packages/pydicom/data/test_files"
MAX_SEED = 1 << 20

# Codec numbers of the codec target's first byte.
RLE, JPEG8, JPEG12, JPEG16, J2K, JP2 = range(6)

PHOTOMETRIC = {"MONOCHROME1": 0, "MONOCHROME2": 1, "RGB": 2, "ARGB": 3, "YBR_FULL_422": 4,
               "YBR_PARTIAL_422": 5, "YBR_FULL": 6, "CMYK": 7}


def write(folder, data):
    os.makedirs(folder, exist_ok=True)
    name = hashlib.sha1(data).hexdigest()
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def jpeg_precision(frame):
    """Sample precision of the first start-of-frame marker, 0 when there is none."""
    i = 2
    while i + 4 <= len(frame):
        if frame[i] != 0xFF:
            i += 1
            continue
        marker = frame[i + 1]
        if marker in (0xD8, 0x01) or 0xD0 <= marker <= 0xD7 or marker == 0xFF:
            i += 1 if marker == 0xFF else 2
            continue
        if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
            return frame[i + 4] if i + 4 < len(frame) else 0
        length = struct.unpack(">H", frame[i + 2:i + 4])[0]
        i += 2 + length
    return 0


def codec_of(uid, frame):
    if uid == RLELossless:
        return RLE
    if uid in (JPEG2000, JPEG2000Lossless):
        return JP2 if frame[:4] == b"\x00\x00\x00\x0c" else J2K
    if str(uid).startswith("1.2.840.10008.1.2.4.") and not str(uid).startswith("1.2.840.10008.1.2.4.8"):
        precision = jpeg_precision(frame)
        return JPEG8 if precision <= 8 else JPEG12 if precision <= 12 else JPEG16
    return None


def codec_header(codec, ds):
    flags = (int(ds.get("PixelRepresentation", 0)) & 1) | ((int(ds.get("PlanarConfiguration", 0)) & 1) << 1)
    flags |= (PHOTOMETRIC.get(str(ds.get("PhotometricInterpretation", "")), 8) + 1) << 4
    return struct.pack("<BHHBBBB", codec, int(ds.Columns), int(ds.Rows), int(ds.get("SamplesPerPixel", 1)),
                       int(ds.BitsAllocated), int(ds.get("BitsStored", ds.BitsAllocated)), flags)


def image_header(uid, ds, frames=1, options=0x20, palette=b""):
    """The image target's description (image_fuzzer.cpp): transfer syntax UID, image elements, options."""
    photometric = str(ds.get("PhotometricInterpretation", "MONOCHROME2")).encode()
    u = str(uid).encode()
    stored = int(ds.get("BitsStored", ds.BitsAllocated))
    return (struct.pack("<B", len(u)) + u + struct.pack("<B", len(photometric)) + photometric +
            struct.pack("<HHBBBBBBBB", int(ds.Rows), int(ds.Columns), int(ds.get("SamplesPerPixel", 1)),
                        int(ds.BitsAllocated), stored, int(ds.get("HighBit", stored - 1)),
                        int(ds.get("PixelRepresentation", 0)), int(ds.get("PlanarConfiguration", 0)),
                        frames - 1, options) + palette)


def palette_seeds():
    """PALETTE COLOR images with plain and segmented tables, and YBR and RGB native frames."""
    class Desc(dict):
        __getattr__ = dict.get

    def image(rows, cols, bits, photometric, samples=1, planar=0):
        return Desc(Rows=rows, Columns=cols, BitsAllocated=bits, BitsStored=bits, SamplesPerPixel=samples,
                    PhotometricInterpretation=photometric, PlanarConfiguration=planar)

    plain8 = bytes(range(256)) * 2  # 256 16-bit entries
    plain16 = b"".join(struct.pack("<H", i * 257) for i in range(256))
    # Segments: discrete 4 entries, linear to 65535 over 200 entries, indirect repeat of the first segment.
    segmented = struct.pack("<8H", 0, 4, 0, 100, 200, 300, 1, 200) + struct.pack("<H", 65535)
    segmented += struct.pack("<HHI", 2, 1, 0)
    for bits, data, table in ((8, bytes(range(64)), plain8), (16, bytes(range(128)), plain16)):
        ds = image(8, 8, bits, "PALETTE COLOR")
        pal = struct.pack("<HHBH", 256, 0, 16, len(table)) + table
        yield image_header(ExplicitVRLittleEndian, ds, 1, 0x21, pal) + data
        seg = struct.pack("<HHBH", 256, 0, 16, len(segmented)) + segmented
        yield image_header(ExplicitVRLittleEndian, ds, 1, 0x22, seg) + data
        yield image_header(ExplicitVRBigEndian, ds, 2, 0x61, pal) + data + data
    for photometric in ("YBR_FULL", "YBR_FULL_422", "YBR_PARTIAL_422", "RGB"):
        for planar in (0, 1):
            ds = image(4, 6, 8, photometric, 3, planar)
            yield image_header(ExplicitVRLittleEndian, ds, 1, 0x7C,
                               struct.pack("<hHbhBB", 100, 200, 2, -50, 2, 1)) + bytes(range(72))
    for bits in (1, 8, 12, 16, 32):
        ds = image(5, 8, bits, "MONOCHROME1")
        size = 5 * 8 * ((bits + 7) // 8) if bits > 1 else 5
        yield image_header(ImplicitVRLittleEndian, ds, 3, 0xE0) + bytes(range(256))[:size] * 3


def corpus_files(root):
    for folder, _, names in os.walk(root):
        for name in sorted(names):
            path = os.path.join(folder, name)
            if os.path.getsize(path) <= MAX_SEED:
                yield path


def frames_of(ds):
    count = int(ds.get("NumberOfFrames", 1) or 1)
    return list(encaps.generate_pixel_data_frame(ds.PixelData, count))


def generated_datasets():
    """Small files that show what the corpus lacks: deep sequences, every VR, each byte order."""
    def base():
        ds = Dataset()
        ds.SOPClassUID = "1.2.840.10008.5.1.4.1.1.7"
        ds.SOPInstanceUID = "1.2.3.4.5"
        ds.PatientName = "Fuzz^Seed"
        ds.StudyDate = "20240131"
        ds.StudyTime = "101500.25"
        ds.AcquisitionDateTime = "20240131101500.123"
        ds.SliceThickness = "1.25"
        ds.InstanceNumber = "7"
        ds.ImageType = ["ORIGINAL", "PRIMARY"]
        ds.add_new(0x00181310, "US", [0, 0, 4, 4])  # Acquisition Matrix
        ds.add_new(0x00209165, "AT", [0x00100010, 0x00200013])
        ds.add_new(0x00189219, "FD", [1.5, -2.25])
        ds.add_new(0x00186011, "SQ", Sequence())
        ds.add_new(0x00291010, "OB", b"\x01\x02\x03")
        ds.add_new(0x00290010, "LO", "FUZZ PRIVATE")
        inner = Dataset()
        inner.CodeValue = "1"
        inner.CodeMeaning = "seed"
        inner.add_new(0x00081199, "SQ", Sequence([Dataset()]))
        ds.add_new(0x00082218, "SQ", Sequence([inner, inner]))
        ds.Rows = 4
        ds.Columns = 4
        ds.SamplesPerPixel = 1
        ds.PhotometricInterpretation = "MONOCHROME2"
        ds.BitsAllocated = 16
        ds.BitsStored = 12
        ds.HighBit = 11
        ds.PixelRepresentation = 1
        ds.add_new(0x00280106, "SS", -5)  # Smallest Image Pixel Value
        ds.RescaleSlope = "1"
        ds.RescaleIntercept = "-1024"
        ds.WindowCenter = "40"
        ds.WindowWidth = "400"
        return ds

    for uid, implicit, little in ((ImplicitVRLittleEndian, True, True), (ExplicitVRLittleEndian, False, True),
                                  (ExplicitVRBigEndian, False, False)):
        for frames in (1, 3):
            ds = base()
            ds.NumberOfFrames = frames
            ds.PixelData = bytes(range(32)) * frames
            ds.file_meta = FileMetaDataset()
            ds.file_meta.TransferSyntaxUID = uid
            ds.file_meta.MediaStorageSOPClassUID = ds.SOPClassUID
            ds.file_meta.MediaStorageSOPInstanceUID = ds.SOPInstanceUID
            ds.is_implicit_VR = implicit
            ds.is_little_endian = little
            out = io.BytesIO()
            ds.save_as(out, write_like_original=False)
            yield out.getvalue()
            if implicit:
                raw = DicomBytesIO()  # no preamble, no meta: a raw stream
                raw.is_little_endian = True
                raw.is_implicit_VR = True
                write_dataset(raw, ds)
                yield raw.getvalue()

    # Encapsulated multi-frame data with and without an offset table, each frame in one fragment or in two.
    for table, fragments in ((True, 1), (False, 1), (True, 2), (False, 2)):
        ds = base()
        ds.BitsAllocated = 8
        ds.BitsStored = 8
        ds.HighBit = 7
        ds.PixelRepresentation = 0
        ds.NumberOfFrames = 2
        frame = b"\xff\xd8\xff\xe0" + bytes(12) + b"\xff\xd9"
        ds.PixelData = encaps.encapsulate([frame, frame], fragments_per_frame=fragments, has_bot=table)
        ds["PixelData"].VR = "OB"
        ds.file_meta = FileMetaDataset()
        ds.file_meta.TransferSyntaxUID = JPEGBaseline8Bit
        ds.is_implicit_VR = False
        ds.is_little_endian = True
        out = io.BytesIO()
        ds.save_as(out, write_like_original=False)
        yield out.getvalue()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--corpus", default=os.environ.get("KESTRA_CORPUS", DEFAULT_CORPUS))
    parser.add_argument("--out", default=os.path.join(here, "corpus-work"))
    args = parser.parse_args()
    if not os.path.isdir(args.corpus):
        sys.exit(f"make_seeds.py: no corpus at {args.corpus} (install python3-pydicom)")

    counts = {}

    def add(target, data):
        write(os.path.join(args.out, target), data)
        counts[target] = counts.get(target, 0) + 1

    for data in generated_datasets():
        add("dataset", data)
    for data in palette_seeds():
        add("image", data)
    ramp = bytes(range(256))
    add("lut", ramp * 3)
    add("lut", ramp + ramp[::-1] + bytes(i // 2 for i in range(256)))  # a false-colour table
    add("lut", bytes(min(255, 3 * i) for i in range(256)) + bytes(min(255, max(0, 3 * i - 255)) for i in range(256)) +
        bytes(min(255, max(0, 3 * i - 510)) for i in range(256)))  # hot iron
    add("lut", ramp[:100])
    add("lut", ramp * 4)
    for path in corpus_files(args.corpus):
        with open(path, "rb") as f:
            add("dataset", f.read())
        try:
            ds = pydicom.dcmread(path, force=True)
            uid = ds.file_meta.TransferSyntaxUID
            if "PixelData" not in ds:
                continue
            if not uid.is_encapsulated:
                frames = max(1, min(int(ds.get("NumberOfFrames", 1) or 1), 4))
                size = len(ds.PixelData) // max(1, int(ds.get("NumberOfFrames", 1) or 1)) * frames
                if size <= MAX_SEED // 4:
                    add("image", image_header(uid, ds, frames) + ds.PixelData[:size])
                continue
            for frame in frames_of(ds):
                add("image", image_header(uid, ds) + frame)
                codec = codec_of(uid, frame)
                if codec is not None:
                    add("codec", codec_header(codec, ds) + frame)
                    if codec in (JPEG8, JPEG12) and uid == JPEGLosslessSV1:
                        add("codec", codec_header(JPEG16, ds) + frame)
        except Exception:  # a file pydicom cannot take apart is still a dataset seed
            continue
    for target, n in sorted(counts.items()):
        print(f"{target}: {n} seeds in {os.path.join(args.out, target)}")


if __name__ == "__main__":
    main()

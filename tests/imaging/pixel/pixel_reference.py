"""Reference pixels for the pixel-data model tests, from other toolkits.

Run with Debian's /usr/bin/python3 (python3-pydicom, python3-numpy); JPEG files go through DCMTK's dcmdjpeg
first. Exit code 77 when pydicom or numpy is missing, 78 when dcmdjpeg or dcmcjpeg is needed but missing.

  check                         exit 0 when pydicom and numpy can be imported
  pixels FILE OUT [MODE]        every frame's samples, frame after frame, as little-endian bytes; colour
                                samples interleaved R, G, B (YCbCr converted to RGB). MODE: "pydicom" (native
                                and RLE data, decoded by pydicom), "photometric" (dcmdjpeg converts YCbCr
                                when the photometric interpretation says so) or "guess" (dcmdjpeg converts
                                when the JPEG library takes the stream for YCbCr)
  jpeglossless FILE OUT         the file re-coded by dcmcjpeg as JPEG lossless, selection value 1
"""
import os
import shutil
import subprocess
import sys
import tempfile

try:
    import numpy
    import pydicom
    from pydicom.pixel_data_handlers.util import convert_color_space
except ImportError:
    sys.exit(77)


def tool(name):
    path = shutil.which(name)
    if path is None:
        sys.exit(78)
    return path


def pixels(path, out, mode):
    with tempfile.TemporaryDirectory() as tmp:
        if mode != "pydicom":
            decoded = os.path.join(tmp, "decoded.dcm")
            option = "+cp" if mode == "photometric" else "+cg"
            subprocess.run([tool("dcmdjpeg"), option, "+px", path, decoded], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            path = decoded
        ds = pydicom.dcmread(path)
        array = ds.pixel_array
        photometric = str(ds.PhotometricInterpretation)
        if photometric.startswith("YBR") and ds.SamplesPerPixel == 3:
            # pydicom hands YBR_FULL_422 out already upsampled to YBR_FULL
            array = convert_color_space(array, "YBR_FULL", "RGB")
    array = numpy.ascontiguousarray(array)
    with open(out, "wb") as fh:
        fh.write(array.astype(array.dtype.newbyteorder("<")).tobytes())


def jpeglossless(path, out):
    subprocess.run([tool("dcmcjpeg"), "+e1", path, out], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def main(argv):
    if len(argv) >= 2 and argv[1] == "check":
        return 0
    if len(argv) in (4, 5) and argv[1] == "pixels":
        pixels(argv[2], argv[3], argv[4] if len(argv) == 5 else "pydicom")
        return 0
    if len(argv) == 4 and argv[1] == "jpeglossless":
        jpeglossless(argv[2], argv[3])
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))

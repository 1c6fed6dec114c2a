#include "VemTifGr.h"

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <exception>
#include <mutex>
#include <vector>

#include "DateUtils.h"
#include "ImageTransform.h"
#include "RgbRows.h"
#include "StreamAppend.h"
#include "SysUtils.h"

namespace {

// libtiff's own allocation ceiling for one block; our own buffers are bounded by the picture size.
constexpr tmsize_t kMaxLibraryAlloc = tmsize_t(512) << 20;
// No compression of a TIFF file gives more than this many bytes from one stored byte (Deflate, the
// strongest, stays near 1032).
constexpr uint64_t kMaxExpansion = 2048;

char kUserTagNames[TiffUserTagCount][24];
TIFFFieldInfo kUserTagFields[TiffUserTagCount];
TIFFExtendProc gPreviousExtender = nullptr;

void ExtendTags(TIFF* tif) {
  TIFFMergeFieldInfo(tif, kUserTagFields, TiffUserTagCount);
  if (gPreviousExtender) gPreviousExtender(tif);
}

void InstallTagExtender() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int i = 0; i < TiffUserTagCount; ++i) {
      std::snprintf(kUserTagNames[i], sizeof kUserTagNames[i], "UserTag%d", i + 1);
      kUserTagFields[i] = TIFFFieldInfo{ttag_t(TiffFirstUserTag + uint32_t(i)),
                                        TIFF_VARIABLE,
                                        TIFF_VARIABLE,
                                        TIFF_ASCII,
                                        FIELD_CUSTOM,
                                        1,
                                        0,
                                        kUserTagNames[i]};
    }
    gPreviousExtender = TIFFSetTagExtender(ExtendTags);
  });
}

// The library's messages are not shown: failures reach the caller through the toolkit's texts.
int DiscardMessage(TIFF*, void*, const char*, const char*, va_list) {
  return 1;
}

// The stream behind a TIFF handle. No C++ exception may cross the library: the first one that a call of
// the stream raises is kept (TTiffHandle::Check raises it again once the library has returned), and from
// then on the procedures answer failures without touching the stream. The library does not treat every
// failure as fatal; a write after a seek that failed would land where the seek left the position.
//
// An append gives the client its TStreamAppend: the writes that would land in the file's old bytes (the
// link from the last directory to the new one) are held by it instead (the library does not read them
// back), and the reads of the old bytes go through it.
struct TTiffClient {
  TStream* Stream;
  TStreamAppend* Append = nullptr;
  std::exception_ptr Error;
  bool Failed = false;
};

template <class R, class F>
R CallStream(thandle_t Handle, R Failure, const F& Call) {
  auto* client = static_cast<TTiffClient*>(Handle);
  if (client->Failed) return Failure;
  try {
    return Call(*client->Stream);
  } catch (...) {
    client->Error = std::current_exception();
    client->Failed = true;
    return Failure;
  }
}

tmsize_t StreamRead(thandle_t Handle, void* Buffer, tmsize_t Size) {
  TStreamAppend* append = static_cast<TTiffClient*>(Handle)->Append;
  return CallStream(Handle, tmsize_t(-1), [&](TStream& S) {
    if (!append) return tmsize_t(S.Read(Buffer, Size));
    const int64_t at = S.GetPosition();
    if (at + Size > append->GetOldSize()) return tmsize_t(S.Read(Buffer, Size));
    const int64_t got = append->ReadOld(at, Buffer, Size);
    S.SetPosition(at + got);
    return tmsize_t(got);
  });
}
// A short write is the stream's error (WriteBuffer raises it, with the reason a file stream knows).
tmsize_t StreamWrite(thandle_t Handle, void* Buffer, tmsize_t Size) {
  TStreamAppend* append = static_cast<TTiffClient*>(Handle)->Append;
  return CallStream(Handle, tmsize_t(-1), [&](TStream& S) {
    const auto* bytes = static_cast<const uint8_t*>(Buffer);
    int64_t held = 0;
    if (append) {
      const int64_t at = S.GetPosition();
      held = std::clamp<int64_t>(append->GetOldSize() - at, 0, Size);
      if (held > 0) {
        append->Hold(at, bytes, held);
        S.SetPosition(at + held);
      }
    }
    S.WriteBuffer(bytes + held, Size - held);
    return Size;
  });
}
toff_t StreamSeek(thandle_t Handle, toff_t Offset, int Whence) {
  return CallStream(Handle, toff_t(-1), [&](TStream& S) {
    const TSeekOrigin origin = Whence == SEEK_SET ? soBeginning : Whence == SEEK_CUR ? soCurrent : soEnd;
    return toff_t(S.Seek(int64_t(Offset), origin));
  });
}
int StreamClose(thandle_t) {
  return 0;
}
toff_t StreamSize(thandle_t Handle) {
  return CallStream(Handle, toff_t(0), [](TStream& S) { return toff_t(S.GetSize()); });
}
// A memory stream is handed to the library as mapped memory: it reads tiles and strips from it in place
// (only files opened for reading are mapped).
int StreamMap(thandle_t Handle, void** Base, toff_t* Size) {
  auto* memory = dynamic_cast<TCustomMemoryStream*>(static_cast<TTiffClient*>(Handle)->Stream);
  if (!memory || !memory->GetMemory()) return 0;
  *Base = memory->GetMemory();
  *Size = toff_t(memory->GetSize());
  return 1;
}
void StreamUnmap(thandle_t, void*, toff_t) {}

// An open TIFF handle over a stream. A handle that is not closed by Close (one read from, or a write that
// an exception stopped) writes nothing more when it goes.
class TTiffHandle {
 public:
  TTiffHandle(TStream* Stream, const char* Mode, TStreamAppend* Append = nullptr)
      : FClient{Stream, Append, nullptr, false} {
    InstallTagExtender();
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, DiscardMessage, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, DiscardMessage, nullptr);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxLibraryAlloc);
    // Files written or appended to are never mapped: a write may move a memory stream's block.
    const std::string mode = std::string(Mode) + (Mode[0] == 'r' ? "" : "m");
    FTif = TIFFClientOpenExt("", mode.c_str(), &FClient, StreamRead, StreamWrite, StreamSeek, StreamClose,
                             StreamSize, StreamMap, StreamUnmap, options);
    TIFFOpenOptionsFree(options);
    Check(FTif != nullptr, "TIFFOpen");
  }
  ~TTiffHandle() {
    if (!FTif) return;
    FClient.Failed = true;
    TIFFClose(FTif);
  }
  TTiffHandle(const TTiffHandle&) = delete;
  TTiffHandle& operator=(const TTiffHandle&) = delete;
  operator TIFF*() const { return FTif; }

  // Raises the error of the stream when one of its calls failed, else ETiffError Text when not Ok.
  void Check(bool Ok, const char* Text) const {
    if (FClient.Error) std::rethrow_exception(FClient.Error);
    if (!Ok) throw ETiffError(Text);
  }
  // Writes what the library still holds and closes the handle; raises the error of the stream.
  void Close() {
    TIFF* tif = FTif;
    FTif = nullptr;
    TIFFClose(tif);
    Check(true, "TIFFClose");
  }

 private:
  TTiffClient FClient;
  TIFF* FTif = nullptr;
};

void SetIntField(TIFF* Tif, uint32_t Tag, uint32_t Value) {
  if (!TIFFSetField(Tif, Tag, Value)) throw ETiffError("TIFFSetIntField: Tag = " + std::to_string(Tag));
}
void SetFloatField(TIFF* Tif, uint32_t Tag, double Value) {
  if (!TIFFSetField(Tif, Tag, Value)) throw ETiffError("TIFFSetFloatField: Tag = " + std::to_string(Tag));
}
void SetTextField(TIFF* Tif, uint32_t Tag, const std::string& Value) {
  if (!TIFFSetField(Tif, Tag, Value.c_str())) throw ETiffError("TIFFSetField: Tag = " + std::to_string(Tag));
}

std::string GetTextField(TIFF* Tif, uint32_t Tag) {
  const char* value = nullptr;
  if (TIFFGetField(Tif, Tag, &value) && value) return value;
  return "";
}

bool CompressionAllowed(TImageFormat Format, TTiffCompression Compression) {
  switch (Format) {
    case ifBlackWhite:
      return Compression <= tcZLib;
    case ifGray16:
    case ifColor16:
    case ifColor256:
      return Compression == tcNone || Compression == tcPackbits || Compression == tcZLib;
    case ifGray256:
    case ifTrueColor:
      return Compression == tcNone || Compression == tcPackbits || Compression == tcZLib ||
             Compression == tcJpeg;
    default:
      return true;
  }
}

struct TTextTag {
  uint32_t Tag;
  std::string TTiffGraphic::*Field;
};
constexpr TTextTag kTextTags[] = {{TIFFTAG_DOCUMENTNAME, &TTiffGraphic::DocumentName},
                                  {TIFFTAG_IMAGEDESCRIPTION, &TTiffGraphic::ImageDescription},
                                  {TIFFTAG_MAKE, &TTiffGraphic::Make},
                                  {TIFFTAG_MODEL, &TTiffGraphic::Model},
                                  {TIFFTAG_PAGENAME, &TTiffGraphic::PageName},
                                  {TIFFTAG_SOFTWARE, &TTiffGraphic::Software},
                                  {TIFFTAG_DATETIME, &TTiffGraphic::DateTime},
                                  {TIFFTAG_ARTIST, &TTiffGraphic::Artist},
                                  {TIFFTAG_HOSTCOMPUTER, &TTiffGraphic::HostComputer}};

// The file for reading: a memory stream at position 0 as it is, otherwise the rest of the stream from its
// position copied into Memory, so that the library sees the file at offset 0 and can map it.
TStream* FromStart(TStream* Stream, TMemoryStream& Memory) {
  if (Stream->GetPosition() == 0 && dynamic_cast<TCustomMemoryStream*>(Stream)) return Stream;
  const int64_t rest = Stream->GetSize() - Stream->GetPosition();
  if (rest > 0) Memory.CopyFrom(Stream, rest);
  Memory.SetPosition(0);
  return &Memory;
}

// Row Row of an uncompressed, byte-ordered file that lies whole in File's memory, in place; null when the
// directory places it (partly) outside the file.
const uint8_t* StoredRow(TIFF* Tif, const TCustomMemoryStream& File, uint32_t Row, size_t Scanline) {
  uint32_t rowsPerStrip = 0;
  TIFFGetFieldDefaulted(Tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  const uint32_t strip = TIFFComputeStrip(Tif, Row, 0);
  if (rowsPerStrip == 0 || strip >= TIFFNumberOfStrips(Tif)) return nullptr;
  const uint64_t offset = TIFFGetStrileOffset(Tif, strip), count = TIFFGetStrileByteCount(Tif, strip);
  const uint64_t within = uint64_t(Row % rowsPerStrip) * Scanline, size = uint64_t(File.GetSize());
  if (within + Scanline > count || offset > size || within + Scanline > size - offset) return nullptr;
  return static_cast<const uint8_t*>(File.GetMemory()) + offset + within;
}

}  // namespace

std::string TiffCompressionName(TTiffCompression Compression) {
  static const char* const kNames[] = {
      "None", "Packbits", "CCITT Group 3, 1D", "CCITT Group 3, 2D", "CCITT Group 4", "ZLib", "JPEG"};
  return Compression <= tcJpeg ? kNames[Compression] : "";
}

TTiffGraphic::TTiffGraphic() {
  for (auto& tag : FUserTags) tag = std::make_unique<TCustomTiffTag>();
  FUserTags[0]->Load = true;
  FUserTags[0]->Save = true;
}

TTiffGraphic::~TTiffGraphic() = default;

void TTiffGraphic::Assign(TPersistent* Source) {
  TDibGraphic::Assign(Source);
  if (auto* tiff = dynamic_cast<TTiffGraphic*>(Source)) RowsPerStrip = tiff->RowsPerStrip;
}

void TTiffGraphic::SetCompression(TTiffCompression Value) {
  if (!CompressionAllowed(GetImageFormat(), Value))
    throw EPavlixError(Format("%s compression not supported with %s images", TiffCompressionName(Value),
                              ImageFormatName(GetImageFormat())));
  FCompression = Value;
}

void TTiffGraphic::NewImage(int Width, int Height, TImageFormat ImageFormat, const TLogPalette* Palette,
                            int XDpi, int YDpi) {
  TDibGraphic::NewImage(Width, Height, ImageFormat, Palette, XDpi, YDpi);
  if (ImageFormat == ifBlackWhite)
    FCompression = tcCcittGroup4;
  else if (ImageFormat != if16Bit)
    FCompression = tcPackbits;
}

bool TTiffGraphic::CanLoadFromStream(TStream* Stream) {
  uint8_t b[4] = {};
  const int64_t n = Stream->Read(b, 4);
  Stream->Seek(-n, soCurrent);
  if (n < 4) return false;
  return (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && b[3] == '*') ||
         (b[0] == 'I' && b[1] == 'I' && b[2] == '*' && b[3] == 0);
}

int TTiffGraphic::ReadPageCount(TStream* Stream) {
  TMemoryStream memory;
  TStream* source = FromStart(Stream, memory);
  TTiffHandle tif(source, "r");
  TIFFSetDirectory(tif, 0);
  int count = 1;
  while (TIFFReadDirectory(tif)) ++count;
  return count;
}

void TTiffGraphic::LoadPage(TStream* Stream, int PageIndex) {
  ResetProgress();
  Progress(0, 0, 100);
  TMemoryStream memory;
  TStream* source = FromStart(Stream, memory);
  TTiffHandle tif(source, "r");
  if (PageIndex < 1 || !TIFFSetDirectory(tif, tdir_t(PageIndex - 1))) throw ETiffError("TIFFSetDirectory");

  uint32_t width = 0, height = 0;
  uint16_t photometric = 0, compression = COMPRESSION_NONE, bits = 0, planar = PLANARCONFIG_CONTIG,
           resolutionUnit = RESUNIT_INCH, samples = 1;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX)
    throw ETiffError(Format("Invalid image size %u x %u", width, height));
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric)) photometric = 0;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  const bool ccitt = compression == COMPRESSION_CCITTRLE || compression == COMPRESSION_CCITTFAX3 ||
                     compression == COMPRESSION_CCITTFAX4 || compression == COMPRESSION_CCITTRLEW;
  if (!TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits)) {
    if (!ccitt) throw ETiffError("Bits per sample not specified");
    bits = 1;
  }
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  if (!TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &resolutionUnit)) resolutionUnit = RESUNIT_INCH;
  auto dpi = [&](uint32_t Tag) {
    float value = 0;
    if (!TIFFGetField(tif, Tag, &value) || !std::isfinite(value) || value <= 0) return 0;
    const double v = resolutionUnit == 1 || resolutionUnit == 2 ? value : value * 2.54;
    return v >= 65535 ? 65535 : int(std::nearbyint(v));
  };
  const int xDpi = dpi(TIFFTAG_XRESOLUTION), yDpi = dpi(TIFFTAG_YRESOLUTION);
  if (compression == COMPRESSION_LZW) RaiseLzwNotSupported();

  const tmsize_t scanline = TIFFScanlineSize(tif);
  if (scanline <= 0) throw ETiffError("TIFFScanlineSize");
  const int bytesPerPixel = std::max(1, int(std::nearbyint(double(scanline) / width)));
  const int64_t sampleBits = int64_t(bits) * bytesPerPixel;
  const bool tiled = TIFFIsTiled(tif);
  // Palette rows of 2 bits are widened to the picture's 4 like those of 1 bit (below), not matched colour by
  // colour through the full-colour reader.
  const bool paletteTwoBits = photometric == PHOTOMETRIC_PALETTE && bits == 2 && samples == 1;
  bool fullColour =
      compression == COMPRESSION_JPEG || tiled || photometric == PHOTOMETRIC_SEPARATED ||
      photometric == PHOTOMETRIC_YCBCR || bits > 8 || planar > PLANARCONFIG_CONTIG ||
      (sampleBits != 1 && sampleBits != 4 && sampleBits != 8 && sampleBits != 24 && !paletteTwoBits);
  if (ccitt && photometric == PHOTOMETRIC_MINISBLACK) photometric = PHOTOMETRIC_MINISWHITE;

  TImageFormat format = ifTrueColor;
  bool inverted = false, samples16 = false, matched = true;
  TLogPalette palette;
  const TLogPalette* pal = nullptr;
  const bool gray = photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK;
  if (gray && bits == 1) {
    format = ifBlackWhite;
  } else if (gray && bits == 4) {
    format = ifGray16;
  } else if (gray && bits == 8) {
    format = ifGray256;
  } else if (photometric == PHOTOMETRIC_PALETTE && bits <= 8) {
    // Only up to 8 bits: a deeper map has more entries than an image palette holds. The route follows bits
    // per sample and samples per pixel together: one sample per pixel is read as stored (1 and 2 bits widened
    // to the picture's 4), an 8-bit index with one further sample through the 16-bit route into a picture of
    // a byte per pixel; any other layout does not fit a palette picture.
    if (samples != 1 && !(bits == 8 && samples == 2))
      throw ETiffError(Format("Palette image of %d samples of %d bits per pixel is not supported",
                              int(samples), int(bits)));
    uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue)) throw ETiffError("Colormap not specified");
    const int entries = 1 << bits;
    bool wide = false;
    for (int i = 0; i < entries; ++i) wide = wide || red[i] >= 256 || green[i] >= 256 || blue[i] >= 256;
    palette.palNumEntries = uint16_t(entries);
    for (int i = 0; i < entries; ++i) {
      auto value = [&](uint16_t v) { return uint8_t(wide ? uint32_t(v) * 255 / 65535 : v & 0xFF); };
      palette.palPalEntry[size_t(i)] = TPaletteEntry{value(red[i]), value(green[i]), value(blue[i]), 0};
    }
    pal = &palette;
    format = bits <= 4 ? ifColor16 : ifColor256;
    samples16 = samples == 2;
  } else if (gray && bits == 16 && !tiled && planar == PLANARCONFIG_CONTIG) {
    format = ifGray256;
    samples16 = true;
  } else {
    matched = false;
  }
  // Gray pixels with further samples (an alpha) are not laid out as the picture's rows.
  if (matched && !samples16 && samples != 1) fullColour = true;
  // The full-colour reader applies the photometric itself; only images read as stored are inverted.
  if (matched && photometric == PHOTOMETRIC_MINISWHITE && !fullColour) inverted = true;
  if (samples16 && photometric == PHOTOMETRIC_MINISWHITE) inverted = true;
  if (samples16) fullColour = false;
  if (!matched) format = ifTrueColor;
  if (format == ifTrueColor) fullColour = fullColour || !(bits == 8 && samples >= 3 && bytesPerPixel >= 3);

  // The stored strips or tiles must be able to give the picture before room is made for it: CCITT codes take
  // at least a bit per row, the other compressions give at most kMaxExpansion bytes per stored byte.
  uint64_t stored = 0;
  const uint32_t pieces = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
  const uint64_t fileSize = uint64_t(source->GetSize());
  for (uint32_t i = 0; i < pieces; ++i) {
    // Only what the file holds counts, whatever the directory says.
    const uint64_t offset = TIFFGetStrileOffset(tif, i);
    stored += offset < fileSize ? std::min<uint64_t>(TIFFGetStrileByteCount(tif, i), fileSize - offset) : 0;
  }
  const bool enough = ccitt ? uint64_t(height) <= stored * 8 + 8
                            : uint64_t(scanline) * height <= stored * kMaxExpansion + 65536;
  if (!enough) throw ETiffError("Image data too short for its size");

  // Strips read as stored write every pixel of every row below; the other routes may stop early and rely on
  // the cleared picture.
  const bool asStored = !samples16 && !ccitt && !fullColour;
  if (asStored)
    NewImageForOverwrite(int(width), int(height), format, pal, xDpi, yDpi);
  else
    NewImage(int(width), int(height), format, pal, xDpi, yDpi);
  // Rows below the last one reached when an exception stops the read (a file the library refuses, a progress
  // handler that stops the load) stay black.
  int reached = 0;
  try {
    for (const auto& t : kTextTags) this->*t.Field = GetTextField(tif, t.Tag);
    for (int i = 0; i < TiffUserTagCount; ++i)
      FUserTags[size_t(i)]->Value =
          FUserTags[size_t(i)]->Load ? GetTextField(tif, TiffFirstUserTag + uint32_t(i)) : "";
    TTiffCompression tc;
    switch (compression) {
      case COMPRESSION_NONE:
        tc = tcNone;
        break;
      case COMPRESSION_PACKBITS:
        tc = tcPackbits;
        break;
      case COMPRESSION_CCITTRLE:
      case COMPRESSION_CCITTRLEW:
        tc = tcCcittGroup3_1D;
        break;
      case COMPRESSION_CCITTFAX3: {
        uint32_t options = 0;
        TIFFGetField(tif, TIFFTAG_T4OPTIONS, &options);
        tc = (options & GROUP3OPT_2DENCODING) ? tcCcittGroup3_2D : tcCcittGroup3_1D;
        break;
      }
      case COMPRESSION_CCITTFAX4:
        tc = tcCcittGroup4;
        break;
      case COMPRESSION_ADOBE_DEFLATE:
      case COMPRESSION_DEFLATE:
        tc = tcZLib;
        break;
      case COMPRESSION_JPEG:
        tc = tcJpeg;
        break;
      default:
        throw ETiffError(Format("Unsupported compression tag, %d", int(compression)));
    }
    SetCompression(tc);
    uint32_t rows = 0;
    if (!TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &rows))
      RowsPerStrip = 2147483647;
    else
      RowsPerStrip = rows == 0xFFFFFFFF ? int(height) : int(std::min<uint32_t>(rows, INT32_MAX));

    const int h = int(height), w = int(width);
    const size_t rowBytes = std::min<size_t>(size_t(scanline), size_t(GetStride()));
    if (samples16) {
      std::vector<uint8_t> line(static_cast<size_t>(scanline));
      for (int y = 0; y < h; ++y) {
        TIFFReadScanline(tif, line.data(), uint32_t(y), 0);
        uint8_t* row = ScanLine(y);
        for (int x = 0; x < w && size_t(x) * bytesPerPixel + 1 < line.size(); ++x) {
          const uint8_t* pixel = &line[size_t(x) * size_t(bytesPerPixel)];
          if (bits == 8) {  // a palette index and a further sample: the index
            row[x] = pixel[0];
            continue;
          }
          uint16_t sample;
          std::memcpy(&sample, pixel, 2);
          row[x] = uint8_t(sample >> 8);
        }
        Progress(y, 0, h - 1);
      }
    } else if (ccitt && !fullColour) {
      std::vector<uint8_t> line(static_cast<size_t>(scanline));
      for (int y = 0; y < h; ++y) {
        TIFFReadScanline(tif, line.data(), uint32_t(y), 0);
        std::memcpy(ScanLine(y), line.data(), rowBytes);
        Progress(y, 0, h - 1);
      }
    } else if (fullColour) {
      Progress(5, 0, 100);
      std::vector<uint32_t> raster(size_t(w) * size_t(h));
      Progress(10, 0, 100);
      if (!TIFFReadRGBAImage(tif, width, height, raster.data(), 1)) throw ETiffError("TIFFReadRGBAImage");
      Progress(80, 0, 100);
      for (int k = 0; k < h; ++k) {
        const uint32_t* src = raster.data() + size_t(k) * size_t(w);
        const int y = h - 1 - k;
        if (format == ifTrueColor) {
          uint8_t* row = ScanLine(y);
          for (int x = 0; x < w; ++x) {
            row[3 * x] = uint8_t(TIFFGetB(src[x]));
            row[3 * x + 1] = uint8_t(TIFFGetG(src[x]));
            row[3 * x + 2] = uint8_t(TIFFGetR(src[x]));
          }
        } else {
          for (int x = 0; x < w; ++x)
            SetPixel(x, y, (TIFFGetR(src[x]) << 16) | (TIFFGetG(src[x]) << 8) | TIFFGetB(src[x]));
        }
      }
      Progress(90, 0, 100);
    } else {
      // Uncompressed true-colour rows are turned straight from the file's memory into the picture; the others
      // are decoded a strip at a time (a row at a time is several times slower through Deflate). Rows the
      // library cannot give are left black.
      const size_t pixelBytes = (size_t(w) * size_t(ImageFormatBits(format)) + 7) / 8;
      const size_t copied = std::min(size_t(scanline), pixelBytes);
      // Indices of 1 or 2 bits go into the 4 bits a pixel of the picture holds.
      const bool widen = format == ifColor16 && bits < 4;
      auto put = [&](const uint8_t* Stored, int Y) {
        uint8_t* row = ScanLine(Y);
        reached = Y + 1;
        if (!Stored) {
          std::memset(row, 0, pixelBytes);
        } else if (widen) {
          std::memset(row, 0, pixelBytes);
          const int perByte = 8 / bits, mask = (1 << bits) - 1;
          for (int x = 0; x < w; ++x) {
            const int shift = 8 - bits * (x % perByte + 1);
            const int index = (Stored[x / perByte] >> shift) & mask;
            row[x >> 1] = uint8_t(row[x >> 1] | (index << ((x & 1) ? 0 : 4)));
          }
        } else if (format == ifTrueColor && bytesPerPixel == 3) {
          CopySwappingRedBlue(Stored, row, size_t(w));
        } else if (format == ifTrueColor) {
          for (int x = 0; x < w; ++x, Stored += bytesPerPixel) {
            row[3 * x] = Stored[2];
            row[3 * x + 1] = Stored[1];
            row[3 * x + 2] = Stored[0];
          }
        } else {
          std::memcpy(row, Stored, copied);
          std::memset(row + copied, 0, pixelBytes - copied);
        }
      };
      uint16_t fillOrder = FILLORDER_MSB2LSB;
      TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fillOrder);
      const auto* memory = dynamic_cast<const TCustomMemoryStream*>(source);
      if (memory && compression == COMPRESSION_NONE && fillOrder == FILLORDER_MSB2LSB &&
          format == ifTrueColor) {
        for (int y = 0; y < h; ++y) {
          put(StoredRow(tif, *memory, uint32_t(y), size_t(scanline)), y);
          Progress(y, 0, h - 1);
        }
      } else {
        const uint32_t perStrip = std::min<uint32_t>(rows == 0 || rows == 0xFFFFFFFF ? height : rows, height);
        const tmsize_t stripSize = std::max<tmsize_t>(TIFFStripSize(tif), scanline * tmsize_t(perStrip));
        const auto strip = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(stripSize));
        for (uint32_t first = 0; first < height; first += perStrip) {
          const uint32_t count = std::min(perStrip, height - first);
          Progress(int(first), 0, h);
          const tmsize_t got = TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, first, 0), strip.get(),
                                                    scanline * tmsize_t(count));
          for (uint32_t r = 0; r < count; ++r) {
            const bool whole = got >= 0 && tmsize_t(r + 1) * scanline <= got;
            put(whole ? strip.get() + size_t(r) * size_t(scanline) : nullptr, int(first + r));
          }
        }
      }
    }
  } catch (...) {
    if (asStored)
      for (int y = reached; y < GetHeight(); ++y) std::memset(ScanLine(y), 0, size_t(GetStride()));
    throw;
  }
  if (inverted) {
    TNegativeTransform negative;
    negative.Apply(*this);
  }
  Progress(100, 0, 100);
}

void TTiffGraphic::Write(TStream* Stream, const char* Mode, int Rows, TStreamAppend* Append) {
  ResetProgress();
  Progress(0, 0, 100);
  if (GetEmpty()) throw EPavlixError("The image is empty");
  TTiffHandle tif(Stream, Mode, Append);
  static constexpr uint32_t kCompressionTags[] = {
      COMPRESSION_NONE,      COMPRESSION_PACKBITS, COMPRESSION_CCITTFAX3, COMPRESSION_CCITTFAX3,
      COMPRESSION_CCITTFAX4, COMPRESSION_DEFLATE,  COMPRESSION_JPEG};
  const uint32_t compression = kCompressionTags[FCompression];
  if (FCompression == tcCcittGroup3_1D || FCompression == tcCcittGroup3_2D) {
    SetIntField(tif, TIFFTAG_COMPRESSION, compression);
    SetIntField(tif, TIFFTAG_T4OPTIONS, FCompression == tcCcittGroup3_2D ? 1 : 0);
  }
  if (FCompression == tcJpeg) Rows = 8;
  if (Rows > 0) SetIntField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(Rows));
  SetIntField(tif, TIFFTAG_COMPRESSION, compression);
  if (FCompression == tcJpeg) SetIntField(tif, TIFFTAG_JPEGQUALITY, JpegQuality == 0 ? 75 : JpegQuality);
  SetIntField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  for (int i = 0; i < TiffUserTagCount; ++i)
    if (FUserTags[size_t(i)]->Save)
      SetTextField(tif, TiffFirstUserTag + uint32_t(i), FUserTags[size_t(i)]->Value);
  for (const auto& t : kTextTags)
    if (!(this->*t.Field).empty()) SetTextField(tif, t.Tag, this->*t.Field);
  if (Software.empty()) SetTextField(tif, TIFFTAG_SOFTWARE, "Pavlix Library");
  if (DateTime.empty()) {
    const TDateTime now = Now();
    SetTextField(tif, TIFFTAG_DATETIME,
                 FormatDateWith("yyyy:mm:dd", now) + " " + FormatTimeWith("hh:nn:ss", now));
  }
  SetIntField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  SetFloatField(tif, TIFFTAG_XRESOLUTION, GetXDpi());
  SetFloatField(tif, TIFFTAG_YRESOLUTION, GetYDpi());
  SetIntField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(GetWidth()));
  SetIntField(tif, TIFFTAG_IMAGELENGTH, uint32_t(GetHeight()));
  const bool ccitt = FCompression >= tcCcittGroup3_1D && FCompression <= tcCcittGroup4;
  auto layout = [&](uint32_t Bits, uint32_t Samples, uint32_t Photometric) {
    SetIntField(tif, TIFFTAG_BITSPERSAMPLE, Bits);
    SetIntField(tif, TIFFTAG_SAMPLESPERPIXEL, Samples);
    SetIntField(tif, TIFFTAG_PHOTOMETRIC, Photometric);
  };
  switch (GetImageFormat()) {
    case ifBlackWhite:
      layout(1, 1, ccitt ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK);
      break;
    case ifGray16:
      layout(4, 1, PHOTOMETRIC_MINISBLACK);
      break;
    case ifGray256:
      layout(8, 1, PHOTOMETRIC_MINISBLACK);
      break;
    case ifColor16:
    case ifColor256: {
      const int bits = GetImageFormat() == ifColor16 ? 4 : 8;
      layout(uint32_t(bits), 1, PHOTOMETRIC_PALETTE);
      const int entries = 1 << bits;
      std::vector<uint16_t> red(static_cast<size_t>(entries)), green(static_cast<size_t>(entries)),
          blue(static_cast<size_t>(entries));
      const TLogPalette& p = GetLogPalette();
      // x 257 so that 255 is written as 65535 and reads back as 255.
      for (int i = 0; i < std::min<int>(entries, p.palNumEntries); ++i) {
        red[size_t(i)] = uint16_t(p.palPalEntry[size_t(i)].peRed * 257);
        green[size_t(i)] = uint16_t(p.palPalEntry[size_t(i)].peGreen * 257);
        blue[size_t(i)] = uint16_t(p.palPalEntry[size_t(i)].peBlue * 257);
      }
      if (!TIFFSetField(tif, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data()))
        throw ETiffError("TIFFSetColormap");
      break;
    }
    case ifTrueColor:
      layout(8, 3, PHOTOMETRIC_RGB);
      break;
    case if16Bit:
      layout(16, 1, PHOTOMETRIC_MINISBLACK);
      break;
  }
  const tmsize_t scanline = TIFFScanlineSize(tif);
  if (scanline <= 0 || scanline > GetStride()) throw ETiffError("TIFFScanlineSize");
  std::vector<uint8_t> line(static_cast<size_t>(scanline));
  const int height = GetHeight();
  for (int y = 0; y < height; ++y) {
    if (GetImageFormat() == ifTrueColor) {
      CopySwappingRedBlue(ScanLine(y), line.data(), line.size() / 3);
    } else {
      std::memcpy(line.data(), ScanLine(y), line.size());
      if (GetImageFormat() == ifBlackWhite && ccitt)
        for (auto& b : line) b = uint8_t(~b);
    }
    tif.Check(TIFFWriteScanline(tif, line.data(), uint32_t(y), 0) >= 0, "TIFFWriteScanLine");
    Progress(y, 0, height - 1);
  }
  tif.Check(TIFFWriteDirectory(tif), "TIFFWriteDirectory");
  tif.Close();
  Progress(100, 0, 100);
}

void TTiffGraphic::SaveToStream(TStream* Stream) {
  if (Stream->GetPosition() == 0) {
    Write(Stream, "w", RowsPerStrip);
    return;
  }
  TMemoryStream memory;
  Write(&memory, "w", RowsPerStrip);
  memory.SetPosition(0);
  Stream->CopyFrom(&memory, memory.GetSize());
}

void TTiffGraphic::AppendToStream(TStream* Stream) {
  if (Stream->GetSize() == 0) {
    SaveToStream(Stream);
    return;
  }
  // The library writes the page and its directory at the end of the file and links the last directory to
  // the new one; the link goes in only after them, and an append that fails leaves the file as it was.
  TStreamAppend append(Stream);
  try {
    Stream->SetPosition(0);
    Write(Stream, "a", RowsPerStrip, &append);
    append.Finish();
  } catch (...) {
    append.Undo();
    throw;
  }
}

/*
 * Sends the bitmap module's public calls to a fixed table of three codecs (BMP, PCX, Targa), each
 * given as header, palette, data and write procedures. A file type is an index into that table,
 * and every entry point checks its pointers and that index before calling the codec. Reading goes
 * header, then palette, then data on the same GBM: gbm_read_header clears the private area where
 * the codec stores the header fields that the later two calls use. All codec I/O goes through
 * gbm_io, whose default procedures act on the TStream and turn its exceptions into -1.
 */
#include "Gbm.h"

#include <cctype>
#include <cstring>
#include <string>

#include "GbmCodec.h"

namespace gbm_detail {

// Case-insensitive whole-token test: Options is split at spaces, tabs and commas, and a token
// matches only if it has Word's full length, so "inv" is not found in "invb" (3 against 4
// characters). A null Options or Word answers false.
bool FindWord(const char* Options, const char* Word) {
  if (!Options || !Word) return false;
  const size_t length = std::strlen(Word);
  const char* p = Options;
  while (*p) {
    while (*p == ' ' || *p == '\t' || *p == ',') ++p;
    const char* start = p;
    while (*p && *p != ' ' && *p != '\t' && *p != ',') ++p;
    if (size_t(p - start) == length) {
      bool same = true;
      for (size_t i = 0; i < length && same; ++i)
        same = std::tolower(uint8_t(start[i])) == std::tolower(uint8_t(Word[i]));
      if (same) return true;
    }
  }
  return false;
}

int64_t Seek(TStream* File, int64_t Position, int Origin) {
  return gbm_io().seek(File, Position, Origin);
}

// True only when the whole count was transferred; a short read or the -1 of a failed read both
// count as failure.
bool ReadAll(TStream* File, void* Buffer, int64_t Count) {
  return gbm_io().read(File, Buffer, Count) == Count;
}

bool WriteAll(TStream* File, const void* Buffer, int64_t Count) {
  return gbm_io().write(File, Buffer, Count) == Count;
}

// Bytes from the current position to the end, with the position put back afterwards; e.g. here 10
// and end 50 give 40. A failed seek (-1) or an end before here gives 0.
int64_t Remaining(TStream* File) {
  const int64_t here = Seek(File, 0, 1);
  const int64_t end = Seek(File, 0, 2);
  Seek(File, here, 0);
  return here < 0 || end < here ? 0 : end - here;
}

}  // namespace gbm_detail

namespace {

using namespace gbm_detail;

// The default open and create procedures make no stream, because codecs here are always handed a
// TStream by their caller; close likewise leaves the stream to its owner.
TStream* NoOpen(const char*, int) {
  return nullptr;
}
void NoClose(TStream*) {}
// Origin 0 maps to start and 1 to current; any other code is taken as the end. An exception
// derived from std::exception becomes -1, which the codecs test as a failure.
int64_t StreamSeek(TStream* File, int64_t Position, int Origin) {
  try {
    return File->Seek(Position, Origin == 0 ? soBeginning : Origin == 1 ? soCurrent : soEnd);
  } catch (const std::exception&) {
    return -1;
  }
}
int64_t StreamRead(TStream* File, void* Buffer, int64_t Count) {
  try {
    return File->Read(Buffer, Count);
  } catch (const std::exception&) {
    return -1;
  }
}
int64_t StreamWrite(TStream* File, const void* Buffer, int64_t Count) {
  try {
    return File->Write(Buffer, Count);
  } catch (const std::exception&) {
    return -1;
  }
}

// A row of the codec table: the type's description plus its header, palette, data and write
// procedures.
struct TFileType {
  GBMFT Info;
  GBM_ERR (*rhdr)(const char*, TStream*, GBM*, const char*);
  GBM_ERR (*rpal)(TStream*, GBM*, GBMRGB*);
  GBM_ERR (*rdata)(TStream*, GBM*, uint8_t*, TProgressReporter&);
  GBM_ERR (*w)
  (const char*, TStream*, const GBM*, const GBMRGB*, const uint8_t*, const char*, TProgressReporter&);
};

// The row order is the file type number: 0 Bitmap, 1 PCX, 2 Targa. By the GBM_FT bits, 0xFF reads
// and writes 1, 4, 8 and 24 bits, and 0xCC reads and writes only 8 and 24.
const TFileType kFileTypes[] = {
    {{"Bitmap", "OS/2 1.1, 1.2, 2.0 / Windows 3.0 bitmap", "BMP VGA BGA RLE DIB RL4 RL8", 0xFF},
     bmp_rhdr,
     bmp_rpal,
     bmp_rdata,
     bmp_w},
    {{"PCX", "ZSoft PC Paintbrush Image format", "PCX PCC", 0xFF}, pcx_rhdr, pcx_rpal, pcx_rdata, pcx_w},
    {{"Targa", "Truevision Targa/Vista bitmap", "TGA VST AFI", 0xCC}, tga_rhdr, tga_rpal, tga_rdata, tga_w},
};
constexpr int kFileTypeCount = int(sizeof kFileTypes / sizeof kFileTypes[0]);

}  // namespace

// One shared I/O table, built on first use; it is returned by reference, so a caller can replace
// its procedures for every codec at once.
GbmIo& gbm_io() {
  static GbmIo io{NoOpen, NoOpen, NoClose, StreamSeek, StreamRead, StreamWrite};
  return io;
}

GBM_ERR gbm_init() {
  return GBM_ERR_OK;
}

GBM_ERR gbm_deinit() {
  return GBM_ERR_OK;
}

GBM_ERR gbm_query_n_filetypes(int* Count) {
  if (!Count) return GBM_ERR_BAD_ARG;
  *Count = kFileTypeCount;
  return GBM_ERR_OK;
}

GBM_ERR gbm_query_filetype(int FileType, GBMFT* Info) {
  if (!Info || FileType < 0 || FileType >= kFileTypeCount) return GBM_ERR_BAD_ARG;
  *Info = kFileTypes[FileType].Info;
  return GBM_ERR_OK;
}

// The extension is the text after the last dot only when no slash or backslash follows that dot,
// so "a.b/c" has none. Types are tried in table order and the first whose list holds the extension
// wins, e.g. "photo.tga" gives 2. No extension or no match answers GBM_ERR_NOT_FOUND.
GBM_ERR gbm_guess_filetype(const char* FileName, int* FileType) {
  if (!FileName || !FileType) return GBM_ERR_BAD_ARG;
  const std::string name = FileName;
  std::string extension;
  const auto dot = name.rfind('.');
  if (dot != std::string::npos && name.find_first_of("/\\", dot) == std::string::npos)
    extension = name.substr(dot + 1);
  for (int i = 0; i < kFileTypeCount; ++i)
    if (!extension.empty() && FindWord(kFileTypes[i].Info.extensions, extension.c_str())) {
      *FileType = i;
      return GBM_ERR_OK;
    }
  return GBM_ERR_NOT_FOUND;
}

GBM_ERR gbm_read_header(const char* FileName, TStream* File, int FileType, GBM* Bitmap, const char* Options) {
  if (!FileName || !File || !Bitmap || !Options || FileType < 0 || FileType >= kFileTypeCount)
    return GBM_ERR_BAD_ARG;
  // The codec starts from a zeroed private area; gbm_read_palette and gbm_read_data then read what
  // the header call stored there.
  std::memset(Bitmap->priv, 0, sizeof Bitmap->priv);
  return kFileTypes[FileType].rhdr(FileName, File, Bitmap, Options);
}

GBM_ERR gbm_read_palette(TStream* File, int FileType, GBM* Bitmap, GBMRGB* Palette) {
  if (!File || !Bitmap || !Palette || FileType < 0 || FileType >= kFileTypeCount) return GBM_ERR_BAD_ARG;
  return kFileTypes[FileType].rpal(File, Bitmap, Palette);
}

GBM_ERR gbm_read_data(TStream* File, int FileType, GBM* Bitmap, uint8_t* Data, const GbmProgress& Progress) {
  if (!File || !Bitmap || !Data || FileType < 0 || FileType >= kFileTypeCount) return GBM_ERR_BAD_ARG;
  TProgressReporter progress(Progress);
  return kFileTypes[FileType].rdata(File, Bitmap, Data, progress);
}

GBM_ERR gbm_write(const char* FileName, TStream* File, int FileType, const GBM* Bitmap, const GBMRGB* Palette,
                  const uint8_t* Data, const char* Options, const GbmProgress& Progress) {
  if (!FileName || !File || !Bitmap || !Data || !Options || FileType < 0 || FileType >= kFileTypeCount)
    return GBM_ERR_BAD_ARG;
  // Every depth but 24 needs a palette.
  if (Bitmap->bpp != 24 && !Palette) return GBM_ERR_BAD_ARG;
  // The size limit is checked in 64 bits, so a large w times h cannot overflow before the codec
  // writes anything.
  if (Bitmap->w <= 0 || Bitmap->h <= 0 || int64_t(Bitmap->w) * Bitmap->h > kMaxPixels)
    return GBM_ERR_BAD_SIZE;
  TProgressReporter progress(Progress);
  return kFileTypes[FileType].w(FileName, File, Bitmap, Palette, Data, Options, progress);
}

// Fixed text for each known code; any other code answers "general error".
const char* gbm_err(GBM_ERR Code) {
  switch (Code) {
    case GBM_ERR_OK:
      return "ok";
    case GBM_ERR_MEM:
      return "out of memory";
    case GBM_ERR_NOT_SUPP:
      return "not supported";
    case GBM_ERR_BAD_OPTION:
      return "bad option(s)";
    case GBM_ERR_NOT_FOUND:
      return "not found";
    case GBM_ERR_BAD_MAGIC:
      return "bad magic number / signiture block";
    case GBM_ERR_BAD_SIZE:
      return "bad bitmap size";
    case GBM_ERR_READ:
      return "can't read file";
    case GBM_ERR_WRITE:
      return "can't write file";
    case GBM_ERR_BAD_ARG:
      return "bad argument to gbm function";
    case GBM_ERR_BMP_PLANES:
      return "number of bitmap planes is not 1";
    case GBM_ERR_BMP_BITCOUNT:
      return "bit count not 1, 4, 8 or 24";
    case GBM_ERR_BMP_CBFIX:
      return "cbFix bad";
    case GBM_ERR_BMP_CBFIX_V4:
      return "cbFix 108 (version 4 bitmap header) not supported";
    case GBM_ERR_BMP_CBFIX_V5:
      return "cbFix 124 (version 5 bitmap header) not supported";
    case GBM_ERR_BMP_COMP:
      return "compression type not uncompressed, RLE4 or RLE8";
    case GBM_ERR_BMP_OFFSET:
      return "less bitmaps in file than index requested";
    case GBM_ERR_TGA_BAD_BPP:
      return "bits per pixel not 8, 16, 24 or 32";
    case GBM_ERR_TGA_BAD_TYPE:
      return "unsupported compression type for bits per pixel";
    case GBM_ERR_TGA_BAD_PAL:
      return "color map entry size not 24 bits per pixel";
    case GBM_ERR_PCX_BAD_VERSION:
      return "version number not 4 or 5";
    case GBM_ERR_PCX_BAD_ENCMODE:
      return "encoding mode not 1";
    case GBM_ERR_PCX_BAD_BITS:
      return "unsupported bpp/plane / plane combination";
    case GBM_ERR_PCX_BAD_TRAILER:
      return "corrupt file trailer";
    default:
      return "general error";
  }
}

#pragma once

// The bitmap module: a small codec library with a C-style interface for BMP, PCX and TGA files. It guesses
// a file type from a file name, reads a bitmap's header, palette and pixel data, and writes a bitmap. Pixel
// data has the layout of a device-independent bitmap: rows bottom row first, each padded to a multiple of
// 4 bytes, 1- and 4-bit pixels packed from the most significant bit, 24-bit pixels as blue, green, red.
// Every function answers a result code; the file handle is the TStream itself.

#include <cstdint>
#include <functional>

#include "Classes.h"

using GBM_ERR = int;
constexpr GBM_ERR GBM_ERR_OK = 0;
constexpr GBM_ERR GBM_ERR_MEM = 1;
constexpr GBM_ERR GBM_ERR_NOT_SUPP = 2;
constexpr GBM_ERR GBM_ERR_BAD_OPTION = 3;
constexpr GBM_ERR GBM_ERR_NOT_FOUND = 4;
constexpr GBM_ERR GBM_ERR_BAD_MAGIC = 5;
constexpr GBM_ERR GBM_ERR_BAD_SIZE = 6;
constexpr GBM_ERR GBM_ERR_READ = 7;
constexpr GBM_ERR GBM_ERR_WRITE = 8;
constexpr GBM_ERR GBM_ERR_BAD_ARG = 9;

// Codec result codes.
constexpr GBM_ERR GBM_ERR_BMP_PLANES = 300;
constexpr GBM_ERR GBM_ERR_BMP_BITCOUNT = 301;
constexpr GBM_ERR GBM_ERR_BMP_CBFIX = 302;
constexpr GBM_ERR GBM_ERR_BMP_COMP = 303;
constexpr GBM_ERR GBM_ERR_BMP_OFFSET = 304;
// The version 4 and 5 headers that most programs write today are refused like any other size above 64, but
// with their own codes, so that the refusal names the header.
constexpr GBM_ERR GBM_ERR_BMP_CBFIX_V4 = 305;
constexpr GBM_ERR GBM_ERR_BMP_CBFIX_V5 = 306;
constexpr GBM_ERR GBM_ERR_TGA_BAD_BPP = 400;
constexpr GBM_ERR GBM_ERR_TGA_BAD_TYPE = 401;
constexpr GBM_ERR GBM_ERR_TGA_BAD_PAL = 402;
constexpr GBM_ERR GBM_ERR_PCX_BAD_VERSION = 700;
constexpr GBM_ERR GBM_ERR_PCX_BAD_ENCMODE = 701;
constexpr GBM_ERR GBM_ERR_PCX_BAD_BITS = 702;
constexpr GBM_ERR GBM_ERR_PCX_BAD_TRAILER = 703;

// Bitmap description: size, depth and a private area where a codec keeps header fields between calls.
struct GBM {
  int w = 0;
  int h = 0;
  int bpp = 0;
  alignas(8) uint8_t priv[256] = {};
};

struct GBMRGB {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
};

// Which depths a file type reads (low four bits) and writes (high four bits), for 1, 4, 8 and 24 bits.
constexpr int GBM_FT_R1 = 0x01, GBM_FT_R4 = 0x02, GBM_FT_R8 = 0x04, GBM_FT_R24 = 0x08;
constexpr int GBM_FT_W1 = 0x10, GBM_FT_W4 = 0x20, GBM_FT_W8 = 0x40, GBM_FT_W24 = 0x80;

struct GBMFT {
  const char* short_name;
  const char* long_name;
  const char* extensions;
  int flags;
};

// Percentages 0 .. 100, reported only when they change.
using GbmProgress = std::function<void(int Percent)>;

// The six I/O procedures every codec goes through; the defaults act on the TStream handle. Seek origins are
// 0 start, 1 current, 2 end; seek answers the new position (-1 on failure), read and write the count.
struct GbmIo {
  TStream* (*open)(const char* FileName, int Mode);
  TStream* (*create)(const char* FileName, int Mode);
  void (*close)(TStream* File);
  int64_t (*seek)(TStream* File, int64_t Position, int Origin);
  int64_t (*read)(TStream* File, void* Buffer, int64_t Count);
  int64_t (*write)(TStream* File, const void* Buffer, int64_t Count);
};
GbmIo& gbm_io();

GBM_ERR gbm_init();
GBM_ERR gbm_deinit();
GBM_ERR gbm_query_n_filetypes(int* Count);
GBM_ERR gbm_query_filetype(int FileType, GBMFT* Info);
GBM_ERR gbm_guess_filetype(const char* FileName, int* FileType);
GBM_ERR gbm_read_header(const char* FileName, TStream* File, int FileType, GBM* Bitmap, const char* Options);
GBM_ERR gbm_read_palette(TStream* File, int FileType, GBM* Bitmap, GBMRGB* Palette);
GBM_ERR gbm_read_data(TStream* File, int FileType, GBM* Bitmap, uint8_t* Data, const GbmProgress& Progress);
GBM_ERR gbm_write(const char* FileName, TStream* File, int FileType, const GBM* Bitmap, const GBMRGB* Palette,
                  const uint8_t* Data, const char* Options, const GbmProgress& Progress);
const char* gbm_err(GBM_ERR Code);

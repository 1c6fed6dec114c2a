#pragma once

// Text through FreeType for the raster layer: font file lookup among the DejaVu fonts, text decoding, and
// the layout of one line into glyph coverage images. Internal to the graphics library.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Graphics.h"

namespace kestra::detail {

// Folder of the DejaVu fonts (Debian's fonts-dejavu-core).
inline constexpr const char* kFontFolder = "/usr/share/fonts/truetype/dejavu";

// Path of the font file for a family and style, with the fallbacks described at TFont. Raises Exception
// "Font file not found: ..." when not even DejaVu Sans is installed.
std::string ResolveFontFile(std::string_view Family, bool Bold, bool Italic);

// Code points of a text: UTF-8 (each invalid byte becomes U+FFFD) or GBK bytes converted to UTF-8 first
// (each byte that does not start a valid GBK character becomes U+FFFD).
std::u32string DecodeText(std::string_view Text, TTextEncoding Encoding);

// Coverage of one glyph: Rows x Width bytes (0 none .. 255 full), top row first. Left is the offset of the
// first column from the pen position, Top the height of the first row above the baseline.
struct TGlyphImage {
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Rows = 0;
  std::vector<uint8_t> Coverage;
};

struct TPlacedGlyph {
  int PenX = 0;  // pen position from the start of the text
  std::shared_ptr<const TGlyphImage> Image;
};

enum class TGlyphMode { MetricsOnly, Mono, Gray };

struct TTextLayout {
  int Ascent = 0;
  int Descent = 0;
  int Width = 0;                     // sum of the advances
  std::vector<TPlacedGlyph> Glyphs;  // empty for MetricsOnly
};

// Lays out one line of text in Font. Thread-safe; glyphs are cached.
TTextLayout LayoutText(const TFont& Font, std::string_view Text, TTextEncoding Encoding, TGlyphMode Mode);

}  // namespace kestra::detail

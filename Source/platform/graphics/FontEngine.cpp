/*
 * Turns text in a font into a row of positioned glyph images through FreeType. LayoutText decodes
 * the text to code points and resolves family and style to a file in kFontFolder. It then hands
 * both to one process-wide engine that keeps opened faces by path and rendered glyphs by face,
 * size and glyph index. One mutex guards the face map, each face's current size and glyph slot,
 * and the glyph cache, since FreeType faces hold that state between calls.
 */
#include "FontEngine.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <mutex>
#include <tuple>

#include "CodePage.h"
#include "Exception.h"
#include "Utf8.h"

namespace kestra::detail {

namespace {

constexpr int kMinPoints = 1;
constexpr int kMaxPoints = 1536;  // an em of 2048 pixels
constexpr size_t kMaxCachedGlyphs = 4096;

struct TFamilyFiles {
  const char* Family;  // lower case
  const char* Regular;
  const char* Bold;
  const char* Italic;
  const char* BoldItalic;
};

// The first entry is the fallback for unknown families and missing files.
constexpr TFamilyFiles kFamilies[] = {
    {"dejavu sans", "DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf",
     "DejaVuSans-BoldOblique.ttf"},
    {"dejavu sans mono", "DejaVuSansMono.ttf", "DejaVuSansMono-Bold.ttf", "DejaVuSansMono-Oblique.ttf",
     "DejaVuSansMono-BoldOblique.ttf"},
    {"dejavu serif", "DejaVuSerif.ttf", "DejaVuSerif-Bold.ttf", "DejaVuSerif-Italic.ttf",
     "DejaVuSerif-BoldItalic.ttf"},
};

// Trims bytes up to the space, controls included, from both ends and lowercases, so " DejaVu Serif
// " matches "dejavu serif".
std::string NormalisedFamily(std::string_view Family) {
  size_t b = 0, e = Family.size();
  while (b < e && static_cast<unsigned char>(Family[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(Family[e - 1]) <= ' ') --e;
  std::string s(Family.substr(b, e - b));
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

const char* StyleFile(const TFamilyFiles& F, bool Bold, bool Italic) {
  if (Bold && Italic) return F.BoldItalic;
  if (Bold) return F.Bold;
  if (Italic) return F.Italic;
  return F.Regular;
}

// Converts GBK bytes, replacing what does not convert one byte at a time.
void AppendGbkDecoded(std::string_view s, std::u32string& out) {
  try {
    Utf8AppendDecoded(GbkToUtf8(s), out);
    return;
  } catch (const EConvertError&) {
  }
  size_t i = 0;
  while (i < s.size()) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    bool done = false;
    // The two-byte GBK sequence is tried before the single byte; a byte converting neither way
    // becomes one replacement character and only it is skipped, so decoding resumes at the next
    // byte.
    for (size_t len : {size_t(2), size_t(1)}) {
      if (i + len > s.size()) continue;
      try {
        Utf8AppendDecoded(GbkToUtf8(s.substr(i, len)), out);
        i += len;
        done = true;
        break;
      } catch (const EConvertError&) {
      }
    }
    if (!done) {
      out.push_back(kUtf8Replacement);
      ++i;
    }
  }
}

struct TGlyphEntry {
  int Advance = 0;
  std::shared_ptr<const TGlyphImage> Mono;
  std::shared_ptr<const TGlyphImage> Gray;
};

struct TFaceEntry {
  FT_Face Face = nullptr;
  FT_F26Dot6 CurrentSize = -1;
};

class TFontEngine {
 public:
  static TFontEngine& Instance() {
    static TFontEngine engine;
    return engine;
  }

  TTextLayout Layout(const TFont& Font, std::string_view Text, TTextEncoding Encoding, TGlyphMode Mode) {
    std::u32string codes = DecodeText(Text, Encoding);
    std::string path =
        ResolveFontFile(Font.GetName(), (Font.GetStyle() & fsBold) != 0, (Font.GetStyle() & fsItalic) != 0);
    // Decoding and file lookup touch no engine state, so they run before the lock.
    std::lock_guard<std::mutex> guard(FMutex);
    TFaceEntry& face = GetFace(path);
    // Sizes in 26.6 points at 96 pixels per inch: an em of E pixels is E x 48.
    FT_F26Dot6 size;
    const int height = Font.GetSetHeight();
    if (height < 0) {
      // A negative height is the em in pixels: -16 gives 768, that is 12 points.
      size = FT_F26Dot6(-int64_t(height)) * 48;
    } else if (height > 0) {
      // A positive height is the cell from ascender to descender, scaled to the em: 20 pixels with
      // ascender 1900, descender -500 and 2048 units per em gives 20 x 48 x 2048 / 2400 = 819,
      // about 12.8 points.
      const int64_t cell = int64_t(face.Face->ascender) - face.Face->descender;
      const int64_t em = face.Face->units_per_EM;
      size = cell > 0 && em > 0 ? FT_F26Dot6(int64_t(height) * 48 * em / cell) : FT_F26Dot6(height) * 48;
    } else {
      // Zero height takes the point size, clamped, in 26.6 units; all routes then end within 1 ..
      // 1536 points.
      size = FT_F26Dot6(std::clamp(Font.GetSize(), kMinPoints, kMaxPoints)) * 64;
    }
    size = std::clamp<FT_F26Dot6>(size, FT_F26Dot6(kMinPoints) * 64, FT_F26Dot6(kMaxPoints) * 64);
    SetFaceSize(face, size);
    TTextLayout layout;
    const FT_Size_Metrics& m = face.Face->size->metrics;
    // Rounds the 26.6 ascender and descender up to whole pixels.
    layout.Ascent = int((m.ascender + 63) >> 6);
    layout.Descent = int((-m.descender + 63) >> 6);
    int pen = 0;
    for (char32_t cp : codes) {
      // Control characters neither draw nor advance.
      if (cp < 0x20 || cp == 0x7F) continue;
      FT_UInt index = FT_Get_Char_Index(face.Face, cp);
      TGlyphEntry& glyph = GetGlyph(face, size, index, Mode);
      if (Mode != TGlyphMode::MetricsOnly) {
        const auto& image = Mode == TGlyphMode::Mono ? glyph.Mono : glyph.Gray;
        // Glyphs with an empty image, such as a space, only move the pen.
        if (image && image->Width > 0 && image->Rows > 0) layout.Glyphs.push_back(TPlacedGlyph{pen, image});
      }
      pen += glyph.Advance;
    }
    layout.Width = pen;
    return layout;
  }

 private:
  TFontEngine() {
    if (FT_Init_FreeType(&FLibrary) != 0) throw Exception("Cannot start the FreeType font engine");
  }
  ~TFontEngine() {
    // Faces are released before the library that created them.
    for (auto& [path, entry] : FFaces) FT_Done_Face(entry.Face);
    FT_Done_FreeType(FLibrary);
  }

  TFaceEntry& GetFace(const std::string& path) {
    auto it = FFaces.find(path);
    if (it != FFaces.end()) return it->second;
    FT_Face face = nullptr;
    if (FT_New_Face(FLibrary, path.c_str(), 0, &face) != 0)
      throw Exception("Cannot load font \"" + path + "\"");
    return FFaces.emplace(path, TFaceEntry{face, -1}).first->second;
  }

  static void SetFaceSize(TFaceEntry& face, FT_F26Dot6 size) {
    // The size persists on the face between layouts, so an unchanged size is not set again.
    if (face.CurrentSize == size) return;
    if (FT_Set_Char_Size(face.Face, 0, size, 96, 96) != 0) throw Exception("Cannot set the font size");
    face.CurrentSize = size;
  }

  TGlyphEntry& GetGlyph(TFaceEntry& face, FT_F26Dot6 size, FT_UInt index, TGlyphMode mode) {
    auto key = std::make_tuple(face.Face, size, index);
    auto it = FGlyphs.find(key);
    if (it == FGlyphs.end()) {
      // At the limit the whole cache is dropped; Layout uses each returned entry only before its
      // next GetGlyph call, and placed images live on through their shared pointers.
      if (FGlyphs.size() >= kMaxCachedGlyphs) FGlyphs.clear();
      it = FGlyphs.emplace(key, TGlyphEntry{}).first;
      LoadGlyph(face, index);
      // Rounds the 26.6 advance to the nearest pixel: 600 gives 9.
      it->second.Advance = int((face.Face->glyph->advance.x + 32) >> 6);
    }
    TGlyphEntry& entry = it->second;
    // Each entry renders lazily, mono and gray separately, only in the mode asked for.
    if (mode == TGlyphMode::Mono && !entry.Mono) entry.Mono = Render(face, index, FT_RENDER_MODE_MONO);
    if (mode == TGlyphMode::Gray && !entry.Gray) entry.Gray = Render(face, index, FT_RENDER_MODE_NORMAL);
    return entry;
  }

  static void LoadGlyph(TFaceEntry& face, FT_UInt index) {
    // A glyph that fails to load falls back to glyph 0, the font's missing-glyph shape;
    // FT_LOAD_NO_BITMAP takes outlines even where embedded bitmaps exist.
    if (FT_Load_Glyph(face.Face, index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0 &&
        FT_Load_Glyph(face.Face, 0, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0)
      throw Exception("Cannot load a glyph of the font");
  }

  static std::shared_ptr<const TGlyphImage> Render(TFaceEntry& face, FT_UInt index, FT_Render_Mode mode) {
    // The slot holds whatever glyph was loaded last, so this glyph is loaded again before
    // rendering.
    LoadGlyph(face, index);
    FT_GlyphSlot slot = face.Face->glyph;
    auto image = std::make_shared<TGlyphImage>();
    // A failed render leaves Width and Rows 0, which Layout skips.
    if (FT_Render_Glyph(slot, mode) != 0) return image;  // nothing to draw
    const FT_Bitmap& bm = slot->bitmap;
    image->Left = slot->bitmap_left;
    image->Top = slot->bitmap_top;
    image->Width = int(bm.width);
    image->Rows = int(bm.rows);
    image->Coverage.assign(size_t(image->Width) * size_t(image->Rows), 0);
    // A negative pitch means rows are stored bottom-up; reading from the last buffer row restores
    // top-down order.
    const int pitch = bm.pitch < 0 ? -bm.pitch : bm.pitch;
    for (int r = 0; r < image->Rows; ++r) {
      const unsigned char* row =
          bm.pitch >= 0 ? bm.buffer + size_t(r) * pitch : bm.buffer + size_t(image->Rows - 1 - r) * pitch;
      uint8_t* dst = image->Coverage.data() + size_t(r) * image->Width;
      for (int c = 0; c < image->Width; ++c) {
        if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
          // Mono bits run from the highest bit: column 10 is mask 0x20 of byte 1.
          dst[c] = (row[c >> 3] & (0x80 >> (c & 7))) ? 255 : 0;
        } else if (bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
          unsigned levels = bm.num_grays > 1 ? bm.num_grays - 1 : 255;
          // Gray levels are spread to 0 .. 255: with 16 grays, 7 becomes (1785 + 7) / 15 = 119.
          // Other pixel modes leave coverage 0.
          dst[c] = uint8_t(levels == 255 ? row[c] : (row[c] * 255u + levels / 2) / levels);
        }
      }
    }
    return image;
  }

  std::mutex FMutex;
  FT_Library FLibrary = nullptr;
  std::map<std::string, TFaceEntry> FFaces;
  std::map<std::tuple<FT_Face, FT_F26Dot6, FT_UInt>, TGlyphEntry> FGlyphs;
};

}  // namespace

std::string ResolveFontFile(std::string_view Family, bool Bold, bool Italic) {
  namespace fs = std::filesystem;
  std::string family = NormalisedFamily(Family);
  const TFamilyFiles* chosen = &kFamilies[0];
  for (const TFamilyFiles& f : kFamilies)
    if (family == f.Family) chosen = &f;
  std::vector<std::string> candidates;
  // Candidates go from the requested style to bold only to regular, in the chosen family and then
  // in the first: bold italic DejaVu Serif tries DejaVuSerif-BoldItalic, DejaVuSerif-Bold,
  // DejaVuSerif, then the same three in DejaVu Sans.
  for (const TFamilyFiles* f : {chosen, &kFamilies[0]}) {
    candidates.push_back(StyleFile(*f, Bold, Italic));
    candidates.push_back(StyleFile(*f, Bold, false));
    candidates.push_back(StyleFile(*f, false, false));
  }
  // The error_code overload turns a missing folder into a false answer instead of a throw, so the
  // next candidate is tried.
  std::error_code ec;
  for (const std::string& name : candidates) {
    fs::path p = fs::path(kFontFolder) / name;
    if (fs::is_regular_file(p, ec)) return p.string();
  }
  throw Exception("Font file not found: " + (fs::path(kFontFolder) / kFamilies[0].Regular).string());
}

std::u32string DecodeText(std::string_view Text, TTextEncoding Encoding) {
  std::u32string out;
  out.reserve(Text.size());
  if (Encoding == TTextEncoding::Gbk)
    AppendGbkDecoded(Text, out);
  else
    Utf8AppendDecoded(Text, out);
  return out;
}

TTextLayout LayoutText(const TFont& Font, std::string_view Text, TTextEncoding Encoding, TGlyphMode Mode) {
  return TFontEngine::Instance().Layout(Font, Text, Encoding, Mode);
}

}  // namespace kestra::detail

/*
 * Converts between UTF-8 bytes and UTF-32 code points. Utf8Append writes one code point as one to
 * four bytes, and Utf8Encode feeds it each element. Utf8AppendDecoded walks the bytes and checks
 * each sequence, falling back to U+FFFD one byte at a time; Utf8Decode wraps it into a fresh
 * string.
 */
#include "Utf8.h"

void Utf8Append(std::string& Out, char32_t C) {
  // Invalid values are replaced before the length is chosen, so U+FFFD always takes the three-byte
  // branch.
  if (C > 0x10FFFF || (C >= 0xD800 && C <= 0xDFFF)) C = kUtf8Replacement;
  if (C < 0x80) {
    Out.push_back(static_cast<char>(C));
  } else if (C < 0x800) {
    // U+00E9: 0xC0 | 0x03 and 0x80 | 0x29 give C3 A9.
    Out.push_back(static_cast<char>(0xC0 | (C >> 6)));
    Out.push_back(static_cast<char>(0x80 | (C & 0x3F)));
  } else if (C < 0x10000) {
    Out.push_back(static_cast<char>(0xE0 | (C >> 12)));
    Out.push_back(static_cast<char>(0x80 | ((C >> 6) & 0x3F)));
    Out.push_back(static_cast<char>(0x80 | (C & 0x3F)));
  } else {
    Out.push_back(static_cast<char>(0xF0 | (C >> 18)));
    Out.push_back(static_cast<char>(0x80 | ((C >> 12) & 0x3F)));
    Out.push_back(static_cast<char>(0x80 | ((C >> 6) & 0x3F)));
    Out.push_back(static_cast<char>(0x80 | (C & 0x3F)));
  }
}

std::string Utf8Encode(std::u32string_view Text) {
  std::string out;
  out.reserve(Text.size());
  for (char32_t c : Text) Utf8Append(out, c);
  return out;
}

void Utf8AppendDecoded(std::string_view Text, std::u32string& Out) {
  const size_t n = Text.size();
  size_t i = 0;
  while (i < n) {
    const auto b = static_cast<unsigned char>(Text[i]);
    if (b < 0x80) {
      Out.push_back(b);
      ++i;
      continue;
    }
    // The length a lead byte announces, its payload bits, and the smallest code point that needs that length
    // (anything below is an overlong form).
    size_t len = 0;
    char32_t cp = 0, least = 0;
    // Continuation bytes and 0xF8..0xFF match no branch and keep len 0, so they fail below.
    if ((b & 0xE0) == 0xC0) {
      len = 2, cp = b & 0x1F, least = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      len = 3, cp = b & 0x0F, least = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      len = 4, cp = b & 0x07, least = 0x10000;
    }
    // len <= n - i rejects a sequence cut short by the end of the text without reading past it.
    bool ok = len > 0 && len <= n - i;
    for (size_t k = 1; ok && k < len; ++k) {
      const auto c = static_cast<unsigned char>(Text[i + k]);
      if ((c & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (ok && (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    if (ok) {
      Out.push_back(cp);
      i += len;
    } else {
      Out.push_back(kUtf8Replacement);
      // Moving on one byte lets the next byte start a fresh sequence.
      ++i;
    }
  }
}

std::u32string Utf8Decode(std::string_view Text) {
  std::u32string out;
  // A decode never yields more code points than bytes, so this reserve is enough.
  out.reserve(Text.size());
  Utf8AppendDecoded(Text, out);
  return out;
}

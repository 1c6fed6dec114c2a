/*
 * Decode reads each lead byte for the length of its sequence, gathers the low six bits of each
 * continuation byte, and on any bad step pushes U+FFFD and moves on one byte. Append writes one
 * code point as one to four bytes, and Encode appends each in turn.
 */
#pragma once

// UTF-8 to code points and back, for controls that edit text character by character. Invalid bytes decode
// as U+FFFD.

#include <string>
#include <string_view>

namespace Utf8Text {

inline std::u32string Decode(std::string_view S) {
  std::u32string out;
  size_t i = 0;
  while (i < S.size()) {
    const unsigned char c = static_cast<unsigned char>(S[i]);
    // The number of continuation bytes that the lead byte announces, -1 for a byte that cannot
    // lead; 0xC3 gives 1, and "é" (C3 A9) decodes to (0x03 << 6) | 0x29 = 0xE9.
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    char32_t cp = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
    bool ok = extra >= 0 && i + size_t(extra < 0 ? 0 : extra) < S.size();
    for (int k = 1; ok && k <= extra; ++k) {
      const unsigned char d = static_cast<unsigned char>(S[i + size_t(k)]);
      if ((d & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (d & 0x3F);
    }
    if (!ok || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(0xFFFD);
      // Only the lead byte is replaced, so a sequence cut short resumes decoding at the byte that
      // broke it.
      ++i;
      continue;
    }
    out.push_back(cp);
    i += size_t(extra) + 1;
  }
  return out;
}

inline void Append(std::string& Out, char32_t C) {
  if (C > 0x10FFFF || (C >= 0xD800 && C <= 0xDFFF)) C = 0xFFFD;
  if (C < 0x80) {
    Out.push_back(char(C));
  } else if (C < 0x800) {
    Out.push_back(char(0xC0 | (C >> 6)));
    Out.push_back(char(0x80 | (C & 0x3F)));
  } else if (C < 0x10000) {
    Out.push_back(char(0xE0 | (C >> 12)));
    Out.push_back(char(0x80 | ((C >> 6) & 0x3F)));
    Out.push_back(char(0x80 | (C & 0x3F)));
  } else {
    Out.push_back(char(0xF0 | (C >> 18)));
    Out.push_back(char(0x80 | ((C >> 12) & 0x3F)));
    Out.push_back(char(0x80 | ((C >> 6) & 0x3F)));
    Out.push_back(char(0x80 | (C & 0x3F)));
  }
}

inline std::string Encode(std::u32string_view S) {
  std::string out;
  for (char32_t c : S) Append(out, c);
  return out;
}

}  // namespace Utf8Text

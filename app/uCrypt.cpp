/*
 * Implements HexCipher, a keyed cipher between text and lowercase hex pairs. Encipher converts
 * UTF-8 to code page 1252, writes a random start byte, then chains each byte with the previous
 * output byte and a cycling key byte. Decipher undoes that chain pair by pair and converts the
 * bytes back to UTF-8.
 */
#include "uCrypt.h"

#include <algorithm>
#include <cstdint>
#include <random>

#include "CodePage.h"
#include "SysUtils.h"
#include "Utf8.h"

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of one or two hexadecimal digits; -1 for anything else (also for no digits).
int PairValue(std::string_view pair) {
  // A single digit also counts, so a text shorter than two characters still parses: "a" gives 10.
  if (pair.empty()) return -1;
  int v = 0;
  for (char c : pair) {
    const int d = HexDigit(c);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

unsigned RandomStartByte() {
  // Each thread seeds its own generator, so no generator state is shared between threads.
  thread_local std::mt19937 generator{std::random_device{}()};
  return std::uniform_int_distribution<unsigned>(0, 255)(generator);
}

// Code page 1252 bytes to UTF-8. The five bytes the code page leaves undefined become the control characters
// of the same number, as the platform's conversion does.
std::string DecipheredText(const std::string& bytes) {
  try {
    // Tries the whole string first and falls back to converting byte by byte only if that throws.
    return Cp1252ToUtf8(bytes);
  } catch (const Exception&) {
  }
  std::string out;
  for (unsigned char b : bytes) {
    if (b < 0x80) {
      out += static_cast<char>(b);
      continue;
    }
    try {
      out += Cp1252ToUtf8(std::string(1, static_cast<char>(b)));
    } catch (const Exception&) {
      Utf8Append(out, b);
    }
  }
  return out;
}

std::string Encipher(std::string_view text, std::string_view key) {
  std::string bytes;
  try {
    // Text that code page 1252 cannot hold yields an empty result.
    bytes = Utf8ToCp1252(text);
  } catch (const Exception&) {
    return {};
  }
  unsigned a = RandomStartByte();
  std::string result = LowerCase(Format("%.2x", a));
  // With an empty key the result is the start byte pair alone.
  if (key.empty()) return result;
  size_t keyPos = 0;
  for (unsigned char c : bytes) {
    const auto k = static_cast<unsigned char>(key[keyPos]);
    keyPos = (keyPos + 1) % key.size();
    // With a=0x10, c=0x41 and k=0x31, the sum mod 255 is 0x51, and XOR gives 0x60, written as
    // "60".
    a = ((a + c) % 255) ^ k;
    result += LowerCase(Format("%.2x", a));
  }
  return result;
}

std::string Decipher(std::string_view text, std::string_view key) {
  const int first = PairValue(text.substr(0, 2));
  // An invalid start pair or an empty key gives an empty result.
  if (first < 0 || key.empty()) return {};
  int a = first;
  std::string bytes;
  size_t keyPos = 0;
  size_t i = 2;
  do {  // at least one pair, even an empty one
    const std::string_view pair = i < text.size() ? text.substr(i, 2) : std::string_view();
    // A pair that is not hex counts as 0, and input that is only the start pair still yields one
    // byte.
    const int b = pair.empty() ? 0 : std::max(PairValue(pair), 0);
    const int k = static_cast<unsigned char>(key[keyPos]);
    keyPos = (keyPos + 1) % key.size();
    const int c = b ^ k;
    // This reverses the mod-255 sum: from the example, 0x60^0x31=0x51, and 0x51-0x10 gives 0x41;
    // when c is not above a, 255 is added back.
    bytes += static_cast<char>(c > a ? c - a : c - a + 255);
    // The chain continues from the cipher byte, matching Encipher's use of its previous output.
    a = b;
    i += 2;
  } while (i < text.size());
  return DecipheredText(bytes);
}

}  // namespace

std::string HexCipher(std::string_view Mode, std::string_view Text, std::string_view Key) {
  // Modes are case-sensitive; any text other than "E" or "D" answers empty.
  if (Mode == "E") return Encipher(Text, Key);
  if (Mode == "D") return Decipher(Text, Key);
  return {};
}

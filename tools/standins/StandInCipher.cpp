#include "StandInCipher.h"

#include <random>

#include "CodePage.h"
#include "Exception.h"

namespace {

void AppendHex(std::string& Out, unsigned Byte) {
  static constexpr char kDigits[] = "0123456789abcdef";
  Out += kDigits[(Byte >> 4) & 0xF];
  Out += kDigits[Byte & 0xF];
}

}  // namespace

std::string StandInEncipher(std::string_view Text, std::string_view Key, uint8_t Start) {
  std::string bytes;
  try {
    bytes = Utf8ToCp1252(Text);
  } catch (const Exception&) {
    return {};
  }
  std::string out;
  unsigned a = Start;
  AppendHex(out, a);
  if (Key.empty()) return out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const unsigned c = static_cast<unsigned char>(bytes[i]);
    const unsigned k = static_cast<unsigned char>(Key[i % Key.size()]);
    // The sum is taken modulo 255, not 256: a = 0xF0 and c = 0x20 give 0x110 mod 255 = 0x11, which
    // is then xored with k.
    a = ((a + c) % 255) ^ k;
    AppendHex(out, a);
  }
  return out;
}

std::string StandInEncipher(std::string_view Text, std::string_view Key) {
  std::random_device seed;
  std::mt19937 generator(seed());
  return StandInEncipher(Text, Key,
                         static_cast<uint8_t>(std::uniform_int_distribution<unsigned>(0, 255)(generator)));
}

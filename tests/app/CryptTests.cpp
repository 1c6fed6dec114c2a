#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "CodePage.h"
#include "EnvScope.h"
#include "Registry.h"
#include "TempFolder.h"
#include "uConst.h"
#include "uCrypt.h"

namespace {

const std::string kKey = DefaultHandOffKey;

}  // namespace

TEST(HexCipher, KnownAnswers) {
  const struct {
    const char *cipher, *text;
  } cases[] = {
      {"5a9bcd1eb92068aceb2b6afd5ef7", "Scan_0001.bmp"},
      {"5A9BCD1EB92068ACEB2B6AFD5EF7", "Scan_0001.bmp"},  // upper-case digits alike
      {"5a9BcD1eB92068ACeb2b6afd5ef7", "Scan_0001.bmp"},
      {"000604070f7a97f9060872", "0123456789"},   // ten characters: key characters 1 to 8, then 1 and 2
      {"ff5585daf1194384c3", "caf\xC3\xA9.bmp"},  // code page 1252 byte E9 is U+00E9
      {"", ""},
      {"zz9bcd", ""},              // a bad first pair: nothing can be deciphered
      {"5a", "\xC3\x9B"},          // one character from an empty pair: (0 xor '6') - 0x5A + 255 = 0xDB
      {"5a6c", "\xC3\xBF"},        // 0x6C xor '6' equals the start byte: 255 (U+00FF), not 0
      {"5azz", "\xC3\x9B"},        // a bad later pair counts as 0
      {"5a9b1", "S\xE2\x80\x93"},  // a trailing odd digit is a pair of its own: 0x96 is an en dash
      {"5", "1"},                  // a lone digit starts at 5; the empty pair gives '6' - 5
  };
  for (const auto& c : cases) EXPECT_EQ(HexCipher("D", c.cipher, kKey), c.text) << c.cipher;
}

TEST(HexCipher, EveryStartByteRoundTrips) {
  const std::string text = "Scan_0001.bmp";
  std::set<std::string> starts;
  for (int i = 0; i < 100000 && starts.size() < 256; ++i) {
    const std::string cipher = HexCipher("E", text, kKey);
    ASSERT_EQ(cipher.size(), 2 * (text.size() + 1));
    ASSERT_EQ(cipher.find_first_not_of("0123456789abcdef"), std::string::npos) << cipher;
    ASSERT_EQ(HexCipher("D", cipher, kKey), text) << cipher;
    starts.insert(cipher.substr(0, 2));
  }
  EXPECT_EQ(starts.size(), 256u);
}

TEST(HexCipher, EveryCharacterFrom1To254RoundTrips) {
  std::string bytes;
  for (int c = 1; c <= 254; ++c)
    if (c != 0x81 && c != 0x8D && c != 0x8F && c != 0x90 && c != 0x9D) bytes += static_cast<char>(c);
  const std::string text = Cp1252ToUtf8(bytes);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(HexCipher("D", HexCipher("E", text, kKey), kKey), text);
}

TEST(HexCipher, OtherModesKeysAndTexts) {
  EXPECT_EQ(HexCipher("e", "x", kKey), "");
  EXPECT_EQ(HexCipher("d", "5a9b", kKey), "");
  EXPECT_EQ(HexCipher("", "x", kKey), "");
  EXPECT_EQ(HexCipher("E", "", kKey).size(), 2u);       // the starting byte alone
  EXPECT_EQ(HexCipher("E", "\xE6\xB5\x8B", kKey), "");  // code page 1252 cannot hold it
  EXPECT_EQ(HexCipher("E", "name", "").size(), 2u);
  EXPECT_EQ(HexCipher("D", "5a9bcd", ""), "");
  EXPECT_NE(HexCipher("D", "5a9bcd1eb92068aceb2b6afd5ef7", "11111111"), "Scan_0001.bmp");  // a wrong key
}

TEST(HexCipher, EncipheringLeavesTheProcessRandomSequenceAlone) {
  std::srand(1234);
  const int expected = std::rand();
  std::srand(1234);
  HexCipher("E", "Scan_0001.bmp", kKey);
  EXPECT_EQ(std::rand(), expected);
}

TEST(HexCipher, TheKeyIsASettingWithItsDefault) {
  TempFolder dir;
  EnvScope env;
  env.Set("KESTRA_REGISTRY", dir / "registry.ini");
  const std::string saved = HandOffKey;
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\Software\\Feltrix\\KESTRA_TWAIN", true));
  ReadHandOffKey(reg);
  EXPECT_EQ(HandOffKey, "63159847");  // no value: the default stays
  reg.WriteString("HandOffKey", "");
  ReadHandOffKey(reg);
  EXPECT_EQ(HandOffKey, "63159847");  // an empty key would encipher nothing
  reg.WriteString("handoffkey", "11112222");
  ReadHandOffKey(reg);
  EXPECT_EQ(HandOffKey, "11112222");
  HandOffKey = saved;
}

// The data source stand-in's hand-off cipher: known answers worked out by hand from the rule in
// StandInCipher.h, and the front end deciphering what the stand-in writes.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "StandInCipher.h"
#include "uCrypt.h"

namespace {

struct KnownAnswer {
  const char* name;
  std::string text;  // UTF-8
  std::string key;
  uint8_t start;
  std::string expected;
};

// a = ((a + c) mod 255) xor k, starting from the start byte.
const KnownAnswer kKnownAnswers[] = {
    {"EmptyTextIsTheStartByteOnly", "", "63159847", 0x00, "00"},
    {"OneByte", "A", "K", 0x10, "101a"},             // (0x10 + 0x41) ^ 0x4B
    {"StartByte255", "A", "K", 0xFF, "ff0a"},        // (0xFF + 0x41) mod 255 = 0x41
    {"TextByte255", "\xC3\xBF", "K", 0x10, "105b"},  // U+00FF is 0xFF: (0x10 + 0xFF) mod 255 = 0x10
    {"SumWrapsAt255", " ", "0", 0xF0, "f021"},       // (0xF0 + 0x20) mod 255 = 0x11, ^ 0x30
    {"KeyUsedRoundAndRound", "ABA", "12", 0x00, "007080f0"},
    {"CodePage1252Byte", "\xE2\x82\xAC", "K", 0x00, "00cb"},  // the euro sign is 0x80
    {"EmptyKeyGivesTheStartByteOnly", "A", "", 0x42, "42"},
    {"TextOutsideCodePage1252IsEmpty", "\xE4\xB8\xAD", "K", 0x00, ""},
};

void PrintTo(const KnownAnswer& Case, std::ostream* Out) {
  *Out << Case.name;
}

class StandInCipherKnownAnswer : public testing::TestWithParam<KnownAnswer> {};

TEST_P(StandInCipherKnownAnswer, EnciphersAsTheRuleSays) {
  const KnownAnswer& c = GetParam();
  EXPECT_EQ(StandInEncipher(c.text, c.key, c.start), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, StandInCipherKnownAnswer, testing::ValuesIn(kKnownAnswers),
                         [](const testing::TestParamInfo<KnownAnswer>& i) { return i.param.name; });

// The front end reads back what the stand-in wrote, from every starting byte (255 included). The name holds
// no text byte 255: the sum modulo 255 cannot tell it from 0 after a cipher byte of 255, on either side.
TEST(StandInCipher, FrontEndDeciphersEveryStartByte) {
  const std::string name = "Scan_0001 \xC3\xA9\xE2\x82\xAC.bmp";
  for (unsigned start = 0; start <= 255; ++start)
    ASSERT_EQ(HexCipher("D", StandInEncipher(name, "63159847", static_cast<uint8_t>(start)), "63159847"),
              name)
        << "start byte " << start;
}

}  // namespace

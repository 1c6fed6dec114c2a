#include <gtest/gtest.h>

#include "CodePage.h"
#include "Exception.h"

TEST(CodePage, GbkRoundTrips) {
  // "中文 张三^ABC" in UTF-8 and in code page 936.
  const std::string utf8 = "\xE4\xB8\xAD\xE6\x96\x87 \xE5\xBC\xA0\xE4\xB8\x89^ABC";
  const std::string gbk = "\xD6\xD0\xCE\xC4 \xD5\xC5\xC8\xFD^ABC";
  EXPECT_EQ(Utf8ToGbk(utf8), gbk);
  EXPECT_EQ(GbkToUtf8(gbk), utf8);
  // A double-byte character whose trail byte is '\'.
  EXPECT_EQ(Utf8ToGbk(GbkToUtf8("\x95\x5C")), "\x95\x5C");
  EXPECT_EQ(GbkToUtf8("\x80"), "\xE2\x82\xAC");  // the euro sign of code page 936
  EXPECT_EQ(GbkToUtf8(""), "");
  const std::string many(100000, 'a');
  EXPECT_EQ(GbkToUtf8(many), many);
}

TEST(CodePage, Cp1252RoundTrips) {
  const std::string cp =
      "M\xFC"
      "ller \x80 \x93q\x94";
  const std::string utf8 =
      "M\xC3\xBC"
      "ller \xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D";
  EXPECT_EQ(Cp1252ToUtf8(cp), utf8);
  EXPECT_EQ(Utf8ToCp1252(utf8), cp);
}

TEST(CodePage, InvalidInputRaisesWithItsOffset) {
  try {
    Utf8ToGbk("AB\xF0\x9F\x98\x80");  // an emoji has no GBK form
    ADD_FAILURE();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message, "Invalid UTF-8 text at byte 2");
  }
  try {
    GbkToUtf8("abc\xD6");  // a lead byte without its trail byte
    ADD_FAILURE();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message, "Invalid GBK text at byte 3");
  }
  EXPECT_THROW(Utf8ToCp1252("\xE4\xB8\xAD"), EConvertError);
  EXPECT_THROW(Utf8ToGbk("\xC3"), EConvertError);
}

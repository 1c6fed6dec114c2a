/*
 * Tests the gamma lookup table and the file that stores it. The table itself is checked at gamma 1
 * and at chosen points of the curve. The file is checked for holding the 256 entries three times
 * in a row, 768 bytes, in place of a longer older file. Writing must raise Exception when the
 * folder is missing, and must replace a link under the table's name instead of writing through it.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "Exception.h"
#include "Files.h"
#include "GammaLUT.h"
#include "TempFolder.h"

TEST(GammaTable, IdentityAtGammaOne) {
  const TGammaTable t = GammaTable(1.0);
  // At gamma 1 each index maps to itself, for all 256 entries.
  for (int i = 0; i < 256; ++i) EXPECT_EQ(t[size_t(i)], i);
}

// Halves round to the even neighbour: 256 x 0.5^2 = 64 exactly gives Round(64.5) = 64, 254 x 1 = 254 gives
// 254.
TEST(GammaTable, ValuesOfTheCurve) {
  const struct {
    double gamma;
    int index, value;
  } cases[] = {
      {2.0, 0, 0},     {2.0, 1, 1},  {2.0, 128, 64},  {2.0, 200, 157}, {2.0, 255, 255},
      {0.5, 0, 0},     {0.5, 1, 16}, {0.5, 64, 128},  {0.5, 254, 254}, {0.5, 255, 255},
      {3.0, 255, 254}, {9.0, 64, 1}, {9.0, 255, 248}, {0.2, 255, 255}, {0.2, 1, 84},
  };
  // Gammas above 1 darken the middle (2.0 takes 128 to 64) and those below 1 lighten it (0.5 takes
  // 64 to 128). The end 255 can fall below 255, as at gamma 3 and 9.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "gamma " << c.gamma << " index " << c.index);
    EXPECT_EQ(GammaTable(c.gamma)[size_t(c.index)], c.value);
  }
}

TEST(GammaTable, FileHoldsTheTableThreeTimesAndReplacesAnOlderOne) {
  TempFolder dir;
  // The older file is 2000 bytes, longer than the table, so the 768-byte size check shows its tail
  // is gone.
  const std::string file = dir.Write("TWkestraGAMMA.gam", std::string(2000, 'x'));
  WriteGammaTableFile(file, 2.0);
  const std::string bytes = ReadFileBytes(file, 4096);
  ASSERT_EQ(bytes.size(), 768u);
  const TGammaTable t = GammaTable(2.0);
  // Plane p, entry i lies at byte p * 256 + i, and each plane repeats the gamma 2 table.
  for (size_t plane = 0; plane < 3; ++plane)
    for (size_t i = 0; i < 256; ++i) ASSERT_EQ(uint8_t(bytes[plane * 256 + i]), t[i]) << plane << " " << i;
}

TEST(GammaTable, UnwritableFileRaises) {
  TempFolder dir;
  // The subfolder "missing" is not created, so the file cannot be opened.
  EXPECT_THROW(WriteGammaTableFile(dir / "missing/TWkestraGAMMA.gam", 1.5), Exception);
}

// A link under the table's name is replaced by the new file; the file it pointed to is left alone.
TEST(GammaTable, ALinkUnderTheNameIsReplacedNotWrittenThrough) {
  TempFolder dir;
  const std::string elsewhere = dir.Write("elsewhere.txt", "keep me");
  const std::string file = dir / "TWkestraGAMMA.gam";
  std::filesystem::create_symlink(elsewhere, file);
  WriteGammaTableFile(file, 1.0);
  EXPECT_EQ(ReadFileBytes(elsewhere, 4096), "keep me");
  EXPECT_FALSE(std::filesystem::is_symlink(file));
  EXPECT_EQ(ReadFileBytes(file, 4096).size(), 768u);
}

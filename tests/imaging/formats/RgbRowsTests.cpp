#include <gtest/gtest.h>

#include <vector>

#include "RgbRows.h"

namespace {

TEST(RgbRows, EveryFormAndLengthSwapsRedAndBlueInPlaceAndIntoAnotherRow) {
  const auto forms = RgbSwapForms();
  ASSERT_FALSE(forms.empty());
  // Lengths around the vector steps (5, 8 and 21 pixels) and their tails.
  for (size_t form = 0; form < forms.size(); ++form)
    for (size_t pixels = 0; pixels <= 100; ++pixels) {
      std::vector<uint8_t> source(3 * pixels), expected(3 * pixels);
      for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t(i * 37 + 11);
      for (size_t x = 0; x < pixels; ++x) {
        expected[3 * x] = source[3 * x + 2];
        expected[3 * x + 1] = source[3 * x + 1];
        expected[3 * x + 2] = source[3 * x];
      }
      // One guard byte after the row: nothing is written past the last pixel.
      std::vector<uint8_t> into(3 * pixels + 1, 0xA5);
      forms[form](source.data(), into.data(), pixels);
      EXPECT_EQ(std::vector<uint8_t>(into.begin(), into.end() - 1), expected)
          << "form " << form << ", " << pixels << " pixels";
      EXPECT_EQ(into.back(), 0xA5) << "form " << form << ", " << pixels << " pixels";
      std::vector<uint8_t> same = source;
      forms[form](same.data(), same.data(), pixels);
      EXPECT_EQ(same, expected) << "form " << form << ", " << pixels << " pixels";
    }
  // The row functions use the first form.
  std::vector<uint8_t> row = {1, 2, 3, 4, 5, 6}, out(6);
  CopySwappingRedBlue(row.data(), out.data(), 2);
  EXPECT_EQ(out, (std::vector<uint8_t>{3, 2, 1, 6, 5, 4}));
}

}  // namespace

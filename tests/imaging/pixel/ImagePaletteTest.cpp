// Colour tables: the 768-byte LUT stream, regional tables, palette colour images and segmented tables.
#include <gtest/gtest.h>

#include <filesystem>

#include "Corpus.h"
#include "DCM_Dataset.h"
#include "HookGuard.h"

#include "PixelTestSupport.h"

using namespace pixeltest;

// ---- Palette record ----

struct ContainsCase {
  // Rect is the palette's region, and Inside is the expected result of Contains(X, Y).
  const char* Name;
  TRect Rect;
  int X, Y;
  bool Inside;
};

class PaletteContainsTest : public ::testing::TestWithParam<ContainsCase> {};

// Contains includes both the right and the bottom edge; a rectangle with zero width or zero height
// counts as the whole image.
TEST_P(PaletteContainsTest, RectangleIncludesBothBounds) {
  TDicomImagePalette p;
  p.Rect = GetParam().Rect;
  EXPECT_EQ(p.Contains(GetParam().X, GetParam().Y), GetParam().Inside);
}

// Worked: Rect(2, 3, 5, 6) holds (5, 6) but not (6, 6); X comes first, so (3, 2) lies above the
// rectangle.
INSTANTIATE_TEST_SUITE_P(Palette, PaletteContainsTest,
                         ::testing::Values(ContainsCase{"EmptyIsWholeImage", Rect(0, 0, 0, 0), 500, 7, true},
                                           ContainsCase{"EqualLeftRight", Rect(10, 10, 10, 50), 0, 0, true},
                                           ContainsCase{"EqualTopBottom", Rect(1, 5, 9, 5), 100, 100, true},
                                           ContainsCase{"TopLeftCorner", Rect(2, 3, 5, 6), 2, 3, true},
                                           ContainsCase{"BottomRightCorner", Rect(2, 3, 5, 6), 5, 6, true},
                                           ContainsCase{"RightOfIt", Rect(2, 3, 5, 6), 6, 6, false},
                                           ContainsCase{"AboveIt", Rect(2, 3, 5, 6), 3, 2, false}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(Palette, LookupIsBoundedByFirstMappedAndCount) {
  TDicomImagePalette p;
  // A new palette starts with 256 entries per channel.
  EXPECT_EQ(p.Red.size(), 256u);
  p.Red = {10, 20, 30};
  p.Green = {};
  p.Blue = {7};
  p.FirstMapped = 100;
  uint8_t r, g, b;
  const std::pair<int, uint8_t> cases[] = {{0, 10},   {99, 10},  {100, 10},  {101, 20},
                                           {102, 30}, {103, 30}, {70000, 30}};
  // Lookup uses value - FirstMapped, held within the channel: 99 falls below and gives entry 0,
  // 101 gives entry 1, and 103 or 70000 give the last entry. An empty channel gives 0, and a
  // one-entry channel always gives its entry.
  for (auto [value, red] : cases) {
    p.Lookup(value, r, g, b);
    EXPECT_EQ(r, red) << value;
    EXPECT_EQ(g, 0) << value;
    EXPECT_EQ(b, 7) << value;
  }
}

// ---- Segmented tables ----

struct SegmentedCase {
  // Data is the segmented input, TableSize the room in the output, and Entries what must be
  // written.
  const char* Name;
  std::vector<uint16_t> Data;
  size_t TableSize;
  std::vector<uint16_t> Entries;
};

class SegmentedLutTest : public ::testing::TestWithParam<SegmentedCase> {};

TEST_P(SegmentedLutTest, Decodes) {
  // Pre-filled with 0xEEEE so that any entry written beyond the returned count would show; the
  // count alone is compared first.
  std::vector<uint16_t> table(GetParam().TableSize, 0xEEEE);
  const int n = DecodeSegmentedLUT(GetParam().Data, table);
  ASSERT_EQ(static_cast<size_t>(n), GetParam().Entries.size());
  table.resize(static_cast<size_t>(n));
  EXPECT_EQ(table, GetParam().Entries);
}

// Worked: opcode 0 is discrete (count, values); 1 is linear (count, end) from the last value, so
// 20 to 40 in two steps gives 30, 40, or from 0 when it comes first; 2 copies earlier segments. A
// segment claiming more than remains ends decoding, an indirect offset past the end adds nothing
// while decoding goes on, and output stops at the table's size.
INSTANTIATE_TEST_SUITE_P(
    Palette, SegmentedLutTest,
    ::testing::Values(SegmentedCase{"DiscreteThenLinear", {0, 2, 10, 20, 1, 2, 40}, 16, {10, 20, 30, 40}},
                      SegmentedCase{"LinearDown", {0, 1, 100, 1, 4, 0}, 16, {100, 75, 50, 25, 0}},
                      SegmentedCase{"LinearFirstStartsAtZero", {1, 2, 100}, 16, {50, 100}},
                      SegmentedCase{"BoundedByTheTable", {0, 4, 1, 2, 3, 4, 1, 1000, 9}, 2, {1, 2}},
                      SegmentedCase{"DiscreteClaimsTooMuch", {0, 2, 5, 0, 0, 9, 1, 2}, 16, {5, 0}},
                      SegmentedCase{"CutOffLinear", {0, 1, 5, 1, 3}, 16, {5}},
                      SegmentedCase{"Indirect", {0, 2, 10, 20, 2, 1, 0, 0}, 16, {10, 20, 10, 20}},
                      SegmentedCase{"IndirectToItself", {2, 3, 0, 0}, 16, {}},
                      SegmentedCase{"IndirectPastTheEnd", {2, 1, 0xFFFF, 0xFFFF, 0, 1, 7}, 16, {7}},
                      SegmentedCase{"UnknownOpcodeSkipped", {7, 0, 1, 5}, 16, {5}},
                      SegmentedCase{"Empty", {}, 16, {}}),
    [](const auto& info) { return std::string(info.param.Name); });

// Tables of 8-bit entries are segmented in bytes: every opcode, length and value takes one byte, an
// indirect offset four.
TEST(SegmentedLut, EightBitEntriesAreSegmentedInBytes) {
  // Worked: in IndirectFarOffset the offset bytes 9, 0, 0, 0 give 9, the position of the segment
  // 0, 1, 7, so the copy adds 7 and that segment itself adds 7 again, giving 9, 7, 7.
  // IndirectCutOff has only two of the four offset bytes and stops after 9.
  const struct {
    const char* Name;
    std::vector<uint16_t> Data;
    std::vector<uint16_t> Entries;
  } cases[] = {
      {"DiscreteThenLinear", {0, 2, 10, 20, 1, 2, 40}, {10, 20, 30, 40}},
      {"Ramp", {0, 1, 255, 1, 3, 0}, {255, 170, 85, 0}},
      {"Indirect", {0, 2, 10, 20, 2, 1, 0, 0, 0, 0}, {10, 20, 10, 20}},
      {"IndirectFarOffset", {0, 1, 9, 2, 1, 9, 0, 0, 0, 0, 1, 7}, {9, 7, 7}},
      {"IndirectCutOff", {0, 1, 9, 2, 1, 0, 0}, {9}},
  };
  for (const auto& c : cases) {
    std::vector<uint16_t> table(16, 0xEEEE);
    // The third argument 8 selects byte segmentation.
    table.resize(static_cast<size_t>(DecodeSegmentedLUT(c.Data, table, 8)));
    EXPECT_EQ(table, c.Entries) << c.Name;
  }
}

// ---- LUT stream ----

namespace {

// 768 bytes by default: the first 256 hold Red, the next 256 Green and the rest Blue.
std::unique_ptr<TMemoryStream> LutStream(uint8_t Red, uint8_t Green, uint8_t Blue, int Size = 768) {
  auto s = std::make_unique<TMemoryStream>();
  for (int i = 0; i < Size; ++i) {
    const uint8_t v = i < 256 ? Red : i < 512 ? Green : Blue;
    s->Write(&v, 1);
  }
  return s;
}

}  // namespace

// A second whole-image table replaces the first instead of stacking, and loading marks the image
// for rendering.
TEST(LoadLut, WholeImageTableReplacesTheOneBefore) {
  auto a = MakeImageList({}, tsExplicitVRLittleEndian, Bytes(4));
  TDicomImage image(a.get());
  image.RenderDirty = false;
  auto first = LutStream(1, 2, 3);
  auto second = LutStream(4, 5, 6);
  image.LoadLUT(first.get());
  image.LoadLUT(second.get());
  EXPECT_TRUE(image.RenderDirty);
  ASSERT_EQ(image.LUTs.size(), 1u);
  EXPECT_EQ(image.LUTs[0]->Red[255], 4);
  EXPECT_EQ(image.LUTs[0]->Blue[0], 6);
}

// The draw-object hook decides whether a loaded table is regional; while it reports a region, the
// table is added on top, and FindLUTAt gives it only for points inside.
TEST(LoadLut, RegionalTableGoesOnTop) {
  auto a = MakeImageList({.Rows = 20, .Columns = 20}, tsExplicitVRLittleEndian, Bytes(400));
  TDicomImage image(a.get());
  auto whole = LutStream(1, 1, 1);
  image.LoadLUT(whole.get());
  // The region comes from the annotation list (its current colour-table region object).
  TRect region = Rect(2, 3, 5, 6);
  bool hasRegion = true;
  TDrawObjectListHooks hooks;
  // Captures by reference, so setting hasRegion false later turns the next load into a whole-image
  // one.
  hooks.CurrentLUTRegion = [&](const TDicomImage&, TRect& R) {
    R = region;
    return hasRegion;
  };
  {
    // HookGuard restores the previous hooks when the block ends.
    HookGuard installed(SetDrawObjectListHooks, hooks);
    auto regional = LutStream(9, 9, 9);
    image.LoadLUT(regional.get());
    ASSERT_EQ(image.LUTs.size(), 2u);
    EXPECT_EQ(image.FindLUTAt(3, 4)->Red[0], 9);
    EXPECT_EQ(image.FindLUTAt(10, 10)->Red[0], 1);
    // Another whole-image table: every table before it goes.
    hasRegion = false;
    // A whole-image table removes every table before it, the regional one included.
    image.LoadLUT(whole.get());
  }
  EXPECT_EQ(image.LUTs.size(), 1u);
  // A null stream removes all tables.
  image.LoadLUT(nullptr);
  EXPECT_FALSE(image.HasLUT());
  EXPECT_EQ(image.FindLUTAt(0, 0), nullptr);
}

// A colour-table file is read from its first byte whatever the stream's position: 256 red, 256 green and
// 256 blue entries; the entries the file is too short for stay zero; bytes after the 768th are not read.
struct LutFileCase {
  // Size is the number of bytes in the colour-table file.
  const char* Name;
  int Size;
};

class LutFileTest : public ::testing::TestWithParam<LutFileCase> {};

TEST_P(LutFileTest, ReadsWholeChannelsFromTheStart) {
  const int size = GetParam().Size;
  TMemoryStream s;
  for (int i = 0; i < size; ++i) {
    const uint8_t v = static_cast<uint8_t>(i * 7 + 3);  // every entry of the three channels told apart
    s.Write(&v, 1);
  }
  auto a = MakeImageList({}, tsExplicitVRLittleEndian, Bytes(4));
  TDicomImage image(a.get());
  image.LoadLUT(&s);  // the stream stands at its end after the writes
  ASSERT_EQ(image.LUTs.size(), 1u);
  const TDicomImagePalette& p = *image.LUTs[0];
  const std::vector<uint8_t>* channels[] = {&p.Red, &p.Green, &p.Blue};
  for (int c = 0; c < 3; ++c) {
    ASSERT_EQ(channels[c]->size(), 256u);
    for (int i = 0; i < 256; ++i) {
      const int at = c * 256 + i;
      // Worked for 300 bytes: red is full, green gets 44 entries, and the rest are zero.
      const int expected = at < size ? static_cast<uint8_t>(at * 7 + 3) : 0;
      ASSERT_EQ((*channels[c])[static_cast<size_t>(i)], expected) << "channel " << c << ", entry " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(LoadLut, LutFileTest,
                         ::testing::Values(LutFileCase{"Whole", 768}, LutFileCase{"RedAndPartOfGreen", 300},
                                           LutFileCase{"RedOnly", 256}, LutFileCase{"Empty", 0},
                                           LutFileCase{"LongerThanTheTables", 1000}),
                         [](const auto& info) { return std::string(info.param.Name); });

// An image made from a null list has no frames and ignores the table.
TEST(LoadLut, ImageWithoutFramesIgnoresIt) {
  TDicomImage image(nullptr);
  auto s = LutStream(1, 2, 3);
  image.LoadLUT(s.get());
  EXPECT_FALSE(image.HasLUT());
}

// ---- Palette colour images ----

namespace {

// Descriptor values go into 0028,1101 + c in order; Data goes into 0028,1201 + c, or into
// 0028,1221 + c when Segmented, and is left out when empty.
struct Channel {
  std::vector<int> Descriptor;  // count, first mapped, bits
  Bytes Data;
  bool Segmented = false;
};

// A PALETTE COLOR image of one row with the given samples and the three channels' tables.
std::unique_ptr<TDicomAttributes> PaletteImage(int BitsAllocated, const Bytes& Samples, const Channel& Red,
                                               const Channel& Green, const Channel& Blue, int Columns,
                                               int PixelRepresentation = 0) {
  // One row of Columns samples, so sample i becomes pixel i.
  auto a = MakeImageList({.Rows = 1,
                          .Columns = Columns,
                          .BitsAllocated = BitsAllocated,
                          .Photometric = "PALETTE COLOR",
                          .PixelRepresentation = PixelRepresentation},
                         tsExplicitVRLittleEndian, Samples);
  const Channel* channels[] = {&Red, &Green, &Blue};
  for (uint16_t c = 0; c < 3; ++c) {
    TDicomAttribute* d = a->FindOrAdd(0x0028, static_cast<uint16_t>(0x1101 + c));
    for (size_t i = 0; i < channels[c]->Descriptor.size(); ++i)
      d->SetAsInteger(static_cast<int>(i), channels[c]->Descriptor[i]);
    if (!channels[c]->Data.empty())
      AddBinary(*a, 0x0028, static_cast<uint16_t>((channels[c]->Segmented ? 0x1221 : 0x1201) + c),
                channels[c]->Data);
  }
  return a;
}

// Words of a 16-bit table whose entry i is Values[i].
Bytes Table16(const std::vector<int>& Values) {
  return Words(Values);
}

// B, G, R bytes of the converted frame.
Bytes Converted(TDicomAttributes& a) {
  TDicomImage image(&a);
  EXPECT_TRUE(image.DecompressFrame(0));
  const TDicomImageData* f = image.GetFrame(0);
  EXPECT_TRUE(f->ColorConverted);
  EXPECT_EQ(f->ColorLayout, 2);
  EXPECT_EQ(f->MaxValue, 256);
  EXPECT_FALSE(image.HasLUT());
  EXPECT_TRUE(image.IsColorFrame(*f));
  return FrameBytes(f);
}

}  // namespace

// Worked for sample 1: red 0xFF00, green 0x0100 and blue 0x00FF give the high bytes FF, 01 and 00,
// written B, G, R as 00, 01, FF.
TEST(PaletteColour, SixteenBitEntriesGiveTheirHighByteAsBgr) {
  const Channel red{{4, 0, 16}, Table16({0, 0xFF00, 0x1234, 0x8000})};
  const Channel green{{4, 0, 16}, Table16({0, 0x0100, 0x5600, 0x4000})};
  const Channel blue{{4, 0, 16}, Table16({0, 0x00FF, 0x7800, 0x2000})};
  auto a = PaletteImage(8, Bytes{1, 2, 3}, red, green, blue, 3);
  EXPECT_EQ(Converted(*a), (Bytes{0x00, 0x01, 0xFF, 0x78, 0x56, 0x12, 0x20, 0x40, 0x80}));
}

TEST(PaletteColour, BigEndianFileGivesTheSameColours) {
  // The palette tables are OW: a big-endian file holds them byte-swapped, and the reader keeps OW values
  // little endian in memory, so the colours must not depend on the syntax the file was written in.
  const Channel red{{4, 0, 16}, Table16({0, 0xFF00, 0x1234, 0x8000})};
  const Channel green{{4, 0, 16}, Table16({0, 0x0100, 0x5600, 0x4000})};
  const Channel blue{{4, 0, 16}, Table16({0, 0x00FF, 0x7800, 0x2000})};
  const Channel segmented{{4, 0, 16}, Words({0, 2, 0x1000, 0x3000, 1, 2, 0xF000}), true};
  struct Case {
    const char* Name;
    Channel R, G, B;
  } cases[] = {{"tables", red, green, blue}, {"segmented", segmented, segmented, segmented}};
  // Each case is converted once from the list in memory, then saved in each syntax, loaded back
  // and converted again; the results must match.
  for (const Case& c : cases) {
    Bytes expected;
    {
      auto a = PaletteImage(8, Bytes{1, 2, 3}, c.R, c.G, c.B, 3);
      expected = Converted(*a);
    }
    for (int ts : {tsExplicitVRLittleEndian, tsExplicitVRBigEndian}) {
      TDicomDataset written(PaletteImage(8, Bytes{1, 2, 3}, c.R, c.G, c.B, 3));
      TMemoryStream m;
      written.SaveToStream(&m, true, ts);
      m.SetPosition(0);
      TDicomDataset back;
      ASSERT_TRUE(back.LoadFromStream(&m)) << c.Name;
      EXPECT_EQ(Converted(*back.GetAttributes()), expected) << c.Name << " in syntax " << ts;
    }
  }
}

// First mapped is 10 with three entries: 5 lies below and gives entry 0 (1), 10 gives entry 0, 12
// gives entry 2 (3), and 200 lies past the end and gives the last entry (3).
TEST(PaletteColour, IndicesAreBoundedByFirstMappedAndCount) {
  const Channel c{{3, 10, 16}, Table16({0x0100, 0x0200, 0x0300})};
  auto a = PaletteImage(8, Bytes{5, 10, 12, 200}, c, c, c, 4);
  EXPECT_EQ(Converted(*a), (Bytes{1, 1, 1, 1, 1, 1, 3, 3, 3, 3, 3, 3}));
}

// A count of 0 stands for 65536 entries, with entry i holding i; the 16-bit sample 0x1234 gives
// the high byte 0x12.
TEST(PaletteColour, CountZeroMeans65536Entries) {
  std::vector<int> values(65536);
  for (int i = 0; i < 65536; ++i) values[static_cast<size_t>(i)] = i;
  const Channel c{{0, 0, 16}, Table16(values)};
  auto a = PaletteImage(16, Words({0, 0x1234, 0xFFFF}), c, c, c, 3);
  EXPECT_EQ(Converted(*a), (Bytes{0, 0, 0, 0x12, 0x12, 0x12, 0xFF, 0xFF, 0xFF}));
}

// Green uses the word table: sample 1 gives 0x22, and sample 3, past its two entries, gives the
// last, also 0x22; red and blue use the packed bytes, 20 and 40.
TEST(PaletteColour, EightBitEntries) {
  // Packed bytes, and one entry per word with 8 bits: the value is the low byte.
  const Channel packed{{4, 0, 8}, Bytes{10, 20, 30, 40}};
  const Channel words{{2, 0, 8}, Table16({0x0011, 0x0022})};
  auto a = PaletteImage(8, Bytes{1, 3}, packed, words, packed, 2);
  EXPECT_EQ(Converted(*a), (Bytes{20, 0x22, 20, 40, 0x22, 40}));
}

// With signed pixels, the descriptor's 0xFFFE is read as -2, and samples -2, -1 and 0 give entries
// 0, 1 and 2; 5 is past the end and gives the last.
TEST(PaletteColour, SignedIndicesWithNegativeFirstMapped) {
  const Channel c{{3, 0xFFFE, 16}, Table16({0x0100, 0x0200, 0x0300})};  // first mapped -2
  auto a = PaletteImage(16, Words({0xFFFE, 0xFFFF, 0, 5}), c, c, c, 4, 1);
  EXPECT_EQ(Converted(*a), (Bytes{1, 1, 1, 2, 2, 2, 3, 3, 3, 3, 3, 3}));
}

// Entry i of the ramp is i * 0x100, so its high byte is i, and samples 0, 1, 128 and 255 come out
// unchanged.
TEST(PaletteColour, SegmentedTables) {
  // 256 entries: a linear ramp from 0 to 0xFF00 over entries 1..255 after a discrete 0.
  const std::vector<int> ramp{0, 1, 0, 1, 255, 0xFF00};
  const Channel c{{256, 0, 16}, Words(ramp), true};
  auto a = PaletteImage(8, Bytes{0, 1, 128, 255}, c, c, c, 4);
  EXPECT_EQ(Converted(*a), (Bytes{0, 0, 0, 1, 1, 1, 128, 128, 128, 255, 255, 255}));
}

TEST(PaletteColour, EightBitSegmentedTablesAreReadInBytes) {
  // Red a constant 200, green a ramp 0..255, blue a ramp down: 256 entries of 8 bits.
  const Channel red{{256, 0, 8}, Bytes{0, 1, 200, 1, 255, 200}, true};
  const Channel green{{256, 0, 8}, Bytes{0, 1, 0, 1, 255, 255}, true};
  const Channel blue{{256, 0, 8}, Bytes{0, 1, 255, 1, 255, 0}, true};
  auto a = PaletteImage(8, Bytes{0, 1, 128, 255}, red, green, blue, 4);
  // Sample 1 reads red 200, green 1 and blue 254, written B, G, R as 254, 1, 200.
  EXPECT_EQ(Converted(*a), (Bytes{255, 0, 200, 254, 1, 200, 127, 128, 200, 0, 255, 200}));
}

// The standard SPRING palette as pydicom ships it (8-bit segmented tables): red 255, green the index,
// blue 255 less the index, as pydicom reads it.
TEST(PaletteColour, StandardSpringPaletteOfPydicom) {
  // Skips unless the test corpus is available; a missing palette file fails the test instead of
  // skipping it when corpus::RequiredByCi is true.
  REQUIRE_CORPUS();
  const std::filesystem::path path = corpus::Root().parent_path() / "palettes" / "spring.dcm";
  if (!std::filesystem::exists(path)) {
    if (corpus::RequiredByCi()) FAIL() << path << " is missing";
    GTEST_SKIP() << path << " is missing";
  }
  TDicomDataset palette;
  palette.LoadFromFile(path.string());
  Bytes samples(256);
  for (int i = 0; i < 256; ++i) samples[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  auto a = PaletteImage(8, samples, Channel{}, Channel{}, Channel{}, 256);
  // The three descriptors and three segmented tables are copied from the palette file into an
  // image whose 256 samples run from 0 to 255, one of each index.
  for (uint16_t e : {0x1101, 0x1102, 0x1103, 0x1221, 0x1222, 0x1223}) {
    const TDicomAttribute* from = palette.GetAttributes()->Find(0x0028, e);
    ASSERT_NE(from, nullptr) << e;
    // Elements below 0x1200 are the three-value descriptors; the rest are binary tables, copied
    // byte for byte.
    if (e < 0x1200) {
      TDicomAttribute* to = a->FindOrAdd(0x0028, e);
      for (int i = 0; i < 3; ++i) to->SetAsInteger(i, from->GetAsInteger(i));
    } else {
      TOBStream* bytes = const_cast<TDicomAttribute*>(from)->GetStream(0);
      ASSERT_NE(bytes, nullptr);
      const auto* p = static_cast<const uint8_t*>(bytes->GetMemory());
      AddBinary(*a, 0x0028, e, Bytes(p, p + bytes->GetSize()));
    }
  }
  const Bytes bgr = Converted(*a);
  for (int i = 0; i < 256; ++i) {
    const size_t at = 3 * static_cast<size_t>(i);
    EXPECT_EQ((Bytes{bgr[at], bgr[at + 1], bgr[at + 2]}),
              (Bytes{static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i), 255}))
        << i;
  }
}

// With no table data, each sample is copied into all three channels.
TEST(PaletteColour, WithoutTableDataSamplesBecomeGray) {
  const Channel none{{4, 0, 16}, Bytes{}};
  auto a = PaletteImage(8, Bytes{7, 9}, none, none, none, 2);
  EXPECT_EQ(Converted(*a), (Bytes{7, 7, 7, 9, 9, 9}));
}

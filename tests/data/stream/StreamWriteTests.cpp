// Writing elements: header forms, padding, patched lengths, pixel data in every form, and exact
// write-then-read round trips for every VR in every native transfer syntax.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "DCM_Attributes.h"
#include "DCM_Dataset.h"
#include "DCM_Stream.h"
#include "DCM_UID.h"
#include "StreamTestSupport.h"

namespace {

using Buffer = std::vector<uint8_t>;

// Writes the whole list into a fresh memory stream and returns every byte from position 0. Frame
// -1 writes all frames, as the multi-frame test shows, and a frame index writes only that frame.
// The fifth argument is false here, while the KeepStream test passes true to make frames refer to
// the target stream.
Buffer Write(TDicomAttributes& List, int TransferSyntax, int Frame = -1) {
  TMemoryStream m;
  WriteData(List, &m, TransferSyntax, 100, false, Frame);
  return fixture::StreamBytes(m);
}

// The bytes of the characters only, with no terminating zero, so Text("PN") is two bytes.
Buffer Text(std::string_view S) {
  return Buffer(S.begin(), S.end());
}

// Joins the parts in order; brace lists such as {4, 0} become Buffers, which keeps the expected
// bytes readable field by field.
Buffer Concat(std::initializer_list<Buffer> Parts) {
  Buffer out;
  for (const Buffer& p : Parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Copies the bytes into a memory stream and parses them into a new list with the given transfer
// syntax; the caller owns the returned list.
std::unique_ptr<TDicomAttributes> ReadBack(const Buffer& Bytes, int TransferSyntax) {
  TMemoryStream m;
  m.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
  auto list = std::make_unique<TDicomAttributes>();
  ReadData(*list, 0, &m, TransferSyntax);
  return list;
}

// FindOrAdd returns the existing attribute for a known tag, so a second call on the same tag adds
// a second binary value rather than replacing the first. Each value is a copy of Bytes.
TDicomAttribute* AddRaw(TDicomAttributes& List, uint16_t G, uint16_t E, const Buffer& Bytes) {
  TDicomAttribute* a = List.FindOrAdd(G, E);
  a->AddValue(
      std::unique_ptr<TOBStream>(TOBStream::CreateCopy(Bytes.data(), static_cast<int64_t>(Bytes.size()))));
  return a;
}

// Appends one frame to (7FE0,0010), marked with the transfer syntax its bytes are already in. The
// bytes are copied into an owned array, so the Buffer may go away afterwards.
TDicomAttribute* AddFrame(TDicomAttributes& List, int TransferSyntax, const Buffer& Bytes) {
  TDicomAttribute* a = List.FindOrAdd(0x7FE0, 0x0010);
  auto data = std::make_unique<uint8_t[]>(Bytes.size());
  std::memcpy(data.get(), Bytes.data(), Bytes.size());
  a->AddValue(
      std::make_unique<TDicomImageData>(TransferSyntax, std::move(data), static_cast<int64_t>(Bytes.size())));
  return a;
}

// ---- Headers and padding ----

struct THeaderCase {
  // Used as the test name by the generator below, so it must be a valid and unique test name.
  const char* Name;
  int TransferSyntax;
  // Fills an empty list with the elements of the case.
  std::function<void(TDicomAttributes&)> Build;
  // Every byte the list must produce, header included.
  Buffer Expected;
};

class WriteElements : public testing::TestWithParam<THeaderCase> {};

// Write is called twice, once for the data and once for the size, so writing must not change the
// list in a way that alters the output. The second check ties the length computation to what the
// writer really emits.
TEST_P(WriteElements, GiveTheseBytes) {
  const THeaderCase& c = GetParam();
  TDicomAttributes list;
  c.Build(list);
  EXPECT_EQ(fixture::Hex(Write(list, c.TransferSyntax).data(), Write(list, c.TransferSyntax).size()),
            fixture::Hex(c.Expected.data(), c.Expected.size()));
  // The computed lengths agree with what is written.
  EXPECT_EQ(GetItemLength(list, c.TransferSyntax), static_cast<int64_t>(c.Expected.size()));
}

// Passes the value on as a float, so the FL case below is fed a float while the big-endian case is
// fed the double 1.5.
float F(float V) {
  return V;
}

// Each case gives the exact bytes of one element; the explicit cases show the short form (2-byte
// length) and the long form (2 zero bytes, then a 4-byte length).
INSTANTIATE_TEST_SUITE_P(Cases, WriteElements,
                         testing::Values(
                             THeaderCase{"ExplicitShortForm", tsExplicitVRLittleEndian,
                                         [](TDicomAttributes& l) { l.SetString(0x0010, 0x0010, "AB^C"); },
                                         Concat({{0x10, 0, 0x10, 0}, Text("PN"), {4, 0}, Text("AB^C")})},
                             THeaderCase{"BigEndianShortForm", tsExplicitVRBigEndian,
                                         [](TDicomAttributes& l) { l.SetString(0x0010, 0x0010, "AB^C"); },
                                         Concat({{0, 0x10, 0, 0x10}, Text("PN"), {0, 4}, Text("AB^C")})},
                             THeaderCase{"Implicit", tsImplicitVRLittleEndian,
                                         [](TDicomAttributes& l) { l.SetString(0x0010, 0x0010, "AB^C"); },
                                         Concat({{0x10, 0, 0x10, 0, 4, 0, 0, 0}, Text("AB^C")})},
                             THeaderCase{"UiPadsWithZero", tsExplicitVRLittleEndian,
                                         [](TDicomAttributes& l) { l.SetString(0x0008, 0x0018, "1.2.3"); },
                                         Concat({{8, 0, 0x18, 0}, Text("UI"), {6, 0}, Text("1.2.3"), {0}})},
                             THeaderCase{"LoPadsWithSpace", tsExplicitVRLittleEndian,
                                         [](TDicomAttributes& l) { l.SetString(0x0008, 0x0070, "ABC"); },
                                         Concat({{8, 0, 0x70, 0}, Text("LO"), {4, 0}, Text("ABC ")})},
                             THeaderCase{
                                 "TimeWithMilliseconds", tsExplicitVRLittleEndian,
                                 [](TDicomAttributes& l) {
                                   // 10:15:30.250 is written as "101530.250000", 13 characters,
                                   // padded with a space to an even 14.
                                   l.FindOrAdd(0x0008, 0x0030)->SetAsDateTime(0, EncodeTime(10, 15, 30, 250));
                                 },
                                 Concat({{8, 0, 0x30, 0}, Text("TM"), {14, 0}, Text("101530.250000 ")})},
                             THeaderCase{
                                 "DatesJoinWithBackslash", tsExplicitVRLittleEndian,
                                 [](TDicomAttributes& l) {
                                   // Two values of one date element are joined by a backslash: 8 +
                                   // 1 + 8 = 17 characters, padded with a space to 18.
                                   TDicomAttribute* a = l.FindOrAdd(0x0008, 0x0020);
                                   a->SetAsDateTime(0, EncodeDate(2024, 1, 1));
                                   a->SetAsDateTime(1, EncodeDate(2024, 1, 31));
                                 },
                                 Concat({{8, 0, 0x20, 0}, Text("DA"), {18, 0}, Text("20240101\\20240131 ")})},
                             THeaderCase{"UsBigEndian", tsExplicitVRBigEndian,
                                         [](TDicomAttributes& l) { l.SetInteger(0x0028, 0x0010, 512); },
                                         Concat({{0, 0x28, 0, 0x10}, Text("US"), {0, 2, 2, 0}})},
                             THeaderCase{
                                 "FlBigEndianIsSwapped", tsExplicitVRBigEndian,
                                 [](TDicomAttributes& l) { l.FindOrAdd(0x0008, 0x9459)->SetAsFloat(0, 1.5); },
                                 Concat({{0, 0x08, 0x94, 0x59}, Text("FL"), {0, 4, 0x3F, 0xC0, 0, 0}})},
                             THeaderCase{"FlLittleEndian", tsExplicitVRLittleEndian,
                                         [](TDicomAttributes& l) {
                                           // 1.5 as an IEEE single is 0x3FC00000, written 00 00 C0
                                           // 3F in little endian and 3F C0 00 00 in big endian.
                                           l.FindOrAdd(0x0008, 0x9459)->SetAsFloat(0, F(1.5f));
                                         },
                                         Concat({{8, 0, 0x59, 0x94}, Text("FL"), {4, 0, 0, 0, 0xC0, 0x3F}})},
                             THeaderCase{"OwBigEndianIsSwapped", tsExplicitVRBigEndian,
                                         [](TDicomAttributes& l) {
                                           // The stored bytes are the little-endian words 0x1234
                                           // and 0xABCD; big endian writes each word high byte
                                           // first, giving 12 34 AB CD.
                                           AddRaw(l, 0x0028, 0x1201, {0x34, 0x12, 0xCD, 0xAB});
                                         },
                                         Concat({{0, 0x28, 0x12, 0x01},
                                                 Text("OW"),
                                                 {0, 0, 0, 0, 0, 4, 0x12, 0x34, 0xAB, 0xCD}})},
                             THeaderCase{"ObLongFormPadsWithZero", tsExplicitVRLittleEndian,
                                         [](TDicomAttributes& l) {
                                           // Three bytes are padded with one zero to an even 4,
                                           // and the length field says 4.
                                           AddRaw(l, 0x0042, 0x0011, {1, 2, 3});
                                         },
                                         Concat({{0x42, 0, 0x11, 0},
                                                 Text("OB"),
                                                 {0, 0, 4, 0, 0, 0, 1, 2, 3, 0}})},
                             THeaderCase{"UnknownIsWrittenAsUN", tsExplicitVRLittleEndian,
                                         [](TDicomAttributes& l) {
                                           // A private tag the dictionary does not know is written
                                           // as UN in the long form, with its bytes unchanged.
                                           AddRaw(l, 0x0009, 0x1001, {1, 2});
                                         },
                                         Concat({{9, 0, 1, 0x10}, Text("UN"), {0, 0, 2, 0, 0, 0, 1, 2}})},
                             THeaderCase{"SignedUsOrSsIsWrittenAsSS", tsExplicitVRLittleEndian,
                                         [](TDicomAttributes& l) { l.SetInteger(0x0028, 0x0106, -2); },
                                         Concat({{0x28, 0, 6, 1}, Text("SS"), {2, 0, 0xFE, 0xFF}})},
                             THeaderCase{"EmptySequenceHasLengthZero", tsExplicitVRLittleEndian,
                                         [](TDicomAttributes& l) { l.FindOrAdd(0x0008, 0x1140); },
                                         Concat({{8, 0, 0x40, 0x11}, Text("SQ"), {0, 0, 0, 0, 0, 0}})},
                             THeaderCase{"EmptySequenceInsideAnItem", tsExplicitVRLittleEndian,
                                         [](TDicomAttributes& l) {
                                           // The item holds only an empty sequence: its 12-byte
                                           // header (tag, VR, 2 zero bytes, length 0) makes the
                                           // item length 12, and the outer sequence length is 8
                                           // for the item header plus 12, which is 20.
                                           auto item = std::make_unique<TDicomAttributes>();
                                           item->FindOrAdd(0x0008, 0x1140);
                                           l.FindOrAdd(0x0040, 0xA730)->AddValue(std::move(item));
                                         },
                                         Concat({{0x40, 0, 0x30, 0xA7},
                                                 Text("SQ"),
                                                 {0, 0, 20, 0, 0, 0},
                                                 {0xFE, 0xFF, 0, 0xE0, 12, 0, 0, 0},
                                                 {8, 0, 0x40, 0x11},
                                                 Text("SQ"),
                                                 {0, 0, 0, 0, 0, 0}})},
                             THeaderCase{"EmptyTextHasLengthZero", tsExplicitVRLittleEndian,
                                         [](TDicomAttributes& l) { l.FindOrAdd(0x0008, 0x0070); },
                                         Concat({{8, 0, 0x70, 0}, Text("LO"), {0, 0}})}),
                         [](const testing::TestParamInfo<THeaderCase>& info) { return info.param.Name; });

// 70000 characters do not fit the 16-bit length of the LO short form (at most 65535), so the
// element goes as UN with a 4-byte length: 70000 is 0x00011170, bytes 70 11 01 00. The header is
// 12 bytes, and the value is even, so nothing is padded.
TEST(WriteElementsLong, TextTooLongForAShortLengthTravelsAsUN) {
  TDicomAttributes list;
  list.SetString(0x0008, 0x0070, std::string(70000, 'A'));
  const Buffer bytes = Write(list, tsExplicitVRLittleEndian);
  ASSERT_EQ(bytes.size(), 12u + 70000u);
  EXPECT_EQ(Buffer(bytes.begin() + 4, bytes.begin() + 12), Concat({Text("UN"), {0, 0, 0x70, 0x11, 1, 0}}));
  EXPECT_EQ(GetItemLength(list, tsExplicitVRLittleEndian), 12 + 70000);
  auto back = ReadBack(bytes, tsExplicitVRLittleEndian);
  EXPECT_EQ(back->GetString(0x0008, 0x0070).size(), 70000u);
}

// (0008,0305) is a sequence in the dictionary; read as "AT" with 10 bytes its value was kept as bytes.
// Written as UN, a reader would take those bytes for items and fail the whole file.
TEST(WriteElementsLong, BytesKeptOnASequenceTagTravelAsOB) {
  TDicomAttributes list;
  TDicomAttribute* a = AddRaw(list, 0x0008, 0x0305, Text("ISO_IR 100"));
  // With the VR set to unknown and the kind to binary, the attribute looks like bytes kept from a
  // sequence tag; the expected output shows OB with a length of 10, and reading it back gives one
  // 10-byte stream.
  a->SetVR(vrUNKNOWN);
  a->SetValueKind(vkBinary);
  const Buffer bytes = Write(list, tsExplicitVRLittleEndian);
  EXPECT_EQ(bytes, Concat({{8, 0, 5, 3}, Text("OB"), {0, 0, 10, 0, 0, 0}, Text("ISO_IR 100")}));
  auto back = ReadBack(bytes, tsExplicitVRLittleEndian);
  ASSERT_NE(back->Find(0x0008, 0x0305), nullptr);
  ASSERT_NE(back->Find(0x0008, 0x0305)->GetStream(0), nullptr);
  EXPECT_EQ(back->Find(0x0008, 0x0305)->GetStream(0)->GetSize(), 10);
}

TEST(WriteData, WrongGroupLengthIsCorrected) {
  TDicomAttributes list;
  list.SetInteger(0x0008, 0x0000, 999);
  list.SetString(0x0008, 0x0060, "MR");
  list.SetString(0x0010, 0x0010, "AB^C");
  // The stored 999 is replaced by the computed length of group 0008: (0008,0060) is an 8-byte
  // header plus "MR", 10 bytes, and the element of group 0010 is not counted.
  const Buffer bytes = Write(list, tsExplicitVRLittleEndian);
  // (0008,0000) UL: the 10 bytes of (0008,0060), not the element of group 0010.
  EXPECT_EQ(Buffer(bytes.begin(), bytes.begin() + 12),
            Concat({{8, 0, 0, 0}, Text("UL"), {4, 0, 10, 0, 0, 0}}));
}

// Group 0008 counts an 8-byte header plus "MR", 10; group 0010 counts 8 plus "AB^C", 12. The group
// length element itself is not counted. In implicit VR the header is also 8 bytes (tag and a
// 4-byte length), so group 0008 stays at 10.
TEST(WriteData, UpdateGroupLengthsCountsEachGroup) {
  TDicomAttributes list;
  list.SetString(0x0008, 0x0060, "MR");
  list.SetString(0x0010, 0x0010, "AB^C");
  UpdateGroupLengths(list, tsExplicitVRLittleEndian);
  EXPECT_EQ(list.GetInteger(0x0008, 0x0000), 10);
  EXPECT_EQ(list.GetInteger(0x0010, 0x0000), 12);
  UpdateGroupLengths(list, tsImplicitVRLittleEndian);
  EXPECT_EQ(list.GetInteger(0x0008, 0x0000), 10);
}

TEST(WriteData, ElementLengthIsCorrectedToTheBytesTheWriterProduced) {
  // A binary writer that writes more than the stored bytes (as an encoder may).
  TWriteBinaryValueHandler previous =
      SetWriteBinaryValueHandler([](TDicomAttribute&, TDicomStream& S, int, bool WithLength) {
        // With WithLength the handler writes the length field itself, here 6, though only 2 bytes
        // are stored.
        if (WithLength) S.WriteCardinal(6);
        S.WriteString("ABCDEF");
        return 6;
      });
  TDicomAttributes list;
  AddRaw(list, 0x0042, 0x0011, {1, 2});
  list.SetString(0x0042, 0x0010, "T ");
  const Buffer bytes = Write(list, tsExplicitVRLittleEndian);
  // The previous handler is put back so later tests write binary values the normal way.
  SetWriteBinaryValueHandler(previous);
  auto back = ReadBack(bytes, tsExplicitVRLittleEndian);
  TOBStream* s = back->Find(0x0042, 0x0011)->GetStream(0);
  EXPECT_EQ(std::string(static_cast<const char*>(s->GetMemory()), static_cast<size_t>(s->GetSize())),
            "ABCDEF");
  // "T" is read from the element after the binary one, so the reader stayed aligned and the
  // element length matched the 6 bytes the handler wrote. The trailing space of "T " does not come
  // back.
  EXPECT_EQ(back->GetString(0x0042, 0x0010), "T");
}

// Item content: the UI "1.2.3" padded to 6 with an 8-byte header is 14 bytes, and the nested empty
// sequence is 12, so 26 in all. The sequence value is 8 + 26 = 34, and the whole output is 12 + 34
// = 46 bytes.
TEST(WriteData, ItemLengthsMatchTheBytesWritten) {
  TDicomAttributes list;
  auto item = std::make_unique<TDicomAttributes>();
  item->SetString(0x0008, 0x1150, "1.2.3");
  item->FindOrAdd(0x0008, 0x1140);  // empty, nested
  list.FindOrAdd(0x0008, 0x1250)->AddValue(std::move(item));
  const Buffer bytes = Write(list, tsExplicitVRLittleEndian);
  TDicomAttribute* seq = list.Find(0x0008, 0x1250);
  EXPECT_EQ(GetValueLength(*seq, tsExplicitVRLittleEndian), static_cast<int64_t>(bytes.size()) - 12);
  // Offset 8 is the low byte of the sequence's 4-byte length (tag 4, VR 2, zeros 2); 34 fits in
  // that byte.
  EXPECT_EQ(bytes[8], bytes.size() - 12);   // the sequence's length field
  // The item header starts at 12, and its length follows the 4-byte item tag at offset 16: 26,
  // which is 46 - 20.
  EXPECT_EQ(bytes[16], bytes.size() - 20);  // the item's length field
  auto back = ReadBack(bytes, tsExplicitVRLittleEndian);
  EXPECT_EQ(fixture::Describe(*back), fixture::Describe(list));
}

// ---- Round trips for every VR ----

void AddEveryVR(TDicomAttributes& L) {
  L.SetString(0x0008, 0x0054, "AE_TITLE");
  L.SetString(0x0010, 0x1010, "045Y");
  // AT values are given as integers holding group and element, two tags in one attribute.
  TDicomAttribute* at = L.FindOrAdd(0x0028, 0x0009);
  at->SetAsInteger(0, 0x00181063);
  at->SetAsInteger(1, 0x00200013);
  L.FindOrAdd(0x0008, 0x0008)->SetAsString(0, "ORIGINAL");
  L.FindOrAdd(0x0008, 0x0008)->SetAsString(1, "PRIMARY");
  TDicomAttribute* da = L.FindOrAdd(0x0008, 0x0020);
  da->SetAsDateTime(0, EncodeDate(2024, 1, 31));
  da->SetAsDateTime(1, EncodeDate(1999, 12, 1));
  TDicomAttribute* ds = L.FindOrAdd(0x0028, 0x0030);
  ds->SetAsFloat(0, 0.5);
  ds->SetAsFloat(1, -1234.125);
  // Date plus time in one value, for a DT element.
  L.FindOrAdd(0x0008, 0x002A)->SetAsDateTime(0, EncodeDate(2024, 1, 31) + EncodeTime(10, 15, 30, 250));
  TDicomAttribute* fd = L.FindOrAdd(0x0008, 0x1163);
  fd->SetAsFloat(0, 0.1);
  // -1e300 is far beyond float range, so this value survives only if it travels as a double.
  fd->SetAsFloat(1, -1e300);
  L.FindOrAdd(0x0008, 0x9459)->SetAsFloat(0, 29.97);
  L.SetInteger(0x0020, 0x0013, -42);
  L.SetString(0x0008, 0x0070, "Maker");
  L.SetString(0x0020, 0x4000, "Line one\r\nline two");
  AddRaw(L, 0x0042, 0x0011, {1, 2, 3, 4, 5});
  AddRaw(L, 0x0028, 0x1201, {0x34, 0x12, 0xCD, 0xAB});
  L.SetString(0x0010, 0x0010, "Doe^John");
  L.SetString(0x0008, 0x1010, "ST1");
  L.FindOrAdd(0x0018, 0x6020)->SetAsInteger(0, -70000);
  auto item = std::make_unique<TDicomAttributes>();
  item->SetString(0x0008, 0x1150, "1.2.840.10008.5.1.4.1.1.2");
  item->SetString(0x0008, 0x1155, "1.2.3.4.5");
  L.FindOrAdd(0x0008, 0x1140)->AddValue(std::move(item));
  L.FindOrAdd(0x0008, 0x1250);  // an empty sequence
  L.FindOrAdd(0x0018, 0x9219)->SetAsInteger(0, -300);
  L.SetString(0x0008, 0x0081, "Street 1");
  L.FindOrAdd(0x0008, 0x0030)->SetAsDateTime(0, EncodeTime(23, 59, 59, 999));
  L.SetString(0x0008, 0x0018, "1.2.3");
  // The cast keeps the 32 bits of 4000000000, so the value reads as negative in an int; the round
  // trip must still give the same bytes.
  L.FindOrAdd(0x0018, 0x6016)->SetAsInteger(0, static_cast<int>(4000000000u));
  L.SetInteger(0x0028, 0x0010, 65535);
  L.SetString(0x0040, 0xA160, "Unlimited text");
  L.SetInteger(0x0028, 0x0103, 1);
  // The sign of this element depends on the pixel representation set just above, which is 1, so -2
  // is written as SS.
  L.SetInteger(0x0028, 0x0106, -2);         // US or SS, signed by the pixel representation
  AddRaw(L, 0x0009, 0x1001, {9, 8, 7, 6});  // a private tag nobody knows
  // 16 bits allocated makes the big-endian writer swap the frame below in 2-byte samples.
  L.SetInteger(0x0028, 0x0100, 16);
  // A 4-byte frame in little endian: two 16-bit samples, 0x0201 and 0x0403.
  AddFrame(L, tsExplicitVRLittleEndian, {1, 2, 3, 4});
}

class RoundTrip : public testing::TestWithParam<int> {};

// Writes the full list in each native syntax, reads it back, compares the Describe lines, and
// checks that writing the read list gives the same bytes again.
TEST_P(RoundTrip, EveryVRComesBackExactly) {
  const int ts = GetParam();
  TDicomAttributes list;
  AddEveryVR(list);
  const Buffer first = Write(list, ts);
  auto back = ReadBack(first, ts);
  std::vector<std::string> before = fixture::Describe(list);
  std::vector<std::string> after = fixture::Describe(*back);
  // In big endian the frame read back keeps that syntax and holds each 16-bit sample high byte
  // first, 01 02 03 04 becoming 02 01 04 03; Describe swaps such frames back, so the lines still
  // match.
  if (ts == tsExplicitVRBigEndian) {
    // The little-endian frame was swapped on the way: compare its samples.
    TDicomImageData* f = back->Find(0x7FE0, 0x0010)->GetFrame(0);
    EXPECT_EQ(f->TransferSyntax, tsExplicitVRBigEndian);
    EXPECT_EQ(fixture::Hex(f->GetData(), 4), "02010403");
  }
  EXPECT_EQ(before, after);
  // And writing what was read gives the same bytes.
  EXPECT_EQ(Write(*back, ts), first);
}

INSTANTIATE_TEST_SUITE_P(NativeSyntaxes, RoundTrip,
                         testing::Values(tsImplicitVRLittleEndian, tsExplicitVRLittleEndian,
                                         tsExplicitVRBigEndian),
                         [](const testing::TestParamInfo<int>& info) {
                           // Each test is named after the abbreviation the UID table gives for the
                           // syntax code.
                           return std::string(DicomUIDTable().FindByCode(info.param).Abbreviation);
                         });

// ---- Pixel data ----

TDicomAttributes& ImageList(TDicomAttributes& L, int Frames, int Bits = 8) {
  // The number of frames is stored as text, then one sample per pixel, 2 rows, 2 columns and the
  // bits allocated.
  L.SetString(0x0028, 0x0008, std::to_string(Frames));
  L.SetInteger(0x0028, 0x0002, 1);
  L.SetInteger(0x0028, 0x0010, 2);
  L.SetInteger(0x0028, 0x0011, 2);
  L.SetInteger(0x0028, 0x0100, Bits);
  return L;
}

TEST(WritePixelData, EncapsulatedFramesGetAnOffsetTable) {
  TDicomAttributes list;
  ImageList(list, 2);
  AddFrame(list, tsJpegBaseline, {0xFF, 0xD8, 0xFF, 1, 5});
  AddFrame(list, tsJpegBaseline, {0xFF, 0xD8, 0xFF, 2});
  const Buffer bytes = Write(list, tsJpegBaseline);
  // The pixel element: OB, undefined length, an offset table of two entries (0 and 8 + 6).
  const Buffer tail(bytes.end() - (12 + 16 + 8 + 6 + 8 + 4 + 8), bytes.end());
  // 62 bytes: 12 for the OB header with undefined length, 16 for the offset table item holding 0
  // and 14, 8 + 6 for the first frame (5 bytes padded to 6), 8 + 4 for the second, and 8 for the
  // sequence delimiter. The second offset is 8 for the first item header plus its 6 bytes.
  EXPECT_EQ(tail, Concat({{0xE0, 0x7F, 0x10, 0},
                          Text("OB"),
                          {0, 0, 0xFF, 0xFF, 0xFF, 0xFF},
                          {0xFE, 0xFF, 0, 0xE0, 8, 0, 0, 0, 0, 0, 0, 0, 14, 0, 0, 0},
                          {0xFE, 0xFF, 0, 0xE0, 6, 0, 0, 0, 0xFF, 0xD8, 0xFF, 1, 5, 0},
                          {0xFE, 0xFF, 0, 0xE0, 4, 0, 0, 0, 0xFF, 0xD8, 0xFF, 2},
                          {0xFE, 0xFF, 0xDD, 0xE0, 0, 0, 0, 0}}));
  auto back = ReadBack(bytes, tsJpegBaseline);
  TDicomAttribute* p = back->Find(0x7FE0, 0x0010);
  ASSERT_EQ(p->GetCount(), 2);
  // The first frame comes back with its pad byte, 6 bytes.
  EXPECT_EQ(fixture::Hex(p->GetFrame(0)->GetData(), 6), "FFD8FF010500");
}

TEST(WritePixelData, NativeMultiFrameWritesEveryFrameOrTheChosenOne) {
  TDicomAttributes list;
  ImageList(list, 3);
  for (uint8_t i = 0; i < 3; ++i) AddFrame(list, tsExplicitVRLittleEndian, {i, i, i, i});
  auto all = ReadBack(Write(list, tsExplicitVRLittleEndian), tsExplicitVRLittleEndian);
  TDicomAttribute* p = all->Find(0x7FE0, 0x0010);
  ASSERT_EQ(p->GetCount(), 3);
  EXPECT_EQ(fixture::Hex(p->GetFrame(2)->GetData(), 4), "02020202");
  // Only frame 1 is written: its four 01 bytes end the output, preceded by the low byte of its
  // 4-byte length.
  const Buffer one = Write(list, tsExplicitVRLittleEndian, 1);
  EXPECT_EQ(fixture::Hex(one.data() + one.size() - 4, 4), "01010101");
  EXPECT_EQ(one[one.size() - 8], 4);  // its length
  try {
    // Frames are numbered from 0, so 3 is past the last of three and the write throws.
    Write(list, tsExplicitVRLittleEndian, 3);
    FAIL();
  } catch (Exception& e) {
    EXPECT_EQ(e.Message, "Frame 3 is not in the pixel data (3 frames)");
  }
}

// With 16 bits each byte pair is reversed in the output, while the frame in the list keeps its
// little-endian bytes.
TEST(WritePixelData, BigEndianSamplesAreSwappedOnTheWayOnly) {
  TDicomAttributes list;
  ImageList(list, 1, 16);
  AddFrame(list, tsExplicitVRLittleEndian, {1, 2, 3, 4, 5, 6, 7, 8});
  const Buffer bytes = Write(list, tsExplicitVRBigEndian);
  EXPECT_EQ(fixture::Hex(bytes.data() + bytes.size() - 8, 8), "0201040306050807");
  EXPECT_EQ(fixture::Hex(list.Find(0x7FE0, 0x0010)->GetFrame(0)->GetData(), 8), "0102030405060708");
}

TEST(WritePixelData, BigEndianPixelDataIsWordsAbove8BitsAndBytesOtherwise) {
  struct TCase {
    int Bits;
    const char* Letters;
    const char* Bytes;
  };
  for (const TCase& c :
       {TCase{8, "OB", "01020304"}, TCase{16, "OW", "02010403"}, TCase{32, "OW", "04030201"}}) {
    TDicomAttributes list;
    ImageList(list, 1, c.Bits);
    list.SetInteger(0x0028, 0x0010, 1);
    list.SetInteger(0x0028, 0x0011, 1);
    AddFrame(list, tsExplicitVRLittleEndian, {1, 2, 3, 4});
    const Buffer bytes = Write(list, tsExplicitVRBigEndian);
    // The pixel element is a 12-byte header plus 4 bytes, so its VR letters sit 12 to 10 bytes
    // before the end.
    EXPECT_EQ(std::string(bytes.end() - 12, bytes.end() - 10), c.Letters) << c.Bits;
    EXPECT_EQ(fixture::Hex(bytes.data() + bytes.size() - 4, 4), c.Bytes) << c.Bits;
    // Read back and written little endian again: the bytes come back as they were.
    auto back = ReadBack(bytes, tsExplicitVRBigEndian);
    // Reading back and writing little endian undoes the swap for each width, giving 01 02 03 04
    // again.
    const Buffer again = Write(*back, tsExplicitVRLittleEndian);
    EXPECT_EQ(fixture::Hex(again.data() + again.size() - 4, 4), "01020304") << c.Bits;
  }
}

TEST(WritePixelData, NativeSamplesAbove8BitsAreWrittenAsOWWhateverTheyWereReadAs) {
  // Pixel data read as OB (encapsulated, then decoded) and written native little endian.
  for (const int bits : {8, 16}) {
    TDicomAttributes list;
    ImageList(list, 1, bits);
    list.SetInteger(0x0028, 0x0010, 1);
    // Both images have 4 bytes: 4 columns of 8 bits or 2 columns of 16 bits, in one row.
    list.SetInteger(0x0028, 0x0011, bits == 8 ? 4 : 2);
    AddFrame(list, tsExplicitVRLittleEndian, {1, 2, 3, 4});
    // Setting OB on purpose shows that the letters written follow the bits allocated, not the
    // stored VR.
    list.Find(0x7FE0, 0x0010)->SetVR(vrOB);
    const Buffer bytes = Write(list, tsExplicitVRLittleEndian);
    EXPECT_EQ(std::string(bytes.end() - 12, bytes.end() - 10), bits == 8 ? "OB" : "OW") << bits;
  }
}

TEST(WritePixelData, CompressedFramesNeedTheEncoderForANativeSyntax) {
  TDicomAttributes one;
  AddFrame(one, tsJpegBaseline, {0xFF, 0xD8, 0xFF, 1});
  try {
    // A JPEG frame cannot be written in a native syntax without a handler that makes it raw; a
    // single frame gives the message about the pixel encoder.
    Write(one, tsExplicitVRLittleEndian);
    FAIL();
  } catch (Exception& e) {
    EXPECT_NE(e.Message.find("needs the pixel encoder"), std::string::npos) << e.Message;
  }
  TDicomAttributes many;
  ImageList(many, 2);
  AddFrame(many, tsJpegBaseline, {0xFF, 0xD8, 0xFF, 1});
  AddFrame(many, tsJpegBaseline, {0xFF, 0xD8, 0xFF, 2});
  try {
    // With several frames the error names the first frame that could not be made raw.
    Write(many, tsExplicitVRLittleEndian);
    FAIL();
  } catch (Exception& e) {
    EXPECT_NE(e.Message.find("Frame 0 of the pixel data cannot be made raw"), std::string::npos) << e.Message;
  }
  // Baseline and extended JPEG frames travel unchanged between the two syntaxes.
  EXPECT_NO_THROW(Write(one, tsJpegExtended_2_4));
}

TEST(WritePixelData, MakeFrameRawHandlerIsAskedForEveryFrame) {
  TDicomAttributes list;
  ImageList(list, 2);
  AddFrame(list, tsJpegBaseline, {0xFF, 0xD8, 0xFF, 1});
  AddFrame(list, tsJpegBaseline, {0xFF, 0xD8, 0xFF, 2});
  std::vector<int> asked;
  // The handler replaces each frame with 4 raw bytes of value Index + 1, marks it decoded and
  // returns true; the list of indexes shows it is called once per frame, in order.
  TMakeFrameRawHandler previous = SetMakeFrameRawHandler([&](TDicomAttribute& P, int Index) {
    asked.push_back(Index);
    TDicomImageData* f = P.GetFrame(Index);
    auto raw = std::make_unique<uint8_t[]>(4);
    std::memset(raw.get(), Index + 1, 4);
    f->SetData(std::move(raw), 4);
    f->Decoded = true;
    return true;
  });
  const Buffer bytes = Write(list, tsExplicitVRLittleEndian);
  // Restored so later tests meet the previous handler.
  SetMakeFrameRawHandler(previous);
  EXPECT_EQ(asked, (std::vector<int>{0, 1}));
  // The last 12 bytes are the 4-byte length 8 (two frames of 4) and then the bytes of frames 0 and
  // 1.
  EXPECT_EQ(fixture::Hex(bytes.data() + bytes.size() - 12, 12),
            "0800000001010101"
            "02020202");
}

TEST(WritePixelData, KeepStreamPointsWrittenFramesIntoTheTarget) {
  TDicomAttributes list;
  ImageList(list, 1, 16);
  AddFrame(list, tsExplicitVRLittleEndian, {1, 2, 3, 4});
  TMemoryStream target;
  // With the fifth argument true, each written frame is set to refer to its bytes in the target.
  WriteData(list, &target, tsExplicitVRBigEndian, 100, true, -1);
  TDicomImageData* f = list.Find(0x7FE0, 0x0010)->GetFrame(0);
  EXPECT_EQ(f->Stream, &target);
  // The frame's bytes are the last 4 of the target, so its position is the size minus 4.
  EXPECT_EQ(f->Position, target.GetSize() - 4);
  EXPECT_EQ(f->TransferSyntax, tsExplicitVRBigEndian);
  // The bytes changed on the way: the frame reads its new form from the target.
  EXPECT_TRUE(f->Deferred);
  EXPECT_EQ(fixture::Hex(f->GetData(), 4), "02010403");
}

// Two binary values on one element are written as OB with undefined length and one item per value,
// with no offset table: 2 bytes, then "abc" padded with a zero to 4, then the sequence delimiter.
// Reading back gives the two values again.
TEST(WritePixelData, SeveralRawValuesBecomeItemsOfAnOBValue) {
  TDicomAttributes list;
  TDicomAttribute* a = AddRaw(list, 0x0042, 0x0011, {1, 2});
  a->AddValue(std::unique_ptr<TOBStream>(TOBStream::CreateCopy("abc", 3)));
  const Buffer bytes = Write(list, tsExplicitVRLittleEndian);
  EXPECT_EQ(bytes, Concat({{0x42, 0, 0x11, 0},
                           Text("OB"),
                           {0, 0, 0xFF, 0xFF, 0xFF, 0xFF},
                           {0xFE, 0xFF, 0, 0xE0, 2, 0, 0, 0, 1, 2},
                           {0xFE, 0xFF, 0, 0xE0, 4, 0, 0, 0},
                           Text("abc"),
                           {0},
                           {0xFE, 0xFF, 0xDD, 0xE0, 0, 0, 0, 0}}));
  auto back = ReadBack(bytes, tsExplicitVRLittleEndian);
  EXPECT_EQ(back->Find(0x0042, 0x0011)->GetCount(), 2);
}

}  // namespace

// Reading elements from byte fixtures built here: headers in every form, values by VR, sequences and
// items, encapsulated and native pixel data, and the malformed input the reader must refuse clearly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "DCM_Attributes.h"
#include "DCM_Stream.h"
#include "DCM_UID.h"
#include "HookGuard.h"
#include "StreamTestSupport.h"

using fixture::Bytes;

namespace {

// A list read from bytes; the stream stays alive with it (deferred frames read from it).
struct TRead {
  // Owning the stream here keeps it alive as long as the list. Members are destroyed in reverse
  // order, so List goes first and its deferred frames never outlive the bytes they point into.
  std::unique_ptr<TMemoryStream> Stream;
  // Created up front so that Read can fill it straight away without a separate allocation step.
  std::unique_ptr<TDicomAttributes> List = std::make_unique<TDicomAttributes>();
};

// Each call makes a fresh memory stream from the fixture bytes and reads every element into the
// new list. KeepStream is passed through unchanged, and DeferredFramesStayInTheStream shows that
// true leaves native frames unread in the stream. Returning r moves both owners out together.
TRead Read(const Bytes& B, int TransferSyntax, bool KeepStream = false) {
  TRead r;
  r.Stream = B.Stream();
  ReadData(*r.List, 0, r.Stream.get(), TransferSyntax, KeepStream);
  return r;
}

// The message ReadData fails with ("" when it does not fail).
std::string ReadError(const Bytes& B, int TransferSyntax) {
  // Any Exception thrown by the read becomes its message. A successful read gives "", so tests
  // check for no error by comparing against the empty string.
  try {
    Read(B, TransferSyntax);
  } catch (Exception& e) {
    return e.Message;
  }
  return "";
}

// Copies all Size bytes of frame I. For a deferred frame, GetData reads the bytes from the kept
// stream first, and afterwards the frame is no longer deferred (see
// DeferredFramesStayInTheStream).
std::vector<uint8_t> FrameBytes(TDicomAttribute* A, int I) {
  TDicomImageData* f = A->GetFrame(I);
  const uint8_t* p = f->GetData();
  return std::vector<uint8_t>(p, p + f->Size);
}

std::vector<uint8_t> RawBytes(TDicomAttribute* A, int I) {
  TOBStream* s = A->GetStream(I);
  const uint8_t* p = static_cast<const uint8_t*>(s->GetMemory());
  return std::vector<uint8_t>(p, p + s->GetSize());
}

// Returns N bytes counting up from From, wrapping at 256 through the cast. For example, Seq(9, 4)
// is {9, 10, 11, 12}, which is the third 4-byte frame of Seq(1, 12).
std::vector<uint8_t> Seq(uint8_t From, size_t N) {
  std::vector<uint8_t> v(N);
  for (size_t i = 0; i < N; ++i) v[i] = static_cast<uint8_t>(From + i);
  return v;
}

// ---- The stream ----

TEST(DicomStream, NumbersFollowTheByteOrderOfTheTransferSyntax) {
  // A compressed syntax (JPEG baseline) is included to show that only explicit VR big endian swaps
  // bytes. Every other syntax writes little endian.
  for (int ts : {tsImplicitVRLittleEndian, tsExplicitVRLittleEndian, tsExplicitVRBigEndian, tsJpegBaseline}) {
    TMemoryStream m;
    TDicomStream s(&m);
    s.TransferSyntax = ts;
    s.WriteWord(0x1234);
    s.WriteCardinal(0x89ABCDEF);
    // 0x1234 and 0x89ABCDEF are written most significant byte first in big endian, and least
    // significant first otherwise.
    const std::vector<uint8_t> expected = ts == tsExplicitVRBigEndian
                                              ? std::vector<uint8_t>{0x12, 0x34, 0x89, 0xAB, 0xCD, 0xEF}
                                              : std::vector<uint8_t>{0x34, 0x12, 0xEF, 0xCD, 0xAB, 0x89};
    EXPECT_EQ(fixture::StreamBytes(m), expected) << ts;
    // Rewinding and reading with the same syntax must return the original numbers, so writer and
    // reader agree on byte order.
    s.Seek(0);
    EXPECT_EQ(s.ReadWord(), 0x1234);
    EXPECT_EQ(s.ReadCardinal(), 0x89ABCDEFu);
  }
}

TEST(DicomStream, ReadStringRoundsShortOddCountsUpToEven) {
  Bytes b;
  b.Str("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  auto m = b.Stream();
  TDicomStream s(m.get());
  std::string text;
  // With a count of 1 the reader takes two bytes, "AB", and a count of 0 also takes two, "CD". A
  // longer odd count such as 17 is read exactly and not rounded.
  s.ReadString(1, text);
  EXPECT_EQ(text, "AB");
  s.ReadString(0, text);
  EXPECT_EQ(text, "CD");
  s.ReadString(17, text);
  EXPECT_EQ(text.size(), 17u);
}

// The stream holds three bytes. ReadWord consumes two, so the 4-byte ReadCardinal starts at offset
// 2 with one byte left, and the EDicomReadError message must name that offset.
TEST(DicomStream, ShortReadNamesTheOffset) {
  Bytes b;
  b.Str("ABC");
  auto m = b.Stream();
  TDicomStream s(m.get());
  s.ReadWord();
  try {
    s.ReadCardinal();
    FAIL();
  } catch (EDicomReadError& e) {
    EXPECT_NE(e.Message.find("offset 2"), std::string::npos) << e.Message;
  }
}

// ---- Headers and simple values ----

TEST(ReadElements, ExplicitPersonName) {
  Bytes b;
  // The string is 12 bytes: tag (0010,0010) little endian, the letters PN, a 16-bit length of 4,
  // then "AB^C". The explicit length keeps the embedded zero bytes.
  b.Str(
      std::string("\x10\x00\x10\x00PN\x04\x00"
                  "AB^C",
                  12));
  TRead r = Read(b, tsExplicitVRLittleEndian);
  ASSERT_EQ(r.List->GetCount(), 1);
  TDicomAttribute* a = r.List->GetItem(0);
  EXPECT_EQ(a->GetTag(), 0x00100010u);
  EXPECT_EQ(a->GetVR(), vrPN);
  ASSERT_EQ(a->GetCount(), 1);
  EXPECT_EQ(a->GetAsString(0), "AB^C");
}

// A private tag absent from the dictionary has no VR in implicit VR, so it gets the unknown
// dictionary entry and stays raw bytes. The following PN shows that reading continues and that the
// trailing pad space is trimmed.
TEST(ReadElements, ImplicitUnknownPrivateTagIsRawBytes) {
  Bytes b;
  b.ImRaw(0x0009, 0x1001, {1, 2, 3, 4}).Im(0x0010, 0x0010, "DOE^J ");
  TRead r = Read(b, tsImplicitVRLittleEndian);
  TDicomAttribute* a = r.List->Find(0x0009, 0x1001);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->GetDictEntry(), &UnknownDictEntry());
  EXPECT_EQ(a->GetVR(), vrUNKNOWN);
  EXPECT_EQ(a->GetValueKind(), vkBinary);
  EXPECT_EQ(RawBytes(a, 0), (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(r.List->GetString(0x0010, 0x0010), "DOE^J");
}

// Rows (0028,0010) is known as US, so the UN letters are replaced by the dictionary VR. Bytes 00
// 02 little endian give 0x0200 = 512.
TEST(ReadElements, UnLettersOnAKnownTagTakeTheDictionaryVR) {
  Bytes b;
  b.ExRaw(0x0028, 0x0010, "UN", {0x00, 0x02});
  TRead r = Read(b, tsExplicitVRLittleEndian);
  TDicomAttribute* a = r.List->Find(0x0028, 0x0010);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->GetVR(), vrUS);
  EXPECT_EQ(a->GetValueKind(), vkInteger);
  EXPECT_EQ(a->GetAsInteger(0), 512);
}

TEST(ReadElements, UnknownTwoLetterVRReadsAsLongFormRawValue) {
  // OF is a VR of a later edition; UC on a known tag takes the tag's VR.
  Bytes b;
  // OF is kept as four raw bytes with an unknown VR. UC on Patient's Name becomes the tag's own
  // VR, so its text reads as a string.
  b.ExRaw(0x0009, 0x1001, "OF", {0, 0, 0x80, 0x3F})
      .Ex(0x0010, 0x0010, "UC", "AB^C")
      .Ex(0x0010, 0x0020, "LO", "ID");
  TRead r = Read(b, tsExplicitVRLittleEndian);
  // Three elements mean the reader stayed in step after the OF header and the UC value.
  ASSERT_EQ(r.List->GetCount(), 3);
  TDicomAttribute* raw = r.List->Find(0x0009, 0x1001);
  EXPECT_EQ(raw->GetVR(), vrUNKNOWN);
  EXPECT_EQ(RawBytes(raw, 0), (std::vector<uint8_t>{0, 0, 0x80, 0x3F}));
  EXPECT_EQ(r.List->GetString(0x0010, 0x0010), "AB^C");
  EXPECT_EQ(r.List->GetString(0x0010, 0x0020), "ID");
}

TEST(ReadElements, BytesThatAreNoVRFailTheRead) {
  // Bytes 01 02 sit where the VR letters belong after (0010,0010). They name no VR, so the whole
  // read fails instead of guessing a header form.
  Bytes b;
  b.Ex(0x0010, 0x0020, "LO", "ID")
      .Tag(0x0010, 0x0010)
      .Str(std::string("\x01\x02\x04\x00"
                       "AB^C",
                       8));
  // The read runs twice: once to test the prefix and once to print the full message if the test
  // fails.
  EXPECT_TRUE(
      ReadError(b, tsExplicitVRLittleEndian).starts_with("ReadData:GetTypeCode: Error DICOM Data type code:"))
      << ReadError(b, tsExplicitVRLittleEndian);
}

TEST(ReadElements, ItemTagRuleAppliesToGroupFFFEOnly) {
  // (0009,E00D) is an ordinary element: its VR letters are read as such.
  Bytes b;
  b.Ex(0x0009, 0xE00D, "LO", "AB").Ex(0x0010, 0x0010, "PN", "X^Y ");
  TRead r = Read(b, tsExplicitVRLittleEndian);
  TDicomAttribute* a = r.List->Find(0x0009, 0xE00D);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->GetVR(), vrLO);
  EXPECT_EQ(a->GetAsString(0), "AB");
  EXPECT_EQ(r.List->GetString(0x0010, 0x0010), "X^Y");
}

// Pixel Representation (0028,0103) must come before the US-or-SS element so that its sign is
// known. Bytes FE FF read as 0xFFFE, which is -2 when the representation is 1 (signed) and 65534
// when it is 0. The second value, 2, is the same either way.
TEST(ReadElements, ImplicitUsOrSsTakesItsSignFromPixelRepresentation) {
  for (int representation : {0, 1}) {
    Bytes b;
    b.ImRaw(0x0028, 0x0103, {static_cast<uint8_t>(representation), 0})
        .ImRaw(0x0028, 0x0106, {0xFE, 0xFF, 0x02, 0x00});
    TRead r = Read(b, tsImplicitVRLittleEndian);
    TDicomAttribute* a = r.List->Find(0x0028, 0x0106);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetVR(), vrUS_SS);
    EXPECT_EQ(a->GetAsInteger(0), representation == 1 ? -2 : 65534);
    EXPECT_EQ(a->GetAsInteger(1), 2);
  }
}

TEST(ReadElements, FixedSizeValuesInBothByteOrders) {
  for (bool big : {false, true}) {
    // A Bytes(true) fixture writes header fields and numbers most significant byte first, matching
    // explicit VR big endian.
    Bytes b(big);
    b.ExHeader(0x0018, 0x6016, "UL", 4).U32(4000000000u);
    // -5 is stored as its 32-bit two's complement pattern and must read back as -5 because the VR
    // is SL.
    b.ExHeader(0x0018, 0x6020, "SL", 4).U32(static_cast<uint32_t>(-5));
    b.ExHeader(0x0018, 0x9219, "SS", 4).U16(static_cast<uint16_t>(-300)).U16(7);
    // AT holds a group and an element as two 16-bit words, which read back as one tag number,
    // 0x00181063.
    b.ExHeader(0x0028, 0x0009, "AT", 4).U16(0x0018).U16(0x1063);
    float fl = 1.5f;
    double fd = -2.25;
    uint32_t flBits;
    uint64_t fdBits;
    // memcpy takes the IEEE bit patterns of the float and the double without breaking aliasing
    // rules.
    std::memcpy(&flBits, &fl, 4);
    std::memcpy(&fdBits, &fd, 8);
    b.ExHeader(0x0008, 0x9459, "FL", 4).U32(flBits);
    b.ExHeader(0x0008, 0x1163, "FD", 8);
    // The double is written as two 32-bit halves. Big endian puts the high half first, so the
    // eight bytes form one big-endian double.
    if (big) {
      b.U32(static_cast<uint32_t>(fdBits >> 32)).U32(static_cast<uint32_t>(fdBits));
    } else {
      b.U32(static_cast<uint32_t>(fdBits)).U32(static_cast<uint32_t>(fdBits >> 32));
    }
    // OW: 16-bit words, kept little endian in memory.
    b.ExHeader(0x0028, 0x1201, "OW", 4).U16(0x1234).U16(0xABCD);
    TRead r = Read(b, big ? tsExplicitVRBigEndian : tsExplicitVRLittleEndian);
    EXPECT_EQ(static_cast<uint32_t>(r.List->Find(0x0018, 0x6016)->GetAsInteger(0)), 4000000000u);
    EXPECT_EQ(r.List->Find(0x0018, 0x6020)->GetAsInteger(0), -5);
    EXPECT_EQ(r.List->Find(0x0018, 0x9219)->GetAsInteger(0), -300);
    EXPECT_EQ(r.List->Find(0x0018, 0x9219)->GetAsInteger(1), 7);
    EXPECT_EQ(r.List->Find(0x0028, 0x0009)->GetAsInteger(0), 0x00181063);
    EXPECT_EQ(r.List->Find(0x0008, 0x9459)->GetAsFloat(0), 1.5);
    EXPECT_EQ(r.List->Find(0x0008, 0x1163)->GetAsFloat(0), -2.25);
    // However the file orders the bytes, OW words are kept little endian in memory. A big-endian
    // 0x1234 stored as 12 34 therefore ends up as 34 12.
    EXPECT_EQ(RawBytes(r.List->Find(0x0028, 0x1201), 0), (std::vector<uint8_t>{0x34, 0x12, 0xCD, 0xAB}))
        << big;
  }
}

// ---- Text values ----

struct TTextCase {
  const char* Name;
  uint16_t Group, Element;
  const char* VR;
  // The value exactly as written, padding included. A std::string allows an embedded zero byte, as
  // in UiPaddedWithZero.
  std::string Text;
  int Kind;                          // value kind after reading
  std::vector<std::string> Encoded;  // GetValueText of every value
};

// A parameterised fixture: each TTextCase below runs ConvertWhenExactOtherwiseKeepAsRead once.
class ReadTextValues : public testing::TestWithParam<TTextCase> {};

TEST_P(ReadTextValues, ConvertWhenExactOtherwiseKeepAsRead) {
  const TTextCase& c = GetParam();
  Bytes b;
  // Ex writes one explicit VR little endian element holding the case's text.
  b.Ex(c.Group, c.Element, c.VR, c.Text);
  TRead r = Read(b, tsExplicitVRLittleEndian);
  TDicomAttribute* a = r.List->Find(c.Group, c.Element);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->GetValueKind(), c.Kind);
  std::vector<std::string> encoded;
  // GetValueText gives the encoded text of each value in turn. OnlyBlanksIsNoValue expects none at
  // all.
  for (int i = 0; i < a->GetCount(); ++i) {
    std::string s;
    GetValueText(*a, i, s);
    encoded.push_back(s);
  }
  EXPECT_EQ(encoded, c.Encoded);
  // Written back and read again, the values are the same (a text kept as read is written as read).
  TMemoryStream out;
  // A second pass, write then read again, must give an identical description. Texts kept as read
  // must therefore be written out unchanged.
  WriteData(*r.List, &out, tsExplicitVRLittleEndian);
  out.Seek(0, soBeginning);
  TDicomAttributes again;
  ReadData(again, 0, &out, tsExplicitVRLittleEndian);
  EXPECT_EQ(fixture::Describe(again), fixture::Describe(*r.List));
}

// A text is converted only when every value parses exactly. "12\x" keeps both values as strings. A
// 17-digit DS, "-0", a comma, or a date range stays a string. "1015" becomes a time whose encoded
// text is "101500.000000". Sixteen DA digits split into two dates. Each case's Name becomes the
// test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadTextValues,
    testing::Values(
        TTextCase{"DsTwoValues", 0x0028, 0x0030, "DS", "1.5\\2.25 ", vkDouble, {"1.5", "2.25"}},
        TTextCase{"IsUnreadableKeptAsRead", 0x0020, 0x0013, "IS", "12\\x ", vkString, {"12", "x"}},
        TTextCase{"IsHexKeptAsRead", 0x0020, 0x0013, "IS", "0x10", vkString, {"0x10"}},
        TTextCase{"DsCommaKeptAsRead", 0x0018, 0x0088, "DS", "1,5 ", vkString, {"1,5"}},
        TTextCase{"DsMoreDigitsThanWrittenKeptAsRead",
                  0x0018,
                  0x0088,
                  "DS",
                  "0.12345678901234567",
                  vkString,
                  {"0.12345678901234567"}},
        TTextCase{"DsNegativeZeroKeptAsRead", 0x0018, 0x0088, "DS", "-0", vkString, {"-0"}},
        TTextCase{"DaOneDate", 0x0008, 0x0020, "DA", "20240101", vkDate, {"20240101"}},
        TTextCase{
            "DaDatesRunTogether", 0x0008, 0x0020, "DA", "2024010120240131", vkDate, {"20240101", "20240131"}},
        TTextCase{"DaBackslashSeparatesValues",
                  0x0008,
                  0x0020,
                  "DA",
                  "20240101\\20240131 ",
                  vkDate,
                  {"20240101", "20240131"}},
        TTextCase{
            "DaRangeKeptAsRead", 0x0008, 0x0020, "DA", "20240101-20240131 ", vkString, {"20240101-20240131"}},
        TTextCase{"DaUnreadableKeptAsRead", 0x0008, 0x0020, "DA", "2024AB31", vkString, {"2024AB31"}},
        TTextCase{"DaZeroKeptAsRead", 0x0008, 0x0020, "DA", "00000000", vkString, {"00000000"}},
        TTextCase{
            "DaOldFormIsADateWrittenAsRead", 0x0008, 0x0020, "DA", "2024.01.31", vkDate, {"2024.01.31"}},
        TTextCase{"TmShortForm", 0x0008, 0x0030, "TM", "1015", vkTime, {"101500.000000"}},
        TTextCase{"TmMilliseconds", 0x0008, 0x0030, "TM", "101530.25 ", vkTime, {"101530.250000"}},
        TTextCase{"TmMicrosecondsIsATimeWrittenAsRead",
                  0x0008,
                  0x0030,
                  "TM",
                  "101530.123456 ",
                  vkTime,
                  {"101530.123456"}},
        TTextCase{"TmUnreadableKeptAsRead", 0x0008, 0x0030, "TM", "25:00 ", vkString, {"25:00"}},
        TTextCase{"DtFull", 0x0008, 0x002A, "DT", "20240131101530.25 ", vkDate, {"20240131101530.250000"}},
        TTextCase{"DtOffsetIsADateWrittenAsRead",
                  0x0008,
                  0x002A,
                  "DT",
                  "20240131101530+0100 ",
                  vkDate,
                  {"20240131101530+0100"}},
        TTextCase{"UiPaddedWithZero", 0x0008, 0x0018, "UI", std::string("1.2.3\0", 6), vkString, {"1.2.3"}},
        TTextCase{"CsValuesKeepEmptyOnes", 0x0008, 0x0008, "CS", "A\\\\B ", vkString, {"A", "", "B"}},
        TTextCase{"OnlyBlanksIsNoValue", 0x0010, 0x0010, "PN", "    ", vkString, {}}),
    [](const testing::TestParamInfo<TTextCase>& info) { return info.param.Name; });

// Every text the date and time parsers read is a date or time (so sorting by it works), and is written
// back exactly as it was read, whether or not the encoded form of its value would give the same text.
struct TDateTextCase {
  // Only the element number is stored; every case uses group 0008.
  uint16_t Element;
  const char* VR;
  const char* Text;
  // The parsed value. Digits below a millisecond are cut off, so "101530.123456" compares equal to
  // 123 ms.
  TDateTime Value;
};

TEST(ReadTextValues, ReadableDatesAndTimesAreValuesWrittenBackAsRead) {
  // Each case is a form the parsers accept, even where the encoded form of the value would differ:
  // dots or dashes in DA, colons in TM, microseconds, or a UTC offset in DT.
  const TDateTextCase cases[] = {
      {0x0020, "DA", "20240131", EncodeDate(2024, 1, 31)},
      {0x0020, "DA", "2024.01.31", EncodeDate(2024, 1, 31)},
      {0x0020, "DA", "2024-01-31", EncodeDate(2024, 1, 31)},
      {0x0030, "TM", "101530.123456", EncodeTime(10, 15, 30, 123)},
      {0x0030, "TM", "030308.056021", EncodeTime(3, 3, 8, 56)},
      {0x0030, "TM", "10:15:30", EncodeTime(10, 15, 30, 0)},
      {0x002A, "DT", "20240131101530.123456+0100", EncodeDate(2024, 1, 31) + EncodeTime(10, 15, 30, 123)},
      {0x002A, "DT", "20240131101530-0500", EncodeDate(2024, 1, 31) + EncodeTime(10, 15, 30, 0)},
  };
  for (const TDateTextCase& c : cases) {
    Bytes b;
    b.Ex(0x0008, c.Element, c.VR, c.Text);
    TRead r = Read(b, tsExplicitVRLittleEndian);
    const TDicomAttribute* a = r.List->Find(0x0008, c.Element);
    ASSERT_NE(a, nullptr) << c.Text;
    // The first letter of the VR picks the kind: TM gives a time, while DA and DT give a date.
    EXPECT_EQ(a->GetValueKind(), c.VR[0] == 'T' ? vkTime : vkDate) << c.Text;
    EXPECT_EQ(a->GetAsDateTime(0), c.Value) << c.Text;
    // All three native syntaxes must keep both the value and the exact text. In implicit VR the VR
    // comes from the dictionary, not from the stream.
    for (int ts : {tsImplicitVRLittleEndian, tsExplicitVRLittleEndian, tsExplicitVRBigEndian}) {
      TMemoryStream out;
      WriteData(*r.List, &out, ts);
      out.Seek(0, soBeginning);
      TDicomAttributes again;
      ReadData(again, 0, &out, ts);
      EXPECT_EQ(again.Find(0x0008, c.Element)->GetAsDateTime(0), c.Value) << c.Text << " " << ts;
      std::string text;
      GetValueText(*again.Find(0x0008, c.Element), 0, text);
      // The text equals the input as read. For example, "10:15:30" comes back as "10:15:30", not
      // as the encoded "101530".
      EXPECT_EQ(text, c.Text) << ts;
    }
  }
}

// ---- Malformed input ----

TEST(ReadMalformed, ValueLongerThanTheStreamNamesTagAndOffset) {
  Bytes b;
  // The LO "ID" element takes 8 header bytes plus 2 value bytes, ending at 10. The PN header ends
  // at 18 and claims 0x40 = 64 bytes, but only the 4 bytes of "AB^C" remain.
  b.Ex(0x0010, 0x0020, "LO", "ID").ExHeader(0x0010, 0x0010, "PN", 0x40).Str("AB^C");
  const std::string error = ReadError(b, tsExplicitVRLittleEndian);
  EXPECT_NE(error.find("(0010,0010) at offset 18 is 64 bytes long, but only 4 bytes are left"),
            std::string::npos)
      << error;
  EXPECT_NE(error.find("truncated"), std::string::npos) << error;
}

// A length of 0xFFFFFFF0 with only 16 bytes behind it must fail with the tag named. Both the
// implicit header and the explicit OB header are tried.
TEST(ReadMalformed, HugeLengthIsRefusedBeforeAnyAllocation) {
  for (int ts : {tsImplicitVRLittleEndian, tsExplicitVRLittleEndian}) {
    Bytes b;
    if (ts == tsImplicitVRLittleEndian) {
      b.ImHeader(0x0009, 0x1001, 0xFFFFFFF0u).Zeros(16);
    } else {
      // OB uses the explicit header form with a 32-bit length, so the huge length fits in the
      // header.
      b.ExHeader(0x0009, 0x1001, "OB", 0xFFFFFFF0u).Zeros(16);
    }
    EXPECT_NE(ReadError(b, ts).find("(0009,1001)"), std::string::npos) << ReadError(b, ts);
  }
}

TEST(ReadMalformed, ElementHeaderCutOffIsReported) {
  Bytes b;
  // After the 10-byte LO element, only three bytes of the next header follow, so the message names
  // offset 10.
  b.Ex(0x0010, 0x0020, "LO", "ID").U16(0x0010).U8(0x10);
  EXPECT_NE(ReadError(b, tsExplicitVRLittleEndian).find("Element header at offset 10 is cut off"),
            std::string::npos);
}

// A US value of 3 bytes is not a whole number of 2-byte values. It is kept raw with an unknown VR
// instead of failing, and the next element still reads as 512.
TEST(ReadMalformed, FixedSizeValueWithBadLengthIsKeptRaw) {
  Bytes b;
  b.ExRaw(0x0028, 0x0010, "US", {1, 2, 3}).ExRaw(0x0028, 0x0011, "US", {0, 2});
  TRead r = Read(b, tsExplicitVRLittleEndian);
  TDicomAttribute* bad = r.List->Find(0x0028, 0x0010);
  ASSERT_NE(bad, nullptr);
  EXPECT_EQ(bad->GetVR(), vrUNKNOWN);
  EXPECT_EQ(RawBytes(bad, 0), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(r.List->GetInteger(0x0028, 0x0011), 512);  // reading went on
}

TEST(ReadMalformed, PixelDataLongerThanTheFileIsAnError) {
  Bytes b;
  // The header claims 1000 bytes, but only 100 zero bytes follow.
  b.ExHeader(0x7FE0, 0x0010, "OW", 1000).Zeros(100);
  const std::string error = ReadError(b, tsExplicitVRLittleEndian);
  EXPECT_NE(error.find("(7FE0,0010)"), std::string::npos) << error;
  EXPECT_NE(error.find("1000 bytes long"), std::string::npos) << error;
}

TEST(ReadMalformed, NativeFramesMustFitTheValue) {
  Bytes b;
  // Three frames of 2 x 2 pixels, one sample of 8 bits each, need 3 * 4 = 12 bytes. The 8-byte
  // value gives "less than 3 frames of 4 bytes".
  b.Ex(0x0028, 0x0008, "IS", "3 ").ExRaw(0x0028, 0x0002, "US", {1, 0}).ExRaw(0x0028, 0x0010, "US", {2, 0});
  b.ExRaw(0x0028, 0x0011, "US", {2, 0}).ExRaw(0x0028, 0x0100, "US", {8, 0});
  b.ExRaw(0x7FE0, 0x0010, "OB", Seq(1, 8));
  const std::string error = ReadError(b, tsExplicitVRLittleEndian);
  EXPECT_NE(error.find("less than 3 frames of 4 bytes"), std::string::npos) << error;
}

TEST(ReadMalformed, NestingIsBounded) {
  // Builds Depth sequences, each holding one undefined-length item, with a UI element at the
  // innermost level, then closes every item and sequence in reverse order.
  const auto nested = [](int Depth) {
    Bytes b;
    for (int i = 0; i < Depth; ++i) b.ExHeader(0x0008, 0x1140, "SQ", UndefinedLength).Item(UndefinedLength);
    b.Ex(0x0008, 0x1150, "UI", "1.2 ");
    for (int i = 0; i < Depth; ++i) b.ItemEnd().SeqEnd();
    return b;
  };
  // Exactly MaxSequenceNesting levels read without error, and one level more fails. The test
  // expects the message to name 64.
  EXPECT_EQ(ReadError(nested(MaxSequenceNesting), tsExplicitVRLittleEndian), "");
  EXPECT_NE(ReadError(nested(MaxSequenceNesting + 1), tsExplicitVRLittleEndian).find("nested deeper than 64"),
            std::string::npos);
}

TEST(ReadMalformed, ItemLongerThanItsSequenceIsAnError) {
  // The item claims 24 bytes, enough for the two 12-byte UI elements. With its 8-byte header that
  // makes 32 bytes, more than the sequence's 20.
  Bytes b;
  b.ExHeader(0x0008, 0x1140, "SQ", 20)
      .Item(24)
      .Ex(0x0008, 0x1150, "UI", "1.2 ")
      .Ex(0x0008, 0x1155, "UI", "1.3 ");
  const std::string error = ReadError(b, tsExplicitVRLittleEndian);
  EXPECT_NE(error.find("Item of sequence (0008,1140)"), std::string::npos) << error;
}

TEST(ReadMalformed, ElementLongerThanItsItemIsAnError) {
  Bytes b;
  // The item holds 16 bytes, but the UI element needs an 8-byte header plus 12 value bytes, which
  // is 20.
  b.ExHeader(0x0008, 0x1140, "SQ", 24).Item(16).ExHeader(0x0008, 0x1150, "UI", 12).Str("1.2.3.4.5.6 ");
  const std::string error = ReadError(b, tsExplicitVRLittleEndian);
  EXPECT_NE(error.find("left in its enclosing item"), std::string::npos) << error;
}

// ---- Sequences and items ----

TEST(ReadSequences, UndefinedAndDefinedLengthsReadTheSameItems) {
  // Two items of undefined length, the second inside a defined-length sequence; an empty item is dropped.
  Bytes b;
  b.ExHeader(0x0008, 0x1140, "SQ", UndefinedLength);
  b.Item(UndefinedLength).Ex(0x0008, 0x1150, "UI", "1.2 ").ItemEnd();
  b.Item(UndefinedLength).ItemEnd();
  b.Item(UndefinedLength).Ex(0x0008, 0x1150, "UI", "1.3 ").ItemEnd();
  b.SeqEnd();
  // The defined length 8 + 12 + 8 = 28 covers the item header, the 12-byte UI element (8 header
  // bytes plus "1.4 ") and an empty item header. The empty item is dropped, so the count is 1.
  b.ExHeader(0x0008, 0x1250, "SQ", 8 + 12 + 8).Item(12).Ex(0x0008, 0x1150, "UI", "1.4 ").Item(0);
  // Reading "AFTER" proves the reader resumed exactly 28 bytes after the second sequence's header.
  b.Ex(0x0010, 0x0010, "PN", "AFTER ");
  TRead r = Read(b, tsExplicitVRLittleEndian);
  TDicomAttribute* first = r.List->Find(0x0008, 0x1140);
  ASSERT_EQ(first->GetCount(), 2);
  EXPECT_EQ(first->GetItem(0)->GetString(0x0008, 0x1150), "1.2");
  EXPECT_EQ(first->GetItem(1)->GetString(0x0008, 0x1150), "1.3");
  TDicomAttribute* second = r.List->Find(0x0008, 0x1250);
  ASSERT_EQ(second->GetCount(), 1);
  EXPECT_EQ(second->GetItem(0)->GetString(0x0008, 0x1150), "1.4");
  EXPECT_EQ(r.List->GetString(0x0010, 0x0010), "AFTER");
}

// There are no item or sequence delimiters before the stream ends. What was read is kept without
// an error.
TEST(ReadSequences, StreamEndingInsideAnItemKeepsWhatWasRead) {
  Bytes b;
  b.Ex(0x0008, 0x0060, "CS", "MR").ExHeader(0x0008, 0x1140, "SQ", UndefinedLength).Item(UndefinedLength);
  b.Ex(0x0008, 0x1150, "UI", "1.2 ");
  TRead r = Read(b, tsExplicitVRLittleEndian);
  TDicomAttribute* seq = r.List->Find(0x0008, 0x1140);
  ASSERT_NE(seq, nullptr);
  ASSERT_EQ(seq->GetCount(), 1);
  EXPECT_EQ(seq->GetItem(0)->GetString(0x0008, 0x1150), "1.2");
}

// Unlike a missing delimiter, a value cut short inside an item fails the read, and the message
// names the element.
TEST(ReadSequences, StreamEndingInsideAnItemValueIsReported) {
  Bytes b;
  b.ExHeader(0x0008, 0x1140, "SQ", UndefinedLength)
      .Item(UndefinedLength)
      .ExHeader(0x0008, 0x1150, "UI", 10)
      .Str("1.2");
  EXPECT_NE(ReadError(b, tsExplicitVRLittleEndian).find("(0008,1150)"), std::string::npos);
}

// Under UN with undefined length, the item contents are read as implicit VR, and the element
// becomes a sequence (VR SQ). "AFTER" shows that the reader continued past the sequence delimiter.
TEST(ReadSequences, UnknownVRWithUndefinedLengthHoldsImplicitItems) {
  Bytes b;
  b.ExHeader(0x0009, 0x1010, "UN", UndefinedLength)
      .Item(UndefinedLength)
      .Im(0x0008, 0x1150, "1.2 ")
      .ItemEnd()
      .SeqEnd();
  b.Ex(0x0010, 0x0010, "PN", "AFTER ");
  TRead r = Read(b, tsExplicitVRLittleEndian);
  TDicomAttribute* seq = r.List->Find(0x0009, 0x1010);
  ASSERT_NE(seq, nullptr);
  EXPECT_EQ(seq->GetVR(), vrSQ);
  ASSERT_EQ(seq->GetCount(), 1);
  EXPECT_EQ(seq->GetItem(0)->GetString(0x0008, 0x1150), "1.2");
  EXPECT_EQ(r.List->GetString(0x0010, 0x0010), "AFTER");
}

// With no VR and no dictionary entry, an undefined length alone makes the element a sequence.
TEST(ReadSequences, ImplicitUnknownTagWithUndefinedLengthIsASequence) {
  Bytes b;
  b.ImHeader(0x0009, 0x1010, UndefinedLength)
      .Item(UndefinedLength)
      .Im(0x0008, 0x1150, "1.2 ")
      .ItemEnd()
      .SeqEnd();
  TRead r = Read(b, tsImplicitVRLittleEndian);
  TDicomAttribute* seq = r.List->Find(0x0009, 0x1010);
  ASSERT_NE(seq, nullptr);
  ASSERT_EQ(seq->GetCount(), 1);
  EXPECT_EQ(seq->GetItem(0)->GetString(0x0008, 0x1150), "1.2");
}

// ---- The list loops ----

TEST(ReadData, FiresOnReadAttributeWithThePositionAfterEachValue) {
  Bytes b;
  b.Ex(0x0008, 0x0060, "CS", "MR").Ex(0x0010, 0x0010, "PN", "AB^C");
  auto m = b.Stream();
  TDicomAttributes list;
  std::vector<std::pair<uint32_t, int64_t>> seen;
  // The handler receives the list itself as Sender, plus the stream position just after each
  // value.
  list.OnReadAttribute = [&](TObject* Sender, TDicomAttribute* A, int64_t Position) {
    EXPECT_EQ(Sender, &list);
    seen.emplace_back(A->GetTag(), Position);
  };
  ReadData(list, 0, m.get(), tsExplicitVRLittleEndian);
  // The CS element ends at 8 + 2 = 10. The PN then adds 8 + 4, ending at 22.
  EXPECT_EQ(seen, (std::vector<std::pair<uint32_t, int64_t>>{{0x00080060u, 10}, {0x00100010u, 22}}));
}

TEST(ReadData, DropsGroupLengthsAndStopsAfterPixelData) {
  // The group length (0008,0000) is not kept. The (FFFC,FFFC) element after the pixel data is
  // never read, so only CS and pixel data remain.
  Bytes b;
  b.ExHeader(0x0008, 0x0000, "UL", 4)
      .U32(10)
      .Ex(0x0008, 0x0060, "CS", "MR")
      .ExRaw(0x7FE0, 0x0010, "OW", {1, 2});
  b.ExRaw(0xFFFC, 0xFFFC, "OB", {0, 0});
  TRead r = Read(b, tsExplicitVRLittleEndian);
  EXPECT_EQ(r.List->GetCount(), 2);
  EXPECT_EQ(r.List->Find(0x0008, 0x0000), nullptr);
  EXPECT_EQ(r.List->Find(0xFFFC, 0xFFFC), nullptr);
}

TEST(ReadData, StrayDelimiterAtTheTopIsPassedOver) {
  Bytes b;
  // A sequence delimiter at the top level is skipped, and the PN after it is still read.
  b.Ex(0x0008, 0x0060, "CS", "MR").SeqEnd().Ex(0x0010, 0x0010, "PN", "AB^C");
  TRead r = Read(b, tsExplicitVRLittleEndian);
  EXPECT_EQ(r.List->GetCount(), 2);
}

TEST(ReadData, ErrorsNameTheElementInDecimal) {
  Bytes b;
  b.ExHeader(0x0010, 0x0010, "PN", 0x40);
  const std::string error = ReadError(b, tsExplicitVRLittleEndian);
  // The test pins both the start and the end of the error message. The start names the element in
  // the (gggg,eeee) form.
  EXPECT_TRUE(error.starts_with("ReadData:Read Data Error:Value of (0010,0010)")) << error;
  EXPECT_TRUE(error.ends_with(", when read(0010,0010),16,16")) << error;
}

TEST(ReadDataPDUData, ReadsPastPixelDataAndNamesErrorsInHex) {
  Bytes b;
  // Unlike ReadData, the PDU reader goes on after the pixel data, so (FFFC,FFFC) is read as well.
  b.ImRaw(0x7FE0, 0x0010, {1, 2}).Im(0xFFFC, 0xFFFC, "AB");
  auto m = b.Stream();
  TDicomAttributes list;
  ReadDataPDUData(list, 0, m.get(), tsImplicitVRLittleEndian);
  EXPECT_EQ(list.GetCount(), 2);

  Bytes bad;
  // A header that claims 40 bytes with no value behind it makes ReadDataPDUData fail. Its message
  // has its own prefix and ends with the tag.
  bad.ImHeader(0x0000, 0x0100, 40);
  auto m2 = bad.Stream();
  TDicomAttributes list2;
  try {
    ReadDataPDUData(list2, 0, m2.get(), tsImplicitVRLittleEndian);
    FAIL();
  } catch (Exception& e) {
    EXPECT_TRUE(e.Message.starts_with("ReadDataPDUData ")) << e.Message;
    EXPECT_TRUE(e.Message.ends_with(", when read(0000,0100)")) << e.Message;
  }
}

// ---- Pixel data ----

Bytes ImageHeader(int Frames, int Rows, int Columns, int Bits) {
  // Frames of 0 leaves out Number of Frames. Otherwise the IS text is padded with a space to an
  // even length ("3" becomes "3 "). Rows, Columns and Bits are each written as one low byte, so
  // they must be below 256.
  Bytes b;
  if (Frames > 0) {
    std::string n = std::to_string(Frames);
    if (n.size() % 2) n += ' ';
    b.Ex(0x0028, 0x0008, "IS", n);
  }
  b.ExRaw(0x0028, 0x0002, "US", {1, 0});
  b.ExRaw(0x0028, 0x0010, "US", {static_cast<uint8_t>(Rows), 0});
  b.ExRaw(0x0028, 0x0011, "US", {static_cast<uint8_t>(Columns), 0});
  b.ExRaw(0x0028, 0x0100, "US", {static_cast<uint8_t>(Bits), 0});
  return b;
}

TEST(ReadPixelData, SmallNativeImageKeepsItsPixels) {
  // 2 x 2 8-bit: the value is as short as an offset table, and is still the image.
  for (int frames : {0, 1}) {
    Bytes b = ImageHeader(frames, 2, 2, 8);
    b.ExRaw(0x7FE0, 0x0010, "OB", {10, 20, 30, 40});
    TRead r = Read(b, tsExplicitVRLittleEndian);
    TDicomAttribute* p = r.List->Find(0x7FE0, 0x0010);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->GetCount(), 1);
    EXPECT_EQ(p->GetValueKind(), vkPixel);
    EXPECT_EQ(FrameBytes(p, 0), (std::vector<uint8_t>{10, 20, 30, 40}));
    EXPECT_EQ(p->GetFrame(0)->TransferSyntax, tsExplicitVRLittleEndian);
  }
}

// Twelve bytes at 4 bytes a frame give 3 frames. Frame 2 is bytes 9 to 12.
TEST(ReadPixelData, NativeMultiFrameIsCutIntoFrames) {
  Bytes b = ImageHeader(3, 2, 2, 8);
  b.ExRaw(0x7FE0, 0x0010, "OB", Seq(1, 12));
  TRead r = Read(b, tsExplicitVRLittleEndian);
  TDicomAttribute* p = r.List->Find(0x7FE0, 0x0010);
  ASSERT_EQ(p->GetCount(), 3);
  EXPECT_EQ(FrameBytes(p, 2), Seq(9, 4));
}

TEST(ReadPixelData, NativeSubsampledYbrFramesHoldTwoSamplesPerPixel) {
  // Two 2 x 2 YBR_FULL_422 frames: Y Y Cb Cr per pair of pixels, 8 bytes a frame.
  for (const char* photometric : {"YBR_FULL_422", "YBR_PARTIAL_422 "}) {
    Bytes b;
    b.ExRaw(0x0028, 0x0002, "US", {3, 0});
    b.Ex(0x0028, 0x0004, "CS", photometric);
    b.Ex(0x0028, 0x0008, "IS", "2 ");
    b.ExRaw(0x0028, 0x0010, "US", {2, 0});
    b.ExRaw(0x0028, 0x0011, "US", {2, 0});
    b.ExRaw(0x0028, 0x0100, "US", {8, 0});
    b.ExRaw(0x7FE0, 0x0010, "OB", Seq(1, 16));
    TRead r = Read(b, tsExplicitVRLittleEndian);
    TDicomAttribute* p = r.List->Find(0x7FE0, 0x0010);
    ASSERT_EQ(p->GetCount(), 2) << photometric;
    EXPECT_EQ(FrameBytes(p, 1), Seq(9, 8)) << photometric;
  }
}

// With KeepStream, frame 1 starts deferred, points at the test's own stream, and has no data until
// FrameBytes reads it in.
TEST(ReadPixelData, DeferredFramesStayInTheStream) {
  Bytes b = ImageHeader(2, 2, 2, 8);
  b.ExRaw(0x7FE0, 0x0010, "OB", Seq(1, 8));
  TRead r = Read(b, tsExplicitVRLittleEndian, true);
  TDicomAttribute* p = r.List->Find(0x7FE0, 0x0010);
  ASSERT_EQ(p->GetCount(), 2);
  TDicomImageData* f = p->GetFrame(1);
  EXPECT_TRUE(f->Deferred);
  EXPECT_EQ(f->Stream, r.Stream.get());
  EXPECT_EQ(f->Data, nullptr);
  EXPECT_EQ(FrameBytes(p, 1), Seq(5, 4));
  EXPECT_FALSE(f->Deferred);
}

// Encapsulated pixel data: the offset table item, then the fragments, then the delimiter.
Bytes Encapsulated(Bytes B, const std::vector<uint32_t>& Table,
                   const std::vector<std::vector<uint8_t>>& Fragments, bool TableItem = true) {
  // Undefined length tells the reader that the value is a series of items rather than plain bytes.
  B.ExHeader(0x7FE0, 0x0010, "OB", UndefinedLength);
  if (TableItem) {
    // The offset table item is 4 bytes per entry. An empty Table gives an item of length 0.
    B.Item(static_cast<uint32_t>(4 * Table.size()));
    for (uint32_t o : Table) B.U32(o);
  }
  // Each fragment is one item of its own length. SeqEnd then closes the pixel data.
  for (const auto& f : Fragments) B.Item(static_cast<uint32_t>(f.size())).Raw(f);
  B.SeqEnd();
  return B;
}

// Four bytes beginning with the JPEG start-of-image marker FF D8. Tag tells the frames apart.
std::vector<uint8_t> Jpeg(uint8_t Tag) {
  return {0xFF, 0xD8, 0xFF, Tag};
}

struct TFragmentCase {
  const char* Name;
  int Frames;
  std::vector<uint32_t> Table;
  bool TableItem;
  std::vector<std::vector<uint8_t>> Fragments;
  std::vector<std::vector<uint8_t>> Expected;  // the frames
};

class ReadFragments : public testing::TestWithParam<TFragmentCase> {};

// Each case is read both with and without a kept stream, and both must give the same frames.
// HasOffsetTable is expected to be false even when the table item has entries.
TEST_P(ReadFragments, GroupIntoFrames) {
  const TFragmentCase& c = GetParam();
  for (bool keep : {false, true}) {
    TRead r = Read(Encapsulated(ImageHeader(c.Frames, 2, 2, 8), c.Table, c.Fragments, c.TableItem),
                   tsJpegBaseline, keep);
    TDicomAttribute* p = r.List->Find(0x7FE0, 0x0010);
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(p->HasOffsetTable);
    std::vector<std::vector<uint8_t>> frames;
    for (int i = 0; i < p->GetCount(); ++i) {
      frames.push_back(FrameBytes(p, i));
      EXPECT_EQ(p->GetFrame(i)->TransferSyntax, tsJpegBaseline);
    }
    EXPECT_EQ(frames, c.Expected) << keep;
  }
}

// In TableGroupsSplitFrames, Jpeg(1) takes 8 + 4 = 12 bytes and {5, 6} takes 8 + 2 = 10, so the
// second frame starts at offset 22. Without a table, start markers split the frames. Surplus
// declared frames are not invented.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadFragments,
    testing::Values(
        TFragmentCase{"EmptyTableOneFragment", 0, {}, true, {Jpeg(1)}, {Jpeg(1)}},
        TFragmentCase{"SingleFrameJoinsItsFragments",
                      1,
                      {0},
                      true,
                      {Jpeg(1), {5, 6}, {7, 8}},
                      {{0xFF, 0xD8, 0xFF, 1, 5, 6, 7, 8}}},
        TFragmentCase{
            "NoTableItemAtAll", 0, {}, false, {{0xFF, 0xD8, 0xFF, 1}, {5, 6}}, {{0xFF, 0xD8, 0xFF, 1, 5, 6}}},
        TFragmentCase{"OneFragmentPerFrame", 2, {}, true, {Jpeg(1), Jpeg(2)}, {Jpeg(1), Jpeg(2)}},
        TFragmentCase{"TableGroupsSplitFrames",
                      2,
                      {0, 22},
                      true,
                      {Jpeg(1), {5, 6}, Jpeg(2), {7, 8}, {9, 10}},
                      {{0xFF, 0xD8, 0xFF, 1, 5, 6}, {0xFF, 0xD8, 0xFF, 2, 7, 8, 9, 10}}},
        TFragmentCase{"MarkersGroupSplitFramesWithoutTable",
                      2,
                      {},
                      true,
                      {Jpeg(1), {5, 6}, Jpeg(2), {7, 8}},
                      {{0xFF, 0xD8, 0xFF, 1, 5, 6}, {0xFF, 0xD8, 0xFF, 2, 7, 8}}},
        TFragmentCase{"FewerFragmentsThanFrames", 3, {}, true, {Jpeg(1), Jpeg(2)}, {Jpeg(1), Jpeg(2)}}),
    [](const testing::TestParamInfo<TFragmentCase>& info) { return info.param.Name; });

TEST(ReadPixelData, FragmentsLongerThanTheStreamAreAnError) {
  Bytes b;
  // The explicit OB header takes 12 bytes and the empty table item 8, so the fragment header is at
  // offset 20. It claims 100 bytes, but only 4 follow.
  b.ExHeader(0x7FE0, 0x0010, "OB", UndefinedLength).Item(0).Item(100).Raw(Jpeg(1));
  const std::string error = ReadError(b, tsJpegBaseline);
  EXPECT_TRUE(error.starts_with("ReadData:ReadSQofOB_OW:Fragment at offset 20 is 100 bytes long")) << error;
  EXPECT_NE(error.find(", when read(7FE0,0010)"), std::string::npos) << error;
}

TEST(ReadPixelData, LoadInThreadGoesThroughTheFrameLoader) {
  Bytes b = Encapsulated(ImageHeader(0, 2, 2, 8), {}, {Jpeg(1)});
  // The frame loader path reads from a file, so the fixture bytes are written to a temporary file
  // first.
  const std::string path = fixture::TempPath("loader.dcm");
  {
    TFileStream f(path, fmCreate);
    f.WriteBuffer(b.Data().data(), static_cast<int64_t>(b.Size()));
  }
  int calls = 0;
  {
    // While the guard is in scope, this handler replaces the frame loader. It counts its calls and
    // hands the work to the global ::ReadFragments, not to the test fixture of the same name.
    HookGuard<TFrameLoaderHandler> loader(SetFrameLoaderHandler, [&](TDicomAttribute& A, TDicomStream& S) {
      ++calls;
      ::ReadFragments(A, S);
    });
    TFileStream f(path, fmOpenRead | fmShareDenyNone);
    TDicomAttributes list;
    // The final true asks for loading through the frame loader. Once the guard's scope has ended,
    // the handler must have run exactly once.
    ReadData(list, 0, &f, tsJpegBaseline, false, true);
    TDicomAttribute* p = list.Find(0x7FE0, 0x0010);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->GetCount(), 1);
    EXPECT_FALSE(p->GetFrame(0)->Deferred);  // the loader never defers
  }
  EXPECT_EQ(calls, 1);
  std::remove(path.c_str());
}

TEST(ReadPixelData, BigEndianNativeFramesAreKeptAsStored) {
  // 16-bit words are written big endian, so the pixel bytes in the stream are 01 02 03 04.
  Bytes b(true);
  b.ExHeader(0x0028, 0x0100, "US", 2).U16(16);
  b.ExHeader(0x7FE0, 0x0010, "OW", 4).U16(0x0102).U16(0x0304);
  TRead r = Read(b, tsExplicitVRBigEndian);
  TDicomAttribute* p = r.List->Find(0x7FE0, 0x0010);
  // The frame keeps the stored bytes unswapped and records big endian as its transfer syntax, so
  // any conversion is left to whoever uses the frame.
  EXPECT_EQ(FrameBytes(p, 0), (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(p->GetFrame(0)->TransferSyntax, tsExplicitVRBigEndian);
}

}  // namespace

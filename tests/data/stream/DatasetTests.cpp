// Data sets and DICOM files: the Part 10 header, raw implicit streams, file meta information, saving
// in every form, kept streams and the mended edge cases of saving and loading.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "DCM_Dataset.h"
#include "DCM_Stream.h"
#include "DCM_UID.h"
#include "Exception.h"
#include "FileSizeLimit.h"
#include "Leftovers.h"
#include "SaveLeftovers.h"
#include "StreamTestSupport.h"
#include "SystemCalls.h"
#include "TempFolder.h"

using fixture::Bytes;

namespace {

using Buffer = std::vector<uint8_t>;

// Returns the message of an Exception raised while loading the built bytes, or an empty string
// when the load succeeds; other exception types propagate to the test.
std::string LoadError(const Bytes& B) {
  auto m = B.Stream();
  TDicomDataset d;
  try {
    d.LoadFromStream(m.get());
  } catch (Exception& e) {
    return e.Message;
  }
  return "";
}

// Saves the whole data set into a fresh memory stream and returns its bytes; tests that pick no
// frame leave Frame at -1, and OneFrameOfAMultiFrameImage passes 1.
Buffer Save(TDicomDataset& D, bool WithPreamble, int TransferSyntax, int Frame = -1) {
  TMemoryStream m;
  D.SaveToStream(&m, WithPreamble, TransferSyntax, 100, false, Frame);
  return fixture::StreamBytes(m);
}

// Copies the bytes into a new memory stream and parses them into a heap data set, so the result
// outlives the stream; a parse failure propagates from LoadFromStream.
std::unique_ptr<TDicomDataset> Load(const Buffer& Bytes) {
  TMemoryStream m;
  m.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
  auto d = std::make_unique<TDicomDataset>();
  d->LoadFromStream(&m);
  return d;
}

// Adds an owned copy of Bytes as one more value of (7FE0,0010), creating the element on the first
// call, so repeated calls build frames or fragments in call order.
void AddFrame(TDicomAttributes& List, int TransferSyntax, const Buffer& Bytes) {
  auto data = std::make_unique<uint8_t[]>(Bytes.size());
  std::memcpy(data.get(), Bytes.data(), Bytes.size());
  List.FindOrAdd(0x7FE0, 0x0010)
      ->AddValue(std::make_unique<TDicomImageData>(TransferSyntax, std::move(data),
                                                   static_cast<int64_t>(Bytes.size())));
}

std::string TempPath(const std::string& Name) {
  return fixture::TempPath(Name);
}

// Writes exactly B.Size() bytes in binary mode, replacing any earlier content at Path.
void WriteFile(const std::string& Path, const Bytes& B) {
  std::ofstream f(Path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(B.Data().data()), static_cast<std::streamsize>(B.Size()));
}

// Counts the entries of /proc/self/fd, which is Linux-only; the iterator's own descriptor is
// counted in every call alike, so only a change between two counts matters.
int OpenFileCount() {
  int n = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// ---- Loading ----

TEST(LoadFromStream, Part10ReadsMetaThenDataSet) {
  // Both passes must find where group 0002 ends: once from the (0002,0000) length and once without
  // it.
  for (bool groupLength : {true, false}) {
    Bytes b;
    b.Part10("1.2.840.10008.1.2.1", groupLength)
        .Ex(0x0008, 0x0060, "CS", "MR")
        .Ex(0x0010, 0x0010, "PN", "AB^C");
    auto m = b.Stream();
    TDicomDataset d;
    EXPECT_TRUE(d.LoadFromStream(m.get()));
    EXPECT_EQ(d.GetMetaAttributes()->GetString(0x0002, 0x0010), "1.2.840.10008.1.2.1");
    EXPECT_EQ(d.GetMetaAttributes()->Find(0x0002, 0x0000) != nullptr, groupLength);
    EXPECT_EQ(d.GetAttributes()->GetCount(), 2);
    EXPECT_EQ(d.GetAttributes()->GetString(0x0010, 0x0010), "AB^C");
  }
}

TEST(LoadFromStream, ImplicitDataSetAfterMetaWithoutGroupLength) {
  Bytes b;
  // The meta group is explicit little-endian and the data set after it is implicit VR, so without
  // a group length the reader must switch encodings at the first element outside group 0002.
  b.Part10("1.2.840.10008.1.2", false).Im(0x0008, 0x0060, "MR");
  auto m = b.Stream();
  TDicomDataset d;
  d.LoadFromStream(m.get());
  EXPECT_EQ(d.GetAttributes()->GetString(0x0008, 0x0060), "MR");
}

TEST(LoadFromStream, BigEndianDataSetAfterLittleEndianMeta) {
  Bytes b(true);
  // The meta group is written little-endian, while the US value 512 after it must be read in the
  // data set's big-endian order to come back as 512.
  b.Part10("1.2.840.10008.1.2.2").ExHeader(0x0028, 0x0010, "US", 2).U16(512);
  auto m = b.Stream();
  TDicomDataset d;
  d.LoadFromStream(m.get());
  EXPECT_EQ(d.GetAttributes()->GetInteger(0x0028, 0x0010), 512);
}

TEST(LoadFromStream, TransferSyntaxUidIsTrimmedOfPadding) {
  const std::string uid = "1.2.840.10008.1.2.1";
  // Trailing spaces, NUL bytes and tabs after the UID must be removed before it is looked up; an
  // empty message means the load succeeded.
  for (const std::string& padded : {uid + " ", uid + std::string(3, '\0'), uid + "\t", uid + "\t\0"}) {
    Bytes meta;
    meta.Zeros(128).Str("DICM").Ex(0x0002, 0x0010, "UI", padded);
    meta.Ex(0x0008, 0x0060, "CS", "MR");
    EXPECT_EQ(LoadError(meta), "");
  }
}

TEST(LoadFromStream, Part10Failures) {
  Bytes noSyntax;
  // The meta group has (0002,0001) but no (0002,0010), so there is no transfer syntax to read the
  // data set with.
  noSyntax.Zeros(128).Str("DICM").ExRaw(0x0002, 0x0001, "OB", {0, 1}).Ex(0x0008, 0x0060, "CS", "MR");
  EXPECT_EQ(LoadError(noSyntax), "no SOP constant");

  Bytes unknown;
  unknown.Part10("1.2.840.10008.1.2.4.100").Ex(0x0008, 0x0060, "CS", "MR");
  EXPECT_EQ(LoadError(unknown), "Unknown UID: '1.2.840.10008.1.2.4.100'");

  Bytes broken;
  // ExHeader announces a 100-byte value, but no bytes follow it, so the read runs past the end of
  // the stream.
  broken.Part10("1.2.840.10008.1.2.1").Ex(0x0008, 0x0060, "CS", "MR").ExHeader(0x0010, 0x0010, "PN", 100);
  auto m = broken.Stream();
  TDicomDataset d;
  try {
    d.LoadFromStream(m.get());
    FAIL();
  } catch (EDicomReadError& e) {
    EXPECT_TRUE(e.Message.starts_with("DicomDataset LoadFromStream :ReadData:Read Data Error:")) << e.Message;
  }
  EXPECT_EQ(d.GetAttributes()->GetCount(), 0);  // a failed file leaves no half data set
}

// Without a preamble and the DICM prefix, the stream is read as implicit little-endian from offset
// 0, and the meta list stays empty.
TEST(LoadFromStream, RawImplicitStreamFromItsFirstByte) {
  Bytes b;
  b.Im(0x0008, 0x0005, "ISO_IR 100").Im(0x0008, 0x0060, "MR").ImRaw(0x7FE0, 0x0010, {1, 2, 3, 4});
  auto m = b.Stream();
  TDicomDataset d;
  d.LoadFromStream(m.get());
  EXPECT_EQ(d.GetMetaAttributes()->GetCount(), 0);
  EXPECT_EQ(d.GetAttributes()->GetCount(), 3);

  Bytes broken;
  // The header announces 100 bytes that are not there; unlike the Part 10 case, the elements read
  // before the failure are kept.
  broken.Im(0x0008, 0x0060, "MR").ImHeader(0x0010, 0x0010, 100);
  auto m2 = broken.Stream();
  TDicomDataset d2;
  try {
    d2.LoadFromStream(m2.get());
    FAIL();
  } catch (Exception& e) {
    EXPECT_TRUE(e.Message.starts_with("DicomDataset LoadFromStream :ReadData:")) << e.Message;
  }
  EXPECT_EQ(d2.GetAttributes()->GetString(0x0008, 0x0060), "MR");  // what was read stays
}

TEST(LoadFromStream, ReadingEventsReachTheForward) {
  Bytes b;
  b.Part10("1.2.840.10008.1.2.1").Ex(0x0008, 0x0060, "CS", "MR");
  auto m = b.Stream();
  TDicomDataset d;
  std::vector<uint32_t> tags;
  // Records each tag as it is read: the meta elements come first, including the group length the
  // builder writes, and then the data set element.
  d.OnReadAttribute = [&](TObject*, TDicomAttribute* A, int64_t) { tags.push_back(A->GetTag()); };
  d.LoadFromStream(m.get());
  EXPECT_EQ(tags, (std::vector<uint32_t>{0x00020000, 0x00020001, 0x00020010, 0x00080060}));
}

TEST(HasDicmPrefix, NeedsDicmAfter128Bytes) {
  Bytes yes;
  yes.Zeros(128).Str("DICM");
  Bytes no;
  no.Zeros(128).Str("DICN");
  Bytes shortStream;
  shortStream.Str("DICM");
  // The prefix is "DICM" at offsets 128 to 131; a 4-byte stream is too short to hold it and yields
  // false.
  EXPECT_TRUE(TDicomDataset::HasDicmPrefix(yes.Stream().get()));
  EXPECT_FALSE(TDicomDataset::HasDicmPrefix(no.Stream().get()));
  EXPECT_FALSE(TDicomDataset::HasDicmPrefix(shortStream.Stream().get()));
}

// ---- Saving ----

void FillSmallImage(TDicomAttributes& L, int Frames) {
  // Builds a 2 by 2, one-sample, 8-bit image with SOP class and instance UIDs; Frames 0 leaves out
  // (0028,0008) but still adds one frame.
  L.SetString(0x0008, 0x0016, "1.2.840.10008.5.1.4.1.1.7");
  L.SetString(0x0008, 0x0018, "1.2.3.4.5");
  L.SetString(0x0010, 0x0010, "Doe^Jane");
  if (Frames > 0) L.SetInteger(0x0028, 0x0008, Frames);
  L.SetInteger(0x0028, 0x0002, 1);
  L.SetInteger(0x0028, 0x0010, 2);
  L.SetInteger(0x0028, 0x0011, 2);
  L.SetInteger(0x0028, 0x0100, 8);
  // std::max gives at least one frame; frame i holds four bytes of 10*(i+1), so frame 1 is four
  // bytes of 20, the 0x14 checked in later tests.
  for (int i = 0; i < std::max(Frames, 1); ++i) {
    const uint8_t v = static_cast<uint8_t>(10 * (i + 1));
    AddFrame(L, tsExplicitVRLittleEndian, {v, v, v, v});
  }
}

TEST(SaveToStream, Part10LayoutInExplicitLittleEndian) {
  TDicomDataset d;
  FillSmallImage(*d.GetAttributes(), 0);
  // Expected layout: 128 zero bytes of preamble, "DICM", and group 0002 from offset 132.
  const Buffer bytes = Save(d, true, tsExplicitVRLittleEndian);
  EXPECT_EQ(Buffer(bytes.begin(), bytes.begin() + 128), Buffer(128, 0));
  EXPECT_EQ(std::string(bytes.begin() + 128, bytes.begin() + 132), "DICM");
  // (0002,0000) UL holds the byte count of the rest of group 0002.
  EXPECT_EQ(fixture::Hex(bytes.data() + 132, 8), "02000000554C0400");
  // In explicit VR, a UL element has a 4-byte tag, a 2-byte VR and a 2-byte length, so its value
  // sits at 140 and the next element starts at 144; 144 plus the group length is where the data
  // set begins.
  uint32_t groupLength;
  std::memcpy(&groupLength, bytes.data() + 140, 4);
  EXPECT_EQ(fixture::Hex(bytes.data() + 144, 14),
            "020001004F4200000200000000"
            "01");
  size_t dataSet = 144 + groupLength;
  EXPECT_EQ(bytes[dataSet], 0x08);  // (0008,0000) follows the meta information
  EXPECT_EQ(bytes[dataSet + 1], 0x00);

  auto back = Load(bytes);
  TDicomAttributes* meta = back->GetMetaAttributes();
  EXPECT_EQ(meta->GetString(0x0002, 0x0002), "1.2.840.10008.5.1.4.1.1.7");
  EXPECT_EQ(meta->GetString(0x0002, 0x0003), "1.2.3.4.5");
  EXPECT_EQ(meta->GetString(0x0002, 0x0010), "1.2.840.10008.1.2.1");
  EXPECT_EQ(meta->GetString(0x0002, 0x0012), "1.2.826.0.1.3680043.8.71.0.1");
  EXPECT_EQ(meta->GetString(0x0002, 0x0013), DicomImplementationVersionName);
  // (0002,0013) is SH and (0002,0016) is AE, and values of both VRs hold at most 16 characters.
  EXPECT_LE(DicomImplementationVersionName.size(), 16u);
  EXPECT_EQ(meta->GetString(0x0002, 0x0016), DicomImplementationVersionName);
  EXPECT_EQ(back->GetAttributes()->GetString(0x0010, 0x0010), "Doe^Jane");
}

TEST(SaveToStream, MissingSopUidsGetTheDefaultClassAndAFreshInstance) {
  TDicomDataset d;
  d.GetAttributes()->SetString(0x0010, 0x0010, "Doe^Jane");
  // Neither (0008,0016) nor (0008,0018) is set, so the meta group gets the default class UID, and
  // each save makes its own instance UID, hence the two saves differ.
  auto first = Load(Save(d, true, tsExplicitVRLittleEndian));
  auto second = Load(Save(d, true, tsExplicitVRLittleEndian));
  EXPECT_EQ(first->GetMetaAttributes()->GetString(0x0002, 0x0002), "1.2.840.10008.1.3.10");
  const std::string a = first->GetMetaAttributes()->GetString(0x0002, 0x0003);
  const std::string b = second->GetMetaAttributes()->GetString(0x0002, 0x0003);
  EXPECT_TRUE(a.starts_with(std::string(DicomUIDRoot) + ".")) << a;
  EXPECT_NE(a, b);
  EXPECT_LE(a.size(), 64u);
  EXPECT_EQ(a.find_first_not_of("0123456789."), std::string::npos);
  // Walks the UID component by component: at moves to one past the next dot or to the end, and a
  // component may start with 0 only when it is the single digit 0.
  for (size_t at = 0; at < a.size();
       at = a.find('.', at) == std::string::npos ? a.size() : a.find('.', at) + 1) {
    const size_t end = std::min(a.find('.', at), a.size());
    EXPECT_TRUE(end - at == 1 || a[at] != '0') << "component with a leading zero in " << a;
  }
  EXPECT_EQ(d.GetAttributes()->Find(0x0008, 0x0018), nullptr);  // the data set itself is not changed
}

TEST(SaveToStream, ImplicitWithoutPreambleIsARawStream) {
  TDicomDataset d;
  FillSmallImage(*d.GetAttributes(), 0);
  // A group 0002 element placed in the data set itself; a raw save must leave it out, and the
  // reload confirms it is absent.
  d.GetAttributes()->SetString(0x0002, 0x0010, "1.2.840.10008.1.2.1");  // stray meta element
  const Buffer bytes = Save(d, false, tsImplicitVRLittleEndian);
  EXPECT_EQ(fixture::Hex(bytes.data(), 4), "08001600");  // (0008,0016) first: no preamble, no group 0002
  // With no DICM prefix, the reload takes the raw implicit path, so no meta group is found.
  auto back = Load(bytes);
  EXPECT_EQ(back->GetMetaAttributes()->GetCount(), 0);
  EXPECT_EQ(back->GetAttributes()->GetString(0x0010, 0x0010), "Doe^Jane");
  EXPECT_EQ(back->GetAttributes()->Find(0x0002, 0x0010), nullptr);
}

TEST(SaveToStream, ImplicitWithPreambleIsAPart10File) {
  TDicomDataset d;
  FillSmallImage(*d.GetAttributes(), 0);
  // A preamble gives even the implicit syntax a Part 10 header, whose meta group names implicit
  // little-endian.
  const Buffer bytes = Save(d, true, tsImplicitVRLittleEndian);
  EXPECT_EQ(std::string(bytes.begin() + 128, bytes.begin() + 132), "DICM");
  auto back = Load(bytes);
  EXPECT_EQ(back->GetMetaAttributes()->GetString(0x0002, 0x0010), "1.2.840.10008.1.2");
  EXPECT_EQ(back->GetAttributes()->GetString(0x0010, 0x0010), "Doe^Jane");
  EXPECT_EQ(back->GetAttributes()->Find(0x7FE0, 0x0010)->GetCount(), 1);
}

TEST(SaveToStream, OneFrameOfAMultiFrameImage) {
  // The pass without (0028,0008) checks that the one-frame file still gets a count of 1 when the
  // source had none.
  for (bool hadCount : {true, false}) {
    TDicomDataset d;
    FillSmallImage(*d.GetAttributes(), 3);
    if (!hadCount)
      d.GetAttributes()->Delete([&] {
        // The list is sorted, if it is marked dirty, before SearchTag gives the index, so the
        // index matches the order Delete uses.
        int i = -1;
        d.GetAttributes()->SortIfDirty();
        d.GetAttributes()->SearchTag(0x0028, 0x0008, i);
        return i;
      }());
    // Frame 1 selects the second frame, whose four bytes of 20 must be the only value written.
    auto back = Load(Save(d, true, tsExplicitVRLittleEndian, 1));
    EXPECT_EQ(back->GetAttributes()->GetInteger(0x0028, 0x0008), 1);
    TDicomAttribute* p = back->GetAttributes()->Find(0x7FE0, 0x0010);
    ASSERT_EQ(p->GetCount(), 1);
    EXPECT_EQ(fixture::Hex(p->GetFrame(0)->GetData(), 4), "14141414");
    // The data set in memory is as it was.
    TDicomAttribute* count = d.GetAttributes()->Find(0x0028, 0x0008);
    if (hadCount) {
      ASSERT_NE(count, nullptr);
      EXPECT_EQ(count->GetAsInteger(0), 3);
    } else {
      EXPECT_EQ(count, nullptr);
    }
  }
}

TEST(SaveToStream, PhotometricInterpretationIsWrittenAsStored) {
  TDicomDataset d;
  // YBR_FULL_422 with a JPEG baseline frame: the save must neither rewrite it in the file nor
  // change it in memory.
  d.GetAttributes()->SetString(0x0028, 0x0004, "YBR_FULL_422");
  AddFrame(*d.GetAttributes(), tsJpegBaseline, {0xFF, 0xD8, 0xFF, 0xD9});
  auto back = Load(Save(d, true, tsJpegBaseline));
  EXPECT_EQ(back->GetAttributes()->GetString(0x0028, 0x0004), "YBR_FULL_422");
  EXPECT_EQ(d.GetAttributes()->GetString(0x0028, 0x0004), "YBR_FULL_422");
}

TEST(BuildMetaHeader, UnknownCodeIsWrittenAsPrivate) {
  TDicomDataset d;
  // 0x2017 matches no known code, so the call returns tsPrivate and writes "private" as the UID; a
  // known code is returned as given.
  EXPECT_EQ(d.BuildMetaHeader(0x2017), tsPrivate);
  EXPECT_EQ(d.GetMetaAttributes()->GetString(0x0002, 0x0010), "private");
  EXPECT_EQ(d.BuildMetaHeader(tsRleLossless), tsRleLossless);
  EXPECT_EQ(d.GetMetaAttributes()->GetString(0x0002, 0x0010), "1.2.840.10008.1.2.5");
  // The group length counts the explicit little-endian encoding of the rest of the group.
  EXPECT_EQ(d.GetMetaAttributes()->GetInteger(0x0002, 0x0000),
            GetGroupLength(*d.GetMetaAttributes(), 0x0002, tsExplicitVRLittleEndian));
}

TEST(MergeFragments, JoinsValuesAndDropsAMarkedOffsetTable) {
  TDicomAttributes list;
  // The first value, four zero bytes marked as an offset table, is dropped; the fragments {1,2}
  // and {3} are joined into one 3-byte value.
  AddFrame(list, tsJpegBaseline, {0, 0, 0, 0});
  AddFrame(list, tsJpegBaseline, {1, 2});
  AddFrame(list, tsJpegBaseline, {3});
  TDicomAttribute* p = list.Find(0x7FE0, 0x0010);
  p->HasOffsetTable = true;
  MergeFragments(p);
  ASSERT_EQ(p->GetCount(), 1);
  EXPECT_FALSE(p->HasOffsetTable);
  EXPECT_EQ(fixture::Hex(p->GetFrame(0)->GetData(), 3), "010203");
  EXPECT_EQ(p->GetFrame(0)->TransferSyntax, tsJpegBaseline);
  // A small first value without the mark is a fragment like any other.
  TDicomAttributes other;
  // Without HasOffsetTable, the same four-byte first value is kept, so 4 plus 2 gives a 6-byte
  // merged value.
  AddFrame(other, tsJpegBaseline, {0, 0, 0, 0});
  AddFrame(other, tsJpegBaseline, {1, 2});
  MergeFragments(other.Find(0x7FE0, 0x0010));
  EXPECT_EQ(other.Find(0x7FE0, 0x0010)->GetFrame(0)->Size, 6);
}

// ---- Files and kept streams ----

TEST(LoadFromFile, KeepStreamLeavesFramesInTheFile) {
  const std::string path = TempPath("keep.dcm");
  Bytes b;
  b.Part10("1.2.840.10008.1.2.1").ExRaw(0x7FE0, 0x0010, "OB", {1, 2, 3, 4});
  WriteFile(path, b);
  {
    TDicomDataset d;
    // Keeping the stream leaves the file open as the data set's stream and the frames deferred;
    // GetData then reads the four bytes from the file.
    d.LoadFromFile(path, true);
    ASSERT_NE(d.GetStream(), nullptr);
    EXPECT_EQ(d.GetFileName(), path);
    TDicomImageData* f = d.GetAttributes()->Find(0x7FE0, 0x0010)->GetFrame(0);
    EXPECT_TRUE(f->Deferred);
    EXPECT_EQ(fixture::Hex(f->GetData(), 4), "01020304");
  }
  {
    TDicomDataset d;
    // Without the keep flag, no stream is kept, and frames are read into memory during the load.
    d.LoadFromFile(path);
    EXPECT_EQ(d.GetStream(), nullptr);
    EXPECT_FALSE(d.GetAttributes()->Find(0x7FE0, 0x0010)->GetFrame(0)->Deferred);
  }
  std::remove(path.c_str());
}

TEST(LoadFromFile, FailedLoadClosesTheFile) {
  const std::string path = TempPath("broken.dcm");
  Bytes b;
  b.Part10("1.2.840.10008.1.2.1").Ex(0x0008, 0x0060, "CS", "MR").ExHeader(0x0010, 0x0010, "PN", 100);
  WriteFile(path, b);
  // Counted before the loop: each failing load, with or without keep, must close its descriptor,
  // so the count returns to this value.
  const int before = OpenFileCount();
  for (bool keep : {false, true}) {
    TDicomDataset d;
    EXPECT_THROW(d.LoadFromFile(path, keep), Exception);
    EXPECT_EQ(d.GetStream(), nullptr);
    EXPECT_EQ(OpenFileCount(), before) << keep;
  }
  std::remove(path.c_str());
}

TEST(LoadFromFile, MissingFileRaisesTheFileError) {
  TDicomDataset d;
  // A file that cannot be opened raises EFOpenError, not a read error.
  EXPECT_THROW(d.LoadFromFile(TempPath("does_not_exist.dcm")), EFOpenError);
}

// A file is read through a buffer: values larger than it, of odd sizes, and texts across its edges read as
// from memory, and a value cut off by the end of the file still fails.
TEST(LoadFromFile, ValuesAcrossTheReadBufferReadAsFromMemory) {
  const std::string path = TempPath("large.dcm");
  // Byte i is i*31+seed truncated to 8 bits, so neighbouring bytes differ and a byte shifted by a
  // buffer edge changes the value.
  auto pattern = [](size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 31 + seed);
    return v;
  };
  Bytes b;
  // A 65530-byte value, 32 LO texts, a 131074-byte value and a 70000-byte pixel value put element
  // starts at many different offsets in the file.
  b.Part10("1.2.840.10008.1.2.1").ExRaw(0x0009, 0x1001, "OB", pattern(65530, 1));
  for (uint16_t e = 0x1010; e < 0x1030; ++e)
    b.Ex(0x0009, e, "LO", "text across the edge " + std::to_string(e));
  b.ExRaw(0x0009, 0x1100, "OB", pattern(131073 + 1, 2)).Ex(0x0010, 0x0010, "PN", "After^Large");
  b.ExRaw(0x7FE0, 0x0010, "OB", pattern(70000, 3));
  WriteFile(path, b);
  TDicomDataset fromFile;
  fromFile.LoadFromFile(path);
  auto memory = b.Stream();
  TDicomDataset fromMemory;
  fromMemory.LoadFromStream(memory.get());
  // Reading through the file's buffer must give the same attributes as parsing the same bytes from
  // memory.
  EXPECT_EQ(fixture::Describe(*fromFile.GetAttributes()), fixture::Describe(*fromMemory.GetAttributes()));
  EXPECT_EQ(fromFile.GetAttributes()->GetString(0x0010, 0x0010), "After^Large");

  Bytes cut;
  // The header announces 200000 bytes, but only 150000 follow, so the file load must throw rather
  // than return a short value.
  cut.Part10("1.2.840.10008.1.2.1").ExHeader(0x7FE0, 0x0010, "OB", 200000).Raw(pattern(150000, 4));
  WriteFile(path, cut);
  TDicomDataset truncated;
  EXPECT_THROW(truncated.LoadFromFile(path), Exception);
  std::remove(path.c_str());
}

TEST(SetStream, DeleteOnFreeRemovesTheFileWithTheDataSet) {
  const std::string path = TempPath("temp.dcm");
  Bytes b;
  b.Part10("1.2.840.10008.1.2.1").Ex(0x0008, 0x0060, "CS", "MR");
  WriteFile(path, b);
  {
    // The test opens and loads the stream itself, then hands it over with its path and
    // DeleteOnFree set, so destroying d removes the file.
    auto file = std::make_unique<TFileStream>(path, fmOpenRead | fmShareDenyNone);
    TDicomDataset d;
    d.LoadFromStream(file.get(), true);
    d.SetStream(std::move(file), path, true);
    EXPECT_TRUE(d.GetDeleteOnFree());
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

// Marking the kept file for deletion hands the kept stream back in; it stays open and is freed once.
TEST(SetStream, TheKeptStreamItselfStaysOpenAndIsMarked) {
  const std::string path = TempPath("kept_itself.dcm");
  Bytes b;
  b.Part10("1.2.840.10008.1.2.1").ExRaw(0x7FE0, 0x0010, "OB", {1, 2, 3, 4});
  WriteFile(path, b);
  {
    TDicomDataset d;
    d.LoadFromFile(path, true);
    TStream* kept = d.GetStream();
    // The data set is given, wrapped anew, the stream it already keeps; it must keep that same
    // pointer open, and frames must still read from it.
    d.SetStream(std::unique_ptr<TStream>(kept), path, true);
    EXPECT_EQ(d.GetStream(), kept);
    EXPECT_TRUE(d.GetDeleteOnFree());
    EXPECT_EQ(fixture::Hex(d.GetAttributes()->Find(0x7FE0, 0x0010)->GetFrame(0)->GetData(), 4), "01020304");
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(SetStream, AFileLoadedAfterwardsIsNotDeletedWithTheDataSet) {
  const std::string temp = TempPath("marked.dcm");
  const std::string kept = TempPath("users.dcm");
  Bytes b;
  b.Part10("1.2.840.10008.1.2.1").Ex(0x0008, 0x0060, "CS", "MR");
  WriteFile(temp, b);
  WriteFile(kept, b);
  {
    TDicomDataset d;
    // temp is marked for deletion first; loading kept with the keep flag replaces the stream and
    // clears the mark, so kept survives d.
    d.SetStream(std::make_unique<TFileStream>(temp, fmOpenRead | fmShareDenyNone), temp, true);
    d.LoadFromFile(kept, true);
    EXPECT_EQ(d.GetFileName(), kept);
    EXPECT_FALSE(d.GetDeleteOnFree());
  }
  EXPECT_TRUE(std::filesystem::exists(kept));
  std::remove(temp.c_str());
  std::remove(kept.c_str());
}

TEST(SaveToFile, KeepStreamPointsFramesIntoTheNewFile) {
  const std::string path = TempPath("saved.dcm");
  {
    TDicomDataset d;
    FillSmallImage(*d.GetAttributes(), 2);
    // The two trailing true arguments keep the new file as the stream and, as the check after the
    // block shows, mark it for deletion with the data set.
    d.SaveToFile(path, true, tsExplicitVRLittleEndian, 100, true, true);
    ASSERT_NE(d.GetStream(), nullptr);
    TDicomImageData* f = d.GetAttributes()->Find(0x7FE0, 0x0010)->GetFrame(1);
    EXPECT_EQ(f->Stream, d.GetStream());
    // After Unload, frame 1 is reread from the new file, which holds the four bytes of 20 written
    // for it.
    f->Unload();
    EXPECT_EQ(fixture::Hex(f->GetData(), 4), "14141414");
    EXPECT_TRUE(std::filesystem::exists(path));
  }
  EXPECT_FALSE(std::filesystem::exists(path));  // DeleteOnFree
}

TEST(SaveToFile, SavingOverTheKeptFileReadsItsFramesFirst) {
  const std::string path = TempPath("over.dcm");
  {
    TDicomDataset d;
    FillSmallImage(*d.GetAttributes(), 2);
    d.SaveToFile(path, true, tsExplicitVRLittleEndian);
  }
  {
    TDicomDataset d;
    // Frames stay deferred in the kept file; saving over the same path must read them first, or
    // frame 1 could not be read back as written.
    d.LoadFromFile(path, true);
    EXPECT_TRUE(d.GetAttributes()->Find(0x7FE0, 0x0010)->GetFrame(1)->Deferred);
    d.GetAttributes()->SetString(0x0010, 0x0010, "Renamed^Patient");
    d.SaveToFile(path, true, tsExplicitVRLittleEndian);
  }
  TDicomDataset back;
  back.LoadFromFile(path);
  EXPECT_EQ(back.GetAttributes()->GetString(0x0010, 0x0010), "Renamed^Patient");
  EXPECT_EQ(fixture::Hex(back.GetAttributes()->Find(0x7FE0, 0x0010)->GetFrame(1)->GetData(), 4), "14141414");
  std::remove(path.c_str());
}

// A sink that takes every byte and cannot go back, as a character device does (lseek answers 0).
class TForwardOnlySink : public TStream {
 public:
  // Read yields nothing, Write accepts every byte, and Seek always answers 0, so any move to a
  // nonzero offset reports the wrong position.
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void*, int64_t Count) override { return Count; }
  int64_t Seek(int64_t, TSeekOrigin) override { return 0; }
};

TEST(SaveToStream, ASinkThatCannotSeekIsReportedAsSuch) {
  TDicomDataset d;
  FillSmallImage(*d.GetAttributes(), 1);
  TForwardOnlySink sink;
  try {
    // Saving must fail with an EStreamError whose message names the offset that could not be
    // reached.
    d.SaveToStream(&sink, true, tsExplicitVRLittleEndian, 100, false, -1);
    FAIL() << "saving into a sink that cannot seek succeeded";
  } catch (EStreamError& e) {
    EXPECT_NE(e.Message.find("cannot be positioned at offset"), std::string::npos) << e.Message;
  }
  // The same through a file name: /dev/null is such a device.
  EXPECT_THROW(d.SaveToFile("/dev/null", true, tsExplicitVRLittleEndian), EStreamError);
}

// A write that fails names the file and the system's reason, and leaves the old file as it was.
TEST(SaveToFile, AFailedWriteNamesTheFileAndTheReason) {
  TDicomDataset d;
  FillSmallImage(*d.GetAttributes(), 1);
  // Returns the EWriteError message, or "saved" when SaveToFile returns normally.
  const auto message = [&](const std::string& Path) {
    try {
      d.SaveToFile(Path, true, tsExplicitVRLittleEndian);
    } catch (const EWriteError& e) {
      return e.Message;
    }
    return std::string("saved");
  };
  // A device is written in place.
  EXPECT_EQ(message("/dev/full"), "Cannot write file \"/dev/full\": No space left on device");

  // A regular file through its temporary file, which cannot grow past the limit.
  TempFolder dir;
  const std::string path = dir.Write("image.dcm", "old");
  const std::string limited = [&] {
    // The limit lives only while this immediately invoked lambda runs, so later file operations in
    // the test are not bounded by it.
    TFileSizeLimit limit(200);
    return message(path);
  }();
  EXPECT_EQ(limited, "Cannot write file \"" + path + "\": File too large");
  std::ifstream in(path, std::ios::binary);
  // The failed save leaves "old" untouched, and only image.dcm is left in the folder.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1)
      << "the temporary file goes";
}

// The writer writes a few bytes at a time and the parser reads them so: through the file stream, a file of
// small elements takes a few system calls, not one or more per element.
TEST(SaveToFile, SmallElementsTakeFewSystemCalls) {
  TempFolder dir;
  struct TCase {
    int Elements;
    int64_t Writes;
    int64_t Reads;
  };
  // With no extra elements at most 1 write and 2 reads are allowed, and with 5000 at most 2 writes
  // and 3 reads; counts that low need the bytes moved in large blocks.
  for (const TCase& c : {TCase{0, 1, 2}, TCase{5000, 2, 3}}) {
    TDicomDataset d;
    FillSmallImage(*d.GetAttributes(), 1);
    // A private creator and its elements.
    for (int i = -1; i < c.Elements && c.Elements > 0; ++i) {
      auto a = std::make_unique<TDicomAttribute>(d.GetAttributes(), 0x0009, i < 0 ? 0x0010 : 0x1000 + i);
      a->SetVR(vrLO);
      a->SetValueKind(vkString);
      d.GetAttributes()->Add(std::move(a))->SetAsString(0, i < 0 ? "KESTRA TEST" : "V" + std::to_string(i));
    }
    const std::string path = dir / ("elements" + std::to_string(c.Elements) + ".dcm");
    TSystemCallCounter saving;
    d.SaveToFile(path, true, tsExplicitVRLittleEndian);
    EXPECT_LE(saving.Counts().Writes, c.Writes) << c.Elements << " elements";
    TSystemCallCounter loading;
    TDicomDataset kept;
    kept.LoadFromFile(path, true);  // parsed from the file stream itself
    EXPECT_LE(loading.Counts().Reads, c.Reads) << c.Elements << " elements";
    // Fewer system calls must not change the data: the kept file must describe the same as the
    // source.
    EXPECT_EQ(fixture::Describe(*kept.GetAttributes()), fixture::Describe(*d.GetAttributes()));
    // Prints size and call counts for inspection only; the assertions above decide the result.
    std::printf("%d elements: %ju bytes, %jd writes, %jd reads\n", c.Elements,
                static_cast<uintmax_t>(std::filesystem::file_size(path)),
                static_cast<intmax_t>(saving.Counts().Writes), static_cast<intmax_t>(loading.Counts().Reads));
  }
}

// A save removes the temporary files that interrupted saves of the same file left beside it; not the one
// of a save at work, nor those of other files.
TEST(SaveToFile, RemovesLeftoversOfInterruptedSaves) {
  TempFolder dir;
  // atWork and interrupted are leftovers of image.dcm, and other belongs to another file; all
  // three are made alike by leftovers::Make.
  const std::string atWork = dir / SaveTemporaryName("image.dcm", 0);
  const std::string interrupted = dir / SaveTemporaryName("image.dcm", 2);
  const std::string other = dir / SaveTemporaryName("other.dcm", 0);
  for (const std::string& f : {interrupted, atWork, other}) leftovers::Make(f, 3600);
  // The writer holds atWork as a save in progress, which must survive while interrupted is
  // removed.
  leftovers::TWriter writer(atWork);
  TDicomDataset d;
  FillSmallImage(*d.GetAttributes(), 1);
  d.SaveToFile(dir / "image.dcm", true, tsExplicitVRLittleEndian);
  EXPECT_FALSE(std::filesystem::exists(interrupted));
  EXPECT_TRUE(std::filesystem::exists(atWork));
  EXPECT_TRUE(std::filesystem::exists(other));
  EXPECT_TRUE(std::filesystem::exists(dir / "image.dcm"));
}

TEST(SaveToFile, ImplicitWithPreambleIsReadBackAsPart10) {
  const std::string path = TempPath("implicit.dcm");
  TDicomDataset d;
  FillSmallImage(*d.GetAttributes(), 0);
  // An implicit save with a preamble reads back through the Part 10 path, with the same attributes
  // as the source.
  d.SaveToFile(path, true, tsImplicitVRLittleEndian);
  TDicomDataset back;
  back.LoadFromFile(path);
  EXPECT_EQ(back.GetMetaAttributes()->GetString(0x0002, 0x0010), "1.2.840.10008.1.2");
  EXPECT_EQ(fixture::Describe(*back.GetAttributes()), fixture::Describe(*d.GetAttributes()));
  std::remove(path.c_str());
}

TEST(RemoveMetaGroup, RemovesOnlyGroup0002) {
  TDicomDataset d;
  d.GetAttributes()->SetString(0x0002, 0x0010, "1.2");
  d.GetAttributes()->SetString(0x0002, 0x0013, "X");
  d.GetAttributes()->SetString(0x0008, 0x0060, "MR");
  // Of the three elements, only the two in group 0002 go, leaving (0008,0060).
  d.RemoveMetaGroup();
  EXPECT_EQ(d.GetAttributes()->GetCount(), 1);
}

TEST(CreateAttributes, HandsThePreviousListToTheCaller) {
  TDicomDataset d;
  d.GetAttributes()->SetString(0x0008, 0x0060, "MR");
  // The previous list is returned to the caller as owner, and d gets an empty one; the returned
  // list can then seed a new data set.
  std::unique_ptr<TDicomAttributes> old = d.CreateAttributes();
  EXPECT_EQ(old->GetString(0x0008, 0x0060), "MR");
  EXPECT_EQ(d.GetAttributes()->GetCount(), 0);
  TDicomDataset from(std::move(old));
  EXPECT_EQ(from.GetAttributes()->GetString(0x0008, 0x0060), "MR");
}

}  // namespace

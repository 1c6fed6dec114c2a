// The element list: lazy sorting, lookups, typed access by tag and by dictionary index, selection flags,
// and the image and waveform factory hook.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "DCM_Attributes.h"
#include "DCM_Dict.h"
#include "ElementTestSupport.h"
#include "Exception.h"

// Stand-ins for the imaging layer's classes, which this test executable does not link.
class TDicomImage {
 public:
  // Keeps the owning list so tests can check that the factory received the right one.
  explicit TDicomImage(TDicomAttributes* A) : Attributes(A) {}
  TDicomAttributes* Attributes;
  // Values the fixture's factory getters hand back; the defaults give an unwindowed single-frame
  // image.
  int WindowCenter = 0;
  int WindowWidth = 0;
  int FrameCount = 1;
};
class TDicomWaveForm {
 public:
  explicit TDicomWaveForm(TDicomAttributes* A) : Attributes(A) {}
  TDicomAttributes* Attributes;
};

namespace {

// Reads tags in the list's current order; GetItem does not sort, so the result shows whether a
// sort has happened.
std::vector<uint32_t> Tags(const TDicomAttributes& list) {
  std::vector<uint32_t> tags;
  for (int i = 0; i < list.GetCount(); ++i) tags.push_back(list.GetItem(i)->GetTag());
  return tags;
}

// Add skips lookup, so it neither sorts nor rejects a tag that is already present.
void AddTag(TDicomAttributes& list, uint16_t group, uint16_t element) {
  list.Add(std::make_unique<TDicomAttribute>(&list, group, element));
}

// ---- Lookup and order ----

TEST(ElementList, AppendsKeepTheirOrderUntilTheNextLookup) {
  TDicomAttributes list;
  AddTag(list, 0x0020, 0x0013);
  AddTag(list, 0x0008, 0x0018);
  EXPECT_EQ(list.GetItem(0)->GetTag(), 0x00200013u);  // the list as it stands
  // Find sorts the list first, so afterwards index 0 holds the lower tag 0008:0018.
  ASSERT_NE(list.Find(0x0008, 0x0018), nullptr);
  EXPECT_EQ(list.GetItem(0)->GetTag(), 0x00080018u);
  EXPECT_EQ(list.GetItem(1)->GetTag(), 0x00200013u);
}

// Tags compare as unsigned 32-bit numbers, so 0x80010001 and 0xFFFEE000 sort last; as signed
// numbers they would be negative and sort first.
TEST(ElementList, SortsTagsAsUnsignedNumbers) {
  TDicomAttributes list;
  AddTag(list, 0xFFFE, 0xE000);
  AddTag(list, 0x7FE0, 0x0010);
  AddTag(list, 0x8001, 0x0001);
  AddTag(list, 0x0008, 0xFFFF);
  AddTag(list, 0x0008, 0x0001);
  list.SortIfDirty();
  EXPECT_EQ(Tags(list),
            (std::vector<uint32_t>{0x00080001u, 0x0008FFFFu, 0x7FE00010u, 0x80010001u, 0xFFFEE000u}));
  for (uint32_t tag : Tags(list)) {
    int index = -1;
    // The group is the high 16 bits and the element the low 16 bits of the tag.
    EXPECT_TRUE(list.SearchTag(static_cast<uint16_t>(tag >> 16), static_cast<uint16_t>(tag), index));
    EXPECT_EQ(list.GetItem(index)->GetTag(), tag);
  }
  // A miss resets the index to -1 even when it held 5 before.
  int index = 5;
  EXPECT_FALSE(list.SearchTag(0x0010, 0x0010, index));
  EXPECT_EQ(index, -1);
  EXPECT_EQ(list.Find(0xFFFF, 0xFFFF), nullptr);
}

// A new element takes its VR from the dictionary (0028:0010 gives US) and its owner from the list;
// a second call finds it instead of adding.
TEST(ElementList, FindOrAddMakesAnElementOnlyOnce) {
  TDicomAttributes list;
  TDicomAttribute* a = list.FindOrAdd(0x0028, 0x0010);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->GetVR(), vrUS);
  EXPECT_EQ(a->GetOwner(), &list);
  EXPECT_EQ(list.FindOrAdd(0x0028, 0x0010), a);
  EXPECT_EQ(list.GetCount(), 1);
}

// Duplicates stay in the list and Find returns one of them; which one is not pinned.
TEST(ElementList, DuplicateTagsAreKeptAndFound) {
  TDicomAttributes list;
  AddTag(list, 0x0010, 0x0010);
  AddTag(list, 0x0008, 0x0020);
  AddTag(list, 0x0010, 0x0010);
  EXPECT_EQ(list.GetCount(), 3);
  TDicomAttribute* found = list.Find(0x0010, 0x0010);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->GetTag(), 0x00100010u);
}

TEST(ElementList, GetItemOutsideTheListRaises) {
  TDicomAttributes list;
  AddTag(list, 0x0010, 0x0010);
  EXPECT_THROW(list.GetItem(1), EListError);
  EXPECT_THROW(list.GetItem(-1), EListError);
  EXPECT_THROW(list.Delete(1), EListError);
}

// Add sets the owner even on an element built with none; a null pointer adds nothing and is
// returned as is.
TEST(ElementList, AddTakesOwnership) {
  TDicomAttributes list;
  auto attribute = std::make_unique<TDicomAttribute>(nullptr, 0x0010, 0x0010);
  TDicomAttribute* raw = attribute.get();
  EXPECT_EQ(list.Add(std::move(attribute)), raw);
  EXPECT_EQ(raw->GetOwner(), &list);
  EXPECT_EQ(list.Add(nullptr), nullptr);
  EXPECT_EQ(list.GetCount(), 1);
}

TEST(ElementList, DeleteAndClearFreeElements) {
  TDicomAttributes list;
  AddTag(list, 0x0010, 0x0010);
  AddTag(list, 0x0010, 0x0020);
  // Sorted first, so index 0 refers to 0010:0010 in tag order.
  list.SortIfDirty();
  list.Delete(0);
  ASSERT_EQ(list.GetCount(), 1);
  EXPECT_EQ(list.GetItem(0)->GetTag(), 0x00100020u);
  list.Clear();
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(list.Find(0x0010, 0x0020), nullptr);
}

// The item is a list of its own owned by the sequence value; the outer list shows the sequence
// only as its display text.
TEST(ElementList, SequenceItemsAreOwnedListsOfTheirOwn) {
  TDicomAttributes list;
  TDicomAttribute* seq = list.FindOrAdd(0x0008, 0x1140);
  auto item = std::make_unique<TDicomAttributes>();
  item->SetString(0x0008, 0x1155, "1.2.3");
  seq->AddValue(std::move(item));
  ASSERT_NE(seq->GetItem(0), nullptr);
  EXPECT_EQ(seq->GetItem(0)->GetString(0x0008, 0x1155), "1.2.3");
  EXPECT_EQ(list.GetString(0x0008, 0x1140), "Sequence Data");
}

// ---- Typed access ----

TEST(ElementList, GetStringJoinsValuesAndTrimsTheRight) {
  TDicomAttributes list;
  EXPECT_EQ(list.GetString(0x0008, 0x0060), "");
  TDicomAttribute* a = list.FindOrAdd(0x0008, 0x0060);
  a->SetAsString(0, "A");
  a->SetAsString(1, "B ");
  EXPECT_EQ(list.GetString(0x0008, 0x0060), "A\\B");
}

// Numbers show with two decimals and the thousands separator: 40 gives "40.00" and 1500.25 gives
// "1,500.25".
TEST(ElementList, GetStringShowsNumbersAsDisplayTexts) {
  SettingsGuard pin(EnglishSettings());
  TDicomAttributes list;
  TDicomAttribute* a = list.FindOrAdd(0x0028, 0x1050);
  a->SetAsFloat(0, 40);
  a->SetAsFloat(1, 1500.25);
  EXPECT_EQ(list.GetString(0x0028, 0x1050), "40.00\\1,500.25");
}

TEST(ElementList, GetIntegerOfAnAbsentTagIsZero) {
  TDicomAttributes list;
  EXPECT_EQ(list.GetInteger(0x0028, 0x0010), 0);
  list.SetInteger(0x0028, 0x0010, 512);
  EXPECT_EQ(list.GetInteger(0x0028, 0x0010), 512);
}

// The dictionary gives 0010:0010 the VR PN; a second set replaces the value and adds no element.
TEST(ElementList, SetStringCreatesOnceAndReplaces) {
  TDicomAttributes list;
  list.SetString(0x0010, 0x0010, "X");
  ASSERT_EQ(list.GetCount(), 1);
  EXPECT_EQ(list.GetItem(0)->GetVR(), vrPN);
  EXPECT_EQ(list.GetString(0x0010, 0x0010), "X");
  list.SetString(0x0010, 0x0010, "Y");
  EXPECT_EQ(list.GetCount(), 1);
  EXPECT_EQ(list.GetString(0x0010, 0x0010), "Y");
}

// A date element rejects bad text with EConvertError and an integer with the base Exception;
// neither leaves a new element behind.
TEST(ElementList, FailedSetterLeavesNoNewElementBehind) {
  TDicomAttributes list;
  EXPECT_THROW(list.SetString(0x0008, 0x0020, "garbage"), EConvertError);
  EXPECT_THROW(list.SetInteger(0x0008, 0x0020, 20240131), Exception);
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(list.Find(0x0008, 0x0020), nullptr);

  // An element that was there stays, unchanged.
  list.SetString(0x0020, 0x0013, "7");
  // The failed conversion keeps the element and its earlier value 7.
  EXPECT_THROW(list.SetString(0x0020, 0x0013, "seven"), EConvertError);
  EXPECT_EQ(list.GetCount(), 1);
  EXPECT_EQ(list.GetInteger(0x0020, 0x0013), 7);
}

// Dictionary indexes resolve to tags: the transfer syntax index gives 0002:0010 with VR UI, and
// the instance number index gives 0020:0013.
TEST(ElementList, ByIndexAccessUsesTheDictionaryTag) {
  TDicomAttributes list;
  list.SetStringByIndex(ddiTransferSyntaxUID, "1.2.840.10008.1.2.1");
  ASSERT_EQ(list.GetCount(), 1);
  EXPECT_EQ(list.GetItem(0)->GetTag(), 0x00020010u);
  EXPECT_EQ(list.GetItem(0)->GetVR(), vrUI);
  EXPECT_EQ(list.GetStringByIndex(ddiTransferSyntaxUID), "1.2.840.10008.1.2.1");
  EXPECT_EQ(list.FindByIndex(ddiTransferSyntaxUID), list.GetItem(0));

  list.SetIntegerByIndex(ddiInstanceNumber, 5);
  EXPECT_NE(list.Find(0x0020, 0x0013), nullptr);
  EXPECT_EQ(list.GetIntegerByIndex(ddiInstanceNumber), 5);
  // By-index getters on an absent element answer 0 or null and do not create it.
  EXPECT_EQ(list.GetIntegerByIndex(ddiAcquisitionNumber), 0);
  EXPECT_EQ(list.FindByIndex(ddiAcquisitionNumber), nullptr);
}

// Getters answer empty for an index the dictionary lacks, while setters raise EInvalidArgument
// before adding anything.
TEST(ElementList, UnknownDictionaryIndexFindsNothingAndAddsNothing) {
  TDicomAttributes list;
  EXPECT_EQ(list.FindByIndex(100000), nullptr);
  EXPECT_EQ(list.GetStringByIndex(100000), "");
  EXPECT_EQ(list.GetIntegerByIndex(-5), 0);
  EXPECT_THROW(list.SetStringByIndex(100000, "x"), EInvalidArgument);
  EXPECT_THROW(list.SetIntegerByIndex(100000, 1), EInvalidArgument);
  EXPECT_EQ(list.GetCount(), 0);
}

// ---- Selection flags ----

TEST(ElementListFlags, LoadSelectionFlagsMirrorsThePrivateElements) {
  // The flags follow the private 2809 elements; any non-zero value sets a flag, so 001E holding 2
  // sets flag 2.
  TDicomAttributes list;
  list.SetInteger(0x2809, 0x001B, 1);
  list.SetInteger(0x2809, 0x001E, 2);
  // The result is false while 001F is missing and true once it holds 1.
  EXPECT_FALSE(list.LoadSelectionFlags());
  EXPECT_TRUE(list.GetImageIsSelected0());
  EXPECT_TRUE(list.GetImageIsSelected2());
  EXPECT_FALSE(list.GetImageIsSelected3());
  list.SetInteger(0x2809, 0x001F, 1);
  EXPECT_TRUE(list.LoadSelectionFlags());
  EXPECT_TRUE(list.GetImageIsSelected3());
}

// After the copy the list has four elements: 001B, 001E and 001F created with one zero value each,
// and 001D copied as 1.
TEST(ElementListFlags, CopySelectionFlagsCreatesTheMissingElementsWithZero) {
  TDicomAttributes source;
  source.SetInteger(0x2809, 0x001D, 1);
  TDicomAttributes list;
  list.SetImageIsSelected0(true);
  list.CopySelectionFlags(&source);
  EXPECT_EQ(list.GetCount(), 4);
  for (uint16_t element : {0x001B, 0x001E, 0x001F}) {
    ASSERT_NE(list.Find(0x2809, element), nullptr) << element;
    EXPECT_EQ(list.Find(0x2809, element)->GetCount(), 1);
    EXPECT_EQ(list.GetInteger(0x2809, element), 0);
  }
  EXPECT_EQ(list.GetInteger(0x2809, 0x001D), 1);
  // Flag 0, set beforehand, is now false, so the flags are read back from the copied elements.
  EXPECT_FALSE(list.GetImageIsSelected0());
  EXPECT_FALSE(list.GetImageIsSelected3());
}

// Each setter passes its own kind to OnChange (flag 0 gives 1, flag 1 gives 2, flag 3 gives 4) and
// fires only when a handler is set.
TEST(ElementListFlags, SettersFireTheChangeEventWithTheirKind) {
  TDicomAttributes list;
  list.SetImageIsSelected0(true);  // no handler: nothing happens
  std::vector<int> kinds;
  list.OnChange = [&](TDicomAttributes* sender, int kind) {
    EXPECT_EQ(sender, &list);
    kinds.push_back(kind);
  };
  list.SetImageIsSelected0(false);
  list.SetImageIsSelected1(true);
  list.SetImageIsSelected3(true);
  EXPECT_EQ(kinds, (std::vector<int>{1, 2, 4}));
  EXPECT_FALSE(list.GetImageIsSelected0());
  EXPECT_TRUE(list.GetImageIsSelected3());
  EXPECT_EQ(list.GetCount(), 0);  // only the flags change, not the private elements
}

// ---- Image and waveform factory ----

struct FactoryCounters {
  int ImagesMade = 0;
  int ImagesFreed = 0;
  int WaveFormsMade = 0;
  int WaveFormsFreed = 0;
  // Makes the next CreateImage raise once.
  bool FailNext = false;
  int Center = 40;
  int Width = 400;
  int Frames = 1;
};

// Installs a factory for one test and removes it afterwards.
class ImageFactoryTest : public ::testing::Test {
 protected:
  // SetDicomImageFactory returns the factory it replaces; TearDown puts it back so no test leaves
  // its factory installed.
  void SetUp() override {
    TDicomImageFactory f;
    f.CreateImage = [this](TDicomAttributes* a) -> TDicomImage* {
      // The flag is cleared before the throw, so the next attempt succeeds.
      if (C.FailNext) {
        C.FailNext = false;
        throw Exception("Rows Attribute not found");
      }
      // Counted only after the failure check, so a failed attempt does not count as made.
      ++C.ImagesMade;
      auto* image = new TDicomImage(a);
      image->WindowCenter = C.Center;
      image->WindowWidth = C.Width;
      image->FrameCount = C.Frames;
      return image;
    };
    f.FreeImage = [this](TDicomImage* image) {
      ++C.ImagesFreed;
      delete image;
    };
    f.GetWindowCenter = [](TDicomImage* image) { return image->WindowCenter; };
    f.GetWindowWidth = [](TDicomImage* image) { return image->WindowWidth; };
    f.GetFrameCount = [](TDicomImage* image) { return image->FrameCount; };
    f.CreateWaveForm = [this](TDicomAttributes* a) {
      ++C.WaveFormsMade;
      return new TDicomWaveForm(a);
    };
    f.FreeWaveForm = [this](TDicomWaveForm* w) {
      ++C.WaveFormsFreed;
      delete w;
    };
    Previous = SetDicomImageFactory(std::move(f));
  }
  void TearDown() override { SetDicomImageFactory(Previous); }

  // Adds the pixel data element 7FE0:0010 with an 8-byte buffer; that element is what makes the
  // list ask the factory for an image.
  static void AddPixelData(TDicomAttributes& list) {
    list.FindOrAdd(0x7FE0, 0x0010)
        ->AddValue(std::make_unique<TDicomImageData>(0x2001, std::make_unique<uint8_t[]>(8), 8));
  }

  FactoryCounters C;
  TDicomImageFactory Previous;
};

TEST(ElementListImage, WithoutPixelDataThereIsNoImageAndNothingIsMade) {
  // Not a fixture test, so the empty factory is installed and the old one restored by hand.
  TDicomImageFactory previous = SetDicomImageFactory({});
  TDicomAttributes list;
  list.SetString(0x0010, 0x0010, "X");
  EXPECT_EQ(list.GetImageData(), nullptr);
  EXPECT_EQ(list.GetWaveForm(), nullptr);
  EXPECT_FALSE(list.GetImageIsSelected1());
  EXPECT_EQ(list.GetCount(), 1);
  SetDicomImageFactory(previous);
}

TEST(ElementListImage, PixelDataWithoutFactoryIsAClearError) {
  // ADD_FAILURE does not end the test, so the restore at its end still runs.
  TDicomImageFactory previous = SetDicomImageFactory({});
  TDicomAttributes list;
  list.FindOrAdd(0x7FE0, 0x0010);
  try {
    list.GetImageData();
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_NE(e.Message.find("no image factory"), std::string::npos) << e.Message;
  }
  // GetExistingImage only returns a cached image and never calls the factory, so it answers null
  // here rather than raising.
  EXPECT_EQ(list.GetExistingImage(), nullptr);
  SetDicomImageFactory(previous);
}

TEST_F(ImageFactoryTest, WithoutPixelDataTheFactoryIsNotCalled) {
  TDicomAttributes list;
  EXPECT_EQ(list.GetImageData(), nullptr);
  EXPECT_EQ(list.GetWaveForm(), nullptr);
  EXPECT_EQ(C.ImagesMade, 0);
  EXPECT_EQ(C.WaveFormsMade, 0);
}

// The image is made once and cached; the list's destruction frees it through FreeImage, so the
// count is checked after the scope.
TEST_F(ImageFactoryTest, ImageIsMadeOnceAndFreedWithTheList) {
  {
    TDicomAttributes list;
    AddPixelData(list);
    TDicomImage* image = list.GetImageData();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Attributes, &list);
    EXPECT_EQ(list.GetImageData(), image);
    EXPECT_EQ(list.GetExistingImage(), image);
    EXPECT_EQ(C.ImagesMade, 1);
    EXPECT_EQ(C.ImagesFreed, 0);
  }
  EXPECT_EQ(C.ImagesFreed, 1);
}

// Clear frees the image, and so does deleting the pixel data element alone; SearchTag follows
// SortIfDirty so the index is in sorted order.
TEST_F(ImageFactoryTest, ImageGoesWithTheElementsItWasMadeOver) {
  TDicomAttributes list;
  AddPixelData(list);
  ASSERT_NE(list.GetImageData(), nullptr);
  list.Clear();
  EXPECT_EQ(C.ImagesFreed, 1);
  EXPECT_EQ(list.GetImageData(), nullptr);

  AddPixelData(list);
  ASSERT_NE(list.GetImageData(), nullptr);
  int index = -1;
  list.SortIfDirty();
  ASSERT_TRUE(list.SearchTag(0x7FE0, 0x0010, index));
  list.Delete(index);
  EXPECT_EQ(C.ImagesFreed, 2);
  EXPECT_EQ(list.GetExistingImage(), nullptr);
}

// The failure caches nothing, so the next call tries again; ImagesMade stays 1 because the failed
// attempt was not counted.
TEST_F(ImageFactoryTest, FailedImageLeavesNoImageAndIsTriedAgain) {
  TDicomAttributes list;
  AddPixelData(list);
  C.FailNext = true;
  EXPECT_THROW(list.GetImageData(), Exception);
  EXPECT_EQ(list.GetExistingImage(), nullptr);
  EXPECT_NE(list.GetImageData(), nullptr);
  EXPECT_EQ(C.ImagesMade, 1);
}

// After the factory is swapped for an empty one, Clear still calls the counting FreeImage, so the
// list frees with the factory that made the image.
TEST_F(ImageFactoryTest, ImageIsFreedByTheFactoryThatMadeIt) {
  TDicomAttributes list;
  AddPixelData(list);
  ASSERT_NE(list.GetImageData(), nullptr);
  SetDicomImageFactory({});
  list.Clear();
  EXPECT_EQ(C.ImagesFreed, 1);
}

// A waveform is made once when 5400:0100 exists and is freed with the list; with no pixel data
// there is still no image.
TEST_F(ImageFactoryTest, WaveFormIsMadeOnceWhenTheSequenceExists) {
  {
    TDicomAttributes list;
    list.FindOrAdd(0x5400, 0x0100);
    TDicomWaveForm* w = list.GetWaveForm();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->Attributes, &list);
    EXPECT_EQ(list.GetWaveForm(), w);
    EXPECT_EQ(list.GetImageData(), nullptr);
  }
  EXPECT_EQ(C.WaveFormsMade, 1);
  EXPECT_EQ(C.WaveFormsFreed, 1);
}

// MakeWaveFormIfRegistered answers null when the element is missing or no factory is set, where
// GetWaveForm raises; once made, both return the same waveform.
TEST_F(ImageFactoryTest, WaveFormIsMadeIfRegisteredAndOtherwiseAnsweredAsNone) {
  TDicomAttributes list;
  EXPECT_EQ(list.MakeWaveFormIfRegistered(), nullptr);
  list.FindOrAdd(0x5400, 0x0100);
  TDicomImageFactory installed = SetDicomImageFactory({});
  EXPECT_EQ(list.MakeWaveFormIfRegistered(), nullptr);
  EXPECT_THROW(list.GetWaveForm(), Exception);
  SetDicomImageFactory(std::move(installed));
  TDicomWaveForm* w = list.MakeWaveFormIfRegistered();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(list.GetWaveForm(), w);
  EXPECT_EQ(list.MakeWaveFormIfRegistered(), w);
  EXPECT_EQ(C.WaveFormsMade, 1);
}

// The getter reads false without an image even after being set to true; once pixel data exists the
// stored flag shows.
TEST_F(ImageFactoryTest, PrintFlagCountsForImagesOrMultiFrameImages) {
  TDicomAttributes list;
  EXPECT_FALSE(list.GetImageIsSelected1());
  list.SetImageIsSelected1(true);
  EXPECT_FALSE(list.GetImageIsSelected1());  // no image
  AddPixelData(list);
  EXPECT_TRUE(list.GetImageIsSelected1());
  list.SetImageIsSelected1(false);
  EXPECT_FALSE(list.GetImageIsSelected1());

  TDicomAttributes multi;
  // With 3 frames the flag reads true without ever being set.
  C.Frames = 3;
  AddPixelData(multi);
  EXPECT_TRUE(multi.GetImageIsSelected1());
}

// One window case: which elements exist, their stored texts, and whether the window should count
// as stored.
struct WindowCase {
  const char* Name;
  bool HasCenter;
  bool HasWidth;
  bool HasPixels;
  const char* Center;  // stored texts
  const char* Width;
  bool Stored;
};

class WindowIsStored : public ImageFactoryTest, public ::testing::WithParamInterface<WindowCase> {};

// An absent centre or width counts as matching, fractions are cut, so "40.7" compares as 40, and a
// list without image always answers true.
TEST_P(WindowIsStored, ComparesTheStoredWindowWithTheImage) {
  const WindowCase& w = GetParam();
  TDicomAttributes list;
  if (w.HasCenter) list.SetString(0x0028, 0x1050, w.Center);
  if (w.HasWidth) list.SetString(0x0028, 0x1051, w.Width);
  if (w.HasPixels) AddPixelData(list);
  // The image shows centre 40, width 400.
  EXPECT_EQ(list.WindowIsStored(), w.Stored);
}

// Each case's Name becomes its test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowIsStored,
    ::testing::Values(WindowCase{"NoWindowElements", false, false, true, "", "", true},
                      WindowCase{"NoWidth", true, false, true, "40", "", true},
                      WindowCase{"NoCenter", false, true, true, "", "400", true},
                      WindowCase{"SameWindow", true, true, true, "40", "400", true},
                      WindowCase{"SameWindowFractionsTruncated", true, true, true, "40.7", "400.2", true},
                      WindowCase{"OtherWidth", true, true, true, "40", "350", false},
                      WindowCase{"OtherCenter", true, true, true, "-600", "400", false},
                      WindowCase{"NoImage", true, true, false, "1", "2", true}),
    [](const ::testing::TestParamInfo<WindowCase>& info) { return std::string(info.param.Name); });

}  // namespace

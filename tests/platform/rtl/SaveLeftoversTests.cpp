#include "SaveLeftovers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "Utf8.h"

#include "Leftovers.h"
#include "TempFolder.h"

namespace {

bool IsTemp(std::string_view Name) {
  return Name.substr(0, 8) == "a.store." && IsRunOf(Name.substr(8), 4, "0123456789");
}

// Only a leftover of the target's own pattern that nobody writes and that has not changed for a while goes;
// a link is never followed nor removed.
TEST(SaveLeftovers, OnlyUnlockedOldFilesOfThePatternGo) {
  TempFolder dir;
  const struct {
    const char* Name;
    long AgeSeconds;
    bool Locked;
    bool Removed;
  } cases[] = {
      {"a.store.0001", 3600, false, true},   // an interrupted save
      {"a.store.0002", 3600, true, false},   // a save at work, stalled
      {"a.store.0003", 5, false, false},     // just made: its writer may not have locked it yet
      {"a.store.00x4", 3600, false, false},  // not the pattern
      {"b.store.0005", 3600, false, false},  // another target's
      {"a.store", 3600, false, false},       // the target itself
  };
  for (const auto& c : cases) leftovers::Make(dir / c.Name, c.AgeSeconds);
  leftovers::TWriter writer(dir / "a.store.0002");
  const std::string outside = dir / "outside";
  leftovers::Make(outside, 3600);
  std::filesystem::create_symlink(outside, dir / "a.store.0006");
  std::filesystem::create_directory(dir / "a.store.0007");

  EXPECT_EQ(RemoveSaveLeftovers(dir.Path().string(), IsTemp), 1);
  for (const auto& c : cases) EXPECT_EQ(std::filesystem::exists(dir / c.Name), !c.Removed) << c.Name;
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "a.store.0006"));
  EXPECT_TRUE(std::filesystem::exists(outside));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "a.store.0007"));
  EXPECT_EQ(RemoveSaveLeftovers(dir / "missing", IsTemp), 0);
}

// The form of a temporary name, of any target or of one.
TEST(SaveLeftovers, ATemporaryNameIsOfAnyTargetOrOfOne) {
  EXPECT_TRUE(IsSaveTemporaryName(".a.LOG.abcDE9.tmp"));
  EXPECT_TRUE(IsSaveTemporaryName(".a.LOG.abcDE9.tmp", "a.LOG"));
  EXPECT_FALSE(IsSaveTemporaryName(".a.LOG.abcDE9.tmp", "b.LOG"));
  EXPECT_FALSE(IsSaveTemporaryName(".a.LOG.abcDE9.tmp", "a"));
  EXPECT_FALSE(IsSaveTemporaryName(".abcDE9.tmp"));
}

// A target's temporary names fit the limit whatever the target's length, cut the target at a character
// boundary, differ from one another and from those of a target that begins alike, and are known as the
// target's and no other's. They stay the same from one version to the next: the next save finds by them
// what an interrupted save of an earlier version left.
TEST(SaveLeftovers, TemporaryNamesFitTheLimitAndBelongToTheirTarget) {
  EXPECT_EQ(SaveTemporaryName("image.dcm", 0), ".image.dcm.rcIElW.tmp");
  std::string accented;
  while (accented.size() < 250) accented += "\xC3\xA9";
  const std::string longName(250, 'n');
  const struct {
    std::string Target;
    size_t Limit;
  } cases[] = {
      {"image.dcm", 255},           {std::string(243, 'n'), 255},
      {std::string(244, 'n'), 255}, {longName + "-a", 255},
      {longName + "-b", 255},       {accented + "x", 255},
      {accented + "x", 143},        {"image.dcm", 14},
  };
  std::set<std::string> all;
  for (const auto& c : cases) {
    for (int candidate = 0; candidate < kSaveTemporaryNames; ++candidate) {
      const std::string name = SaveTemporaryName(c.Target, candidate, c.Limit);
      EXPECT_LE(name.size(), c.Limit) << name;
      EXPECT_EQ(Utf8Decode(name).find(kUtf8Replacement), std::u32string::npos) << name;
      EXPECT_TRUE(IsSaveTemporaryName(name)) << name;
      EXPECT_TRUE(IsSaveTemporaryName(name, c.Target)) << name;
      EXPECT_EQ(name, SaveTemporaryName(c.Target, candidate, c.Limit));
      all.insert(name);
    }
  }
  EXPECT_EQ(all.size(), std::size(cases) * kSaveTemporaryNames);
  EXPECT_FALSE(IsSaveTemporaryName(SaveTemporaryName(longName + "-a", 0), longName + "-b"));
  EXPECT_FALSE(IsSaveTemporaryName(SaveTemporaryName("image.dcm", 0, 14), "image"));
  EXPECT_FALSE(IsSaveTemporaryName(SaveTemporaryName("image.dcm", 0), "image.dc"));
}

}  // namespace

#include "SaveLeftovers.h"

#include <gtest/gtest.h>

#include <filesystem>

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

}  // namespace

/*
 * Checks the hand-off helpers: HandOffNameFault returns an empty string for a plain file name and
 * a reason otherwise, and HandOffFilePath joins an existing folder with such a name, returning ""
 * and filling its fault argument when either is refused.
 */
#include <gtest/gtest.h>

#include "Files.h"
#include "HandOff.h"
#include "TempFolder.h"

TEST(HandOff, OnlyAPlainFileNameIsTaken) {
  const struct {
    const char* name;
    bool plain;
  } cases[] = {
      {"scan.bmp", true},
      {"Scan_0001.bmp", true},
      {"with space.bmp", true},
      {"", false},
      {".", false},
      {"..", false},
      {"../scan.bmp", false},
      {"a/b.bmp", false},
      {"a\\b.bmp", false},
      {"C:scan.bmp", false},
      {"/etc/passwd", false},
      {"scan\n.bmp", false},
      {"scan\x7f.bmp", false},
      {"x..bmp", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The reason is printed on a mismatch; "x..bmp" being refused means any ".." inside the name
    // counts, not only a whole ".." part.
    EXPECT_EQ(HandOffNameFault(c.name).empty(), c.plain) << HandOffNameFault(c.name);
  }
}

TEST(HandOff, FileLiesInTheApplicationDataFolderWhenItExists) {
  TempFolder dir;
  std::string fault;
  EXPECT_EQ(HandOffFilePath(dir.Path().string(), "scan.bmp", fault), dir / "scan.bmp");
  EXPECT_EQ(fault, "");
  // A trailing separator on the folder still yields a single one before the name.
  EXPECT_EQ(HandOffFilePath(dir.Path().string() + "/", "scan.bmp", fault), dir / "scan.bmp");

  // A folder name longer than 256 characters is used whole.
  std::string deep = dir.Path().string();
  while (deep.size() <= 300) deep += "/folder-with-a-long-name";
  ASSERT_TRUE(ForceDirectories(deep));
  EXPECT_EQ(HandOffFilePath(deep, "scan.bmp", fault), deep + "/scan.bmp");

  EXPECT_EQ(HandOffFilePath(dir / "missing", "scan.bmp", fault), "");
  EXPECT_NE(fault.find("does not exist"), std::string::npos) << fault;
  EXPECT_EQ(HandOffFilePath("", "scan.bmp", fault), "");
  EXPECT_NE(fault, "");
  const std::string file = dir.Write("plain-file", "x");
  // A regular file in the folder's place is refused like a missing folder.
  EXPECT_EQ(HandOffFilePath(file, "scan.bmp", fault), "");
  EXPECT_EQ(HandOffFilePath(dir.Path().string(), "../scan.bmp", fault), "");
  EXPECT_NE(fault.find("\"..\""), std::string::npos) << fault;
}

// Clearing a folder tree: masks, subfolders, and links that must not lead the deletion out of the folder.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "ClearFolderTree.h"
#include "Exception.h"
#include "OsErrors.h"

namespace fs = std::filesystem;

namespace {

// Each test gets a fresh folder holding a "cache" tree with files at three depths and an "outside"
// folder that links in the tree can point to. TearDown removes both.
class ClearFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // The template must be a writable array, because mkdtemp replaces the XXXXXX in place.
    char folder[] = "/tmp/kestra-clear-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    Root = folder;
    Tree = Root / "cache";
    Outside = Root / "outside";
    fs::create_directories(Tree / "study" / "series");
    fs::create_directories(Outside / "keep");
    Touch(Tree / "a.dcm");
    Touch(Tree / "b.txt");
    Touch(Tree / "study" / "c.dcm");
    Touch(Tree / "study" / "series" / "d.dcm");
    Touch(Outside / "precious.dcm");
    Touch(Outside / "keep" / "more.dcm");
  }
  void TearDown() override { fs::remove_all(Root); }
  static void Touch(const fs::path& P) { std::ofstream(P) << "x"; }
  // Adds the trailing separator the calls below pass.
  std::string Folder() const { return Tree.string() + "/"; }
  fs::path Root, Tree, Outside;
};

TEST_F(ClearFolder, WithoutRecursionOnlyMatchingFilesGo) {
  // The mask matches without regard to case, and without recursion the "study" subfolder is left
  // alone.
  ClearFolderTree(Folder(), "*.DCM", false);
  EXPECT_FALSE(fs::exists(Tree / "a.dcm"));
  EXPECT_TRUE(fs::exists(Tree / "b.txt"));
  EXPECT_TRUE(fs::exists(Tree / "study" / "c.dcm"));
}

TEST_F(ClearFolder, EverythingBelowTheFolderGoesAndTheFolderStays) {
  ClearFolderTree(Tree.string(), "*.*", true);  // the separator at the end may be missing
  EXPECT_TRUE(fs::is_directory(Tree));
  EXPECT_TRUE(fs::is_empty(Tree));
}

// notes.txt is kept by the mask, so "study" cannot be removed and the call throws EOSError. Still,
// the matching files and the emptied "series" folder are gone.
TEST_F(ClearFolder, AFileTheMaskKeepsStopsTheRemovalOfItsFolder) {
  fs::remove(Tree / "b.txt");
  Touch(Tree / "study" / "notes.txt");
  EXPECT_THROW(ClearFolderTree(Folder(), "*.dcm", true), EOSError);
  EXPECT_TRUE(fs::exists(Tree / "study" / "notes.txt"));
  EXPECT_FALSE(fs::exists(Tree / "study" / "c.dcm"));
  EXPECT_FALSE(fs::exists(Tree / "study" / "series"));
  EXPECT_FALSE(fs::exists(Tree / "a.dcm"));

  Touch(Tree / "b.txt");  // a left-over file beside the folders cannot be removed as a folder either
  EXPECT_THROW(ClearFolderTree(Folder(), "*.dcm", true), EOSError);
  EXPECT_TRUE(fs::exists(Tree / "b.txt"));
}

// The links themselves are removed, but everything in "outside", which they point to, stays.
TEST_F(ClearFolder, LinksAreRemovedButNeverFollowed) {
  fs::create_directory_symlink(Outside, Tree / "link-to-folder");
  fs::create_directory_symlink(Outside, Tree / "study" / "deep-link");
  fs::create_symlink(Outside / "precious.dcm", Tree / "link.dcm");
  ClearFolderTree(Folder(), "*.*", true);
  EXPECT_TRUE(fs::is_empty(Tree));
  EXPECT_TRUE(fs::exists(Outside / "precious.dcm"));
  EXPECT_TRUE(fs::exists(Outside / "keep" / "more.dcm"));
}

// When the given folder is itself a link, its target's contents are cleared and the link is kept.
TEST_F(ClearFolder, TheFolderItselfMayBeALinkGivenByTheCaller) {
  fs::create_directory_symlink(Tree, Root / "alias");
  ClearFolderTree((Root / "alias").string() + "/", "*.*", true);
  EXPECT_TRUE(fs::is_empty(Tree));
  EXPECT_TRUE(fs::is_symlink(Root / "alias"));
}

// Empty and root-only paths are refused with EInvalidArgument. A missing folder is no error and
// nothing else is touched.
TEST_F(ClearFolder, AnEmptyOrRootPathIsRefusedAndAMissingFolderIsNothing) {
  for (const char* bad : {"", "/", "//", "///"})
    EXPECT_THROW(ClearFolderTree(bad, "*.*", true), EInvalidArgument) << bad;
  EXPECT_NO_THROW(ClearFolderTree((Root / "nothing").string() + "/", "*.*", true));
  EXPECT_TRUE(fs::exists(Tree / "a.dcm"));
}

}  // namespace

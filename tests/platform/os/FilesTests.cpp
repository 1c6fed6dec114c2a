#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "DeepPath.h"
#include "EnvScope.h"
#include "Files.h"
#include "Folders.h"
#include "Leftovers.h"
#include "OsErrors.h"
#include "SaveLeftovers.h"
#include "SysUtils.h"
#include "SystemCalls.h"
#include "TempFolder.h"

namespace {

std::vector<std::string> Names(const std::vector<TFileEntry>& entries) {
  std::vector<std::string> out;
  for (const TFileEntry& e : entries) out.push_back(e.Name + (e.IsDirectory ? "/" : ""));
  return out;
}

}  // namespace

TEST(Files, FolderAndFileActions) {
  TempFolder dir;
  EXPECT_TRUE(ForceDirectories(dir / "a/b/c/"));
  EXPECT_TRUE(DirectoryExists(dir / "a/b/c"));
  EXPECT_TRUE(ForceDirectories(dir / "a/b/c"));  // already there
  EXPECT_FALSE(CreateDir(dir / "a/b"));          // exists
  EXPECT_FALSE(CreateDir(dir / "x/y"));          // parent missing
  EXPECT_TRUE(CreateDir(dir / "x"));
  const std::string file = dir.Write("a/f.txt", "1");
  EXPECT_TRUE(FileExists(file));
  EXPECT_FALSE(FileExists(dir / "a"));  // a folder is no file
  EXPECT_FALSE(ForceDirectories(file + "/sub"));
  EXPECT_FALSE(DeleteFile(dir / "a"));
  EXPECT_TRUE(DeleteFile(file));
  EXPECT_FALSE(DeleteFile(file));
  EXPECT_FALSE(FileExists(""));
  EXPECT_FALSE(ForceDirectories(""));
}

TEST(Files, PathTexts) {
  EXPECT_EQ(IncludeTrailingPathDelimiter("/a"), "/a/");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/a/"), "/a/");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/a//"), "/a");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/"), "/");
  EXPECT_EQ(ExtractFileName("/a/b.ini"), "b.ini");
  EXPECT_EQ(ExtractFileName("b.ini"), "b.ini");
  EXPECT_EQ(ExtractFilePath("/a/b.ini"), "/a/");
  EXPECT_EQ(ExtractFilePath("b.ini"), "");
}

TEST(Files, ListingMatchesThePatternWithoutCase) {
  TempFolder dir;
  for (const char* name :
       {"soft.ini", "Hard.INI", "notes.txt", "a.ini.bak", "Soft.Tissue.ini", "[x].ini", "noext"})
    dir.Write(name, "");
  ForceDirectories(dir / "folder.ini");
  EXPECT_EQ(Names(FindFiles(dir.Path(), "*.INI")),
            (std::vector<std::string>{"folder.ini/", "Hard.INI", "soft.ini", "Soft.Tissue.ini", "[x].ini"}));
  EXPECT_EQ(Names(FindFiles(dir.Path(), "*.*")).size(), 8u);  // "*.*" is everything, also "noext"
  EXPECT_EQ(Names(FindFiles(dir.Path(), "?ard.ini")), (std::vector<std::string>{"Hard.INI"}));
  EXPECT_EQ(Names(FindFiles(dir.Path(), "[x].INI")), (std::vector<std::string>{"[x].ini"}));
  EXPECT_TRUE(FindFiles(dir / "missing", "*").empty());
  EXPECT_TRUE(MatchesMask("ABC.dcm", "*.DCM"));
  EXPECT_FALSE(MatchesMask("ABC.dcm2", "*.DCM"));
}

TEST(Files, ResolvingANameIgnoresLetterCase) {
  TempFolder dir;
  dir.Write("Soft.ini", "");
  EXPECT_EQ(ResolveFileName(dir.Path(), "Soft.ini"), dir / "Soft.ini");
  EXPECT_EQ(ResolveFileName(dir.Path(), "SOFT.INI"), dir / "Soft.ini");
  EXPECT_EQ(ResolveFileName(dir.Path(), "hard.ini"), "");
  EXPECT_EQ(ResolveFileName(dir.Path(), "../Soft.ini"), "");  // a name, not a path
  EXPECT_EQ(ResolveFileName(dir.Path(), ""), "");
}

// A write frees the temporary names of the same file that interrupted writes left, and touches nothing
// else: neither files of other patterns nor the temporary names of other files.
TEST(Files, AtomicWriteRemovesLeftoversOfInterruptedWrites) {
  TempFolder dir;
  const std::string first = SaveTemporaryName("store", 0), third = SaveTemporaryName("store", 2);
  const std::string other = SaveTemporaryName("other", 0), longer = first + "x";
  for (const std::string& name :
       {first, third, std::string(".store.Ab12C.tmp"), std::string("store.backup"), other, longer})
    leftovers::Make(dir / name, 3600);
  WriteFileAtomic(dir / "store", "new");
  std::vector<std::string> names;
  for (const TFileEntry& e : FindFiles(dir.Path(), "*")) names.push_back(e.Name);
  std::vector<std::string> expected = {".store.Ab12C.tmp", "store", "store.backup", other, longer};
  std::sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
    const int c = CompareText(a, b);
    return c != 0 ? c < 0 : a < b;
  });
  EXPECT_EQ(names, expected);
  EXPECT_EQ(ReadFileBytes(dir / "store", 100), "new");
}

// Folders (or anything else) under every temporary name of a file do not stop its writes: a write takes a
// name of its own, and leaves the folders and nothing else.
TEST(Files, AtomicWriteTakesANameOfItsOwnWhenAllAreHeld) {
  TempFolder dir;
  std::vector<std::string> expected = {"store"};
  for (int n = 0; n < kSaveTemporaryNames; ++n) {
    expected.push_back(SaveTemporaryName("store", n));
    std::filesystem::create_directory(dir / expected.back());
  }
  WriteFileAtomic(dir / "store", "first");
  WriteFileAtomic(dir / "store", "second");
  EXPECT_EQ(ReadFileBytes(dir / "store", 100), "second");
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.Path())) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
}

// The name itself is replaced: a link there becomes the file, and the file it named stays as it was. Every
// name the file system takes can be written, however little room it leaves for the temporary name; a
// longer one is refused with the system's reason. The file is on the disk before the rename when asked,
// for a new name too.
TEST(Files, AtomicWriteReplacesTheNameItselfWhateverItsLength) {
  TempFolder dir;
  const std::string real = dir.Write("real", "old");
  std::filesystem::create_symlink(real, dir / "link");
  WriteFileAtomic(dir / "link", "new");
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "link"));
  EXPECT_EQ(ReadFileBytes(dir / "link", 100), "new");
  EXPECT_EQ(ReadFileBytes(real, 100), "old");

  for (size_t length : {243u, 244u, 255u}) {
    const std::string file = dir / std::string(length, 'n');
    WriteFileAtomic(file, "first");
    WriteFileAtomic(file, "second");
    EXPECT_EQ(ReadFileBytes(file, 100), "second") << length;
  }
  // A path as long as a plain write takes.
  const std::string deep = MakeDeepPath(dir.Path(), 4095, 4);
  WriteFileAtomic(deep, "first");
  WriteFileAtomic(deep, "second");
  EXPECT_EQ(ReadFileBytes(deep, 100), "second");
  std::filesystem::remove_all(dir / std::string(200, 'd'));  // its first folder
  const std::string tooLong = dir / std::string(256, 'n');
  try {
    WriteFileAtomic(tooLong, "x");
    ADD_FAILURE();
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode, ENAMETOOLONG);
    EXPECT_EQ(e.Message, "Cannot write file \"" + tooLong + "\": File name too long");
  }
  EXPECT_EQ(FindFiles(dir.Path(), "*").size(), 5u);  // no temporary file left

  TSystemCallCounter flushed;
  WriteFileAtomic(dir / "flushed", "x");
  EXPECT_EQ(flushed.SyncsAndRenames(), "sr");
  TSystemCallCounter unflushed;
  WriteFileAtomic(dir / "unflushed", "x", 0644, false);
  EXPECT_EQ(unflushed.SyncsAndRenames(), "r");
}

TEST(Files, AtomicWriteReplacesTheWholeFile) {
  TempFolder dir;
  const std::string file = dir / "store";
  WriteFileAtomic(file, "first version, longer", 0600);
  WriteFileAtomic(file, "second", 0600);
  EXPECT_EQ(ReadFileBytes(file, 100), "second");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(FindFiles(dir.Path(), "*").size(), 1u);  // no temporary file left
  EXPECT_THROW(WriteFileAtomic(dir / "missing/store", "x"), EOSError);
  EXPECT_THROW(WriteFileAtomic("", "x"), EOSError);
  EXPECT_THROW(WriteFileAtomic(dir / "", "x"), EOSError);
  WriteFileAtomic(file, "third", 0644, false);
  EXPECT_EQ(ReadFileBytes(file, 100), "third");
  EXPECT_THROW(ReadFileBytes(file, 3), EOSError);  // larger than allowed
  EXPECT_THROW(ReadFileBytes(dir.Path(), 3), EOSError);
  try {
    ReadFileBytes(dir / "nothing", 10);
    ADD_FAILURE();
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode, ENOENT);
  }
}

TEST(Folders, KnownFoldersFollowTheEnvironmentWithTheirStandIns) {
  EnvScope env;
  env.Unset("WINDIR").Unset("APPDATA").Unset("PROGRAMDATA").Unset("ALLUSERSPROFILE");
  env.Set("XDG_CONFIG_HOME", "/home/ann/cfg/");
  EXPECT_EQ(GetWindowsFolder(), "/opt/kestra");
  EXPECT_EQ(GetAppDataFolder(), "/home/ann/cfg");
  EXPECT_EQ(GetProgramDataFolder(), "/var/lib/kestra");
  EXPECT_EQ(GetAllUsersFolder(), "/var/lib/kestra");
  env.Unset("XDG_CONFIG_HOME").Set("HOME", "/home/bob");
  EXPECT_EQ(GetAppDataFolder(), "/home/bob/.config");
  env.Set("WINDIR", "/w/").Set("APPDATA", "/ad").Set("PROGRAMDATA", "/pd").Set("ALLUSERSPROFILE", "/au");
  EXPECT_EQ(GetWindowsFolder(), "/w");
  EXPECT_EQ(GetAppDataFolder(), "/ad");
  EXPECT_EQ(GetProgramDataFolder(), "/pd");
  EXPECT_EQ(GetAllUsersFolder(), "/au");
}

TEST(Folders, TheTemporaryFolderIsPrivate) {
  TempFolder dir;
  EnvScope env;
  env.Unset("TMP").Set("TMPDIR", dir.Path().string());
  const std::string mine = dir / ("kestra-" + std::to_string(::getuid()));
  EXPECT_EQ(GetTempFolder(), mine + "/");
  struct stat st {};
  ASSERT_EQ(::stat(mine.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(GetTempFolder(), mine + "/");  // made once, then taken as it is

  ::chmod(mine.c_str(), 0755);  // open to others: refused
  EXPECT_THROW(GetTempFolder(), EOSError);
  ::rmdir(mine.c_str());
  ForceDirectories(dir / "elsewhere");
  ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), mine.c_str()), 0);  // a planted link: refused
  EXPECT_THROW(GetTempFolder(), EOSError);
  ::unlink(mine.c_str());
  dir.Write("kestra-" + std::to_string(::getuid()), "");  // a file in its place: refused
  EXPECT_THROW(GetTempFolder(), EOSError);

  env.Set("TMP", "/some/tmp");
  EXPECT_EQ(GetTempFolder(), "/some/tmp/");
}

TEST(Folders, ExpandEnvironmentStrings) {
  EnvScope env;
  env.Set("KESTRA_T1", "one").Set("KESTRA_LONG", std::string(1000, 'x')).Unset("KESTRA_NONE");
  env.Unset("PROGRAMDATA").Set("APPDATA", "/home/ann/AppData/Roaming").Set("TMP", "/t/");
  struct Case {
    const char *in, *out;
  } cases[] = {
      {"%KESTRA_T1%", "one"},
      {"a%KESTRA_T1%b%KESTRA_T1%", "aonebone"},
      {"%kestra_t1%", "one"},  // names in another case are tried in upper case
      {"%KESTRA_NONE%", "%KESTRA_NONE%"},
      {"%KESTRA_NONE%KESTRA_T1%", "%KESTRA_NONEone"},
      {"100%", "100%"},
      {"%%", "%%"},
      {"%PROGRAMDATA%\\ZEL_KESTRA_Twain", "/var/lib/kestra\\ZEL_KESTRA_Twain"},
      {"%APPDATA%", "/home/ann/AppData/Roaming"},
      {"%TMP%", "/t/"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ExpandEnvironmentStrings(c.in), c.out) << c.in;
  env.Set("PROGRAMDATA", "");  // an empty variable counts as unset
  EXPECT_EQ(ExpandEnvironmentStrings("%PROGRAMDATA%"), "/var/lib/kestra");
  EXPECT_EQ(ExpandEnvironmentStrings("%KESTRA_LONG%/end").size(), 1004u);  // no length cut
}

TEST(Folders, AbsolutePaths) {
  EXPECT_TRUE(IsAbsolutePath("/var/lib"));
  EXPECT_TRUE(IsAbsolutePath("//server/share"));
  EXPECT_FALSE(IsAbsolutePath("var/lib"));
  EXPECT_FALSE(IsAbsolutePath(""));
  EXPECT_EQ(ExpandUNCFileName("/var/lib/../lib/./kestra/"), "/var/lib/kestra");
  EXPECT_EQ(ExpandUNCFileName("/"), "/");
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(ExpandUNCFileName("sub/x"), std::string(cwd) + "/sub/x");
}

#include "ReplacementFile.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>
#include <utility>
#include <vector>

#include "DeepPath.h"
#include "Leftovers.h"
#include "PollUntil.h"
#include "SaveLeftovers.h"
#include "SystemCalls.h"
#include "TempFolder.h"
#include "ThrownMessage.h"

namespace {

namespace fs = std::filesystem;

// The ordinary user the tests that need one act as when they run as root.
constexpr uid_t kUser = 65534;
constexpr gid_t kGroup = 65534;

std::string ReadFile(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Write(TFileStream& File, const std::string& Bytes) {
  File.WriteBuffer(Bytes.data(), int64_t(Bytes.size()));
}

// What a save of Bytes to Path came to: "saved", or the message it raised.
std::string Save(const std::string& Path, const std::string& Bytes) {
  try {
    SaveReplacingFile(Path, [&](TFileStream& F) { Write(F, Bytes); });
    return "saved";
  } catch (const Exception& e) {
    return e.Message;
  }
}

// The same by the road of the files the system keeps in folders of its own (WriteFileAtomic's).
std::string SaveOwnFile(const std::string& Path, const std::string& Bytes) {
  try {
    TReplacementFile file(Path, 0644, true);
    std::unique_ptr<TFileStream> stream = file.Create();
    Write(*stream, Bytes);
    file.Commit(*stream);
    return "saved";
  } catch (const Exception& e) {
    return e.Message;
  }
}

struct stat Stat(const std::string& Path) {
  struct stat st {};
  EXPECT_EQ(::lstat(Path.c_str(), &st), 0) << Path;
  return st;
}

std::vector<std::string> Entries(const fs::path& Folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(Folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Runs Job in a child process as an ordinary user (kUser when this runs as root, else this process's
// user) and answers the lines Job answered.
std::vector<std::string> AsOrdinaryUser(const std::function<std::vector<std::string>()>& Job) {
  int fds[2];
  if (::pipe(fds) != 0) return {"no pipe"};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    std::string out;
    if (::geteuid() != 0 || (::setgroups(0, nullptr) == 0 && ::setgid(kGroup) == 0 && ::setuid(kUser) == 0)) {
      for (const std::string& line : Job()) out += line + "\n";
    } else {
      out = "cannot become an ordinary user\n";
    }
    for (size_t done = 0; done < out.size();) {
      const ssize_t n = ::write(fds[1], out.data() + done, out.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child ended with " << status;
  std::vector<std::string> lines;
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

// Gives Path to the ordinary user of AsOrdinaryUser.
void GiveToUser(const std::string& Path) {
  if (::geteuid() == 0) {
    EXPECT_EQ(::lchown(Path.c_str(), kUser, kGroup), 0) << Path;
  }
}

// The replaced file keeps its permissions and owner; a link keeps pointing to the file it names, which gets
// the new bytes; a device or pipe is written in place; a writer's own error passes as it is and leaves the
// old file.
TEST(ReplacementFile, KeepsWhatTheOldFileWas) {
  TempFolder dir;
  const std::string kept = dir.Write("kept.txt", "old");
  ::chmod(kept.c_str(), 0640);
  SaveReplacingFile(kept, [](TFileStream& F) { Write(F, "new"); });
  EXPECT_EQ(ReadFile(kept), "new");
  EXPECT_EQ(Stat(kept).st_mode & 07777, 0640u);

  if (::geteuid() == 0) {
    // Another user's file, with the bits a change of owner clears.
    const std::string theirs = dir.Write("theirs.txt", "old");
    ASSERT_EQ(::chown(theirs.c_str(), kUser, kGroup), 0);
    ASSERT_EQ(::chmod(theirs.c_str(), 06754), 0);
    SaveReplacingFile(theirs, [](TFileStream& F) { Write(F, "new"); });
    EXPECT_EQ(ReadFile(theirs), "new");
    const struct stat st = Stat(theirs);
    EXPECT_EQ(st.st_uid, kUser);
    EXPECT_EQ(st.st_gid, kGroup);
    EXPECT_EQ(st.st_mode & 07777, 06754u);
    fs::remove(theirs);
  }

  const std::string real = dir.Write("real.txt", "old"), link = dir / "link.txt";
  fs::create_symlink(real, link);
  SaveReplacingFile(link, [](TFileStream& F) { Write(F, "through the link"); });
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadFile(real), "through the link");

  // A named pipe stands for a device: nothing outside the test folder is written.
  const std::string pipe = dir / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  SaveReplacingFile(pipe, [](TFileStream& F) { Write(F, "into the pipe"); });
  char got[32] = {};
  EXPECT_EQ(::read(reader, got, sizeof got), 13);
  EXPECT_STREQ(got, "into the pipe");
  ::close(reader);
  EXPECT_TRUE(fs::is_fifo(pipe));

  EXPECT_EQ(ThrownMessage([&] {
              SaveReplacingFile(kept, [](TFileStream& F) {
                Write(F, "half");
                throw EAbort("stopped");
              });
            }),
            "stopped");
  EXPECT_EQ(ReadFile(kept), "new");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), {}), 4);
}

// Whether the thread Tid waits in the system call that opens a file.
bool WaitsInOpen(pid_t Tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(Tid) + "/syscall");
  long call = -1;
  in >> call;
  return call == SYS_openat || call == SYS_open;
}

// A save to a pipe that nobody reads yet waits for a reader, as any writer does, instead of putting its
// bytes into a pipe that drops them when the save closes it.
TEST(ReplacementFile, APipeWithoutAReaderIsWrittenOnceOneComes) {
  TempFolder dir;
  const std::string pipe = dir / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  std::atomic<pid_t> tid{0};
  std::atomic<bool> done{false};
  std::string result;
  std::thread saver([&] {
    tid = static_cast<pid_t>(::syscall(SYS_gettid));
    result = Save(pipe, "into the pipe");
    done = true;
  });
  const bool waited =
      kestra::testing::PollUntil([&] { return done || (tid != 0 && WaitsInOpen(tid)); }, 20000, 5) && !done;
  // The reading end, which never blocks; the saver, if it waits, goes on.
  const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  EXPECT_TRUE(kestra::testing::PollUntil([&] { return done.load(); }));
  saver.join();
  char got[32] = {};
  const ssize_t n = ::read(reader, got, sizeof got);
  ::close(reader);
  EXPECT_TRUE(waited) << "the save ended before a reader came: " << result;
  EXPECT_EQ(result, "saved");
  EXPECT_EQ(n, 13);
  EXPECT_STREQ(got, "into the pipe");
  EXPECT_TRUE(fs::is_fifo(pipe));
}

// A save through a link whose file does not exist yet creates that file, relative to the link's folder, and
// keeps the link; so does a chain of links. A loop of links is refused as a plain write refuses it.
TEST(ReplacementFile, ADanglingLinkGetsTheFileItNames) {
  TempFolder dir;
  fs::create_directory(dir / "archive");
  fs::create_symlink("archive/new.txt", dir / "latest.txt");
  fs::create_symlink("latest.txt", dir / "chain.txt");
  fs::create_symlink("loop2", dir / "loop1");
  fs::create_symlink("loop1", dir / "loop2");
  EXPECT_EQ(Save(dir / "latest.txt", "first"), "saved");
  EXPECT_EQ(ReadFile(dir / "archive/new.txt"), "first");
  EXPECT_EQ(Save(dir / "chain.txt", "second"), "saved");
  EXPECT_EQ(ReadFile(dir / "archive/new.txt"), "second");
  EXPECT_EQ(fs::read_symlink(dir / "latest.txt"), "archive/new.txt");
  EXPECT_EQ(fs::read_symlink(dir / "chain.txt"), "latest.txt");
  EXPECT_EQ(Save(dir / "loop1", "x"),
            "Cannot create file \"" + (dir / "loop1") + "\". Too many levels of symbolic links");
  EXPECT_TRUE(fs::is_symlink(dir / "loop1"));
  EXPECT_EQ(Entries(dir.Path()),
            (std::vector<std::string>{"archive", "chain.txt", "latest.txt", "loop1", "loop2"}));
  EXPECT_EQ(Entries(dir / "archive"), (std::vector<std::string>{"new.txt"}));
}

// Every name the file system takes can be saved and replaced, however little room it leaves for the
// temporary name beside it; a name longer than that is refused with the system's reason.
TEST(ReplacementFile, ANameAsLongAsTheFileSystemTakesIsSaved) {
  TempFolder dir;
  std::vector<std::string> names;
  for (size_t length : {233u, 234u, 243u, 244u, 254u, 255u})
    names.push_back(std::string(length - 4, 'n') + ".txt");
  // 255 bytes of two-byte characters and an "x": cut inside a character, the name would not be UTF-8.
  std::string accented;
  while (accented.size() < 254) accented += "\xC3\xA9";
  names.push_back(accented + "x");
  for (const std::string& name : names) {
    EXPECT_EQ(Save(dir / name, "first"), "saved") << name.size();
    EXPECT_EQ(Save(dir / name, "second"), "saved") << name.size();
    EXPECT_EQ(ReadFile(dir / name), "second") << name.size();
  }
  const std::string tooLong = std::string(252, 'n') + ".txt";
  EXPECT_EQ(Save(dir / tooLong, "x"), "Cannot create file \"" + (dir / tooLong) + "\". File name too long");
  std::sort(names.begin(), names.end());
  EXPECT_EQ(Entries(dir.Path()), names);
}

// The file number and bytes of the entry Name of the folder Folder, read relative to it: Folder's path and
// Name together may be longer than one call takes.
std::pair<ino_t, std::string> ReadFileIn(const std::string& Folder, const std::string& Name) {
  const int folder = ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int fd = folder < 0 ? -1 : ::openat(folder, Name.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  std::string bytes = fd < 0 || ::fstat(fd, &st) != 0 ? "nothing" : "";
  char buf[4096];
  for (ssize_t n; fd >= 0 && (n = ::read(fd, buf, sizeof buf)) > 0;)
    bytes.append(buf, static_cast<size_t>(n));
  if (fd >= 0) ::close(fd);
  if (folder >= 0) ::close(folder);
  return {st.st_ino, bytes};
}

// Every path a plain write takes (up to 4,095 bytes) is saved new and replaced by both roads, whatever room
// it leaves for the temporary name; so is the file that a link there names by a relative path, though the
// link's folder and that path together are longer than one call takes, as the system follows such a link
// for any program (a pipe named so is written in place). A longer path is refused as a plain write refuses
// it.
TEST(ReplacementFile, APathAsLongAsAPlainWriteTakesIsSaved) {
  TempFolder dir;
  for (size_t nameLength : {7u, 250u}) {
    const std::string path = MakeDeepPath(dir.Path(), 4095, nameLength);
    ASSERT_EQ(path.size(), 4095u);
    const struct {
      std::string (*Road)(const std::string&, const std::string&);
      const char* Bytes;
      bool Remove;  // the file, before the step
    } steps[] = {
        {Save, "new", false},
        {Save, "replaced", false},
        {SaveOwnFile, "replaced by name", false},
        {SaveOwnFile, "new by name", true},
    };
    for (const auto& step : steps) {
      if (step.Remove) ::unlink(path.c_str());
      EXPECT_EQ(step.Road(path, step.Bytes), "saved") << nameLength << ": " << step.Bytes;
      EXPECT_EQ(ReadFile(path), step.Bytes) << nameLength;
    }
    EXPECT_EQ(Entries(fs::path(path).parent_path()), std::vector<std::string>{fs::path(path).filename()});
  }

  const std::string tooLong = MakeDeepPath(dir.Path(), 4096, 7);
  EXPECT_EQ(::open(tooLong.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644), -1);
  EXPECT_EQ(errno, ENAMETOOLONG);
  for (const auto& road : {Save, SaveOwnFile})
    EXPECT_EQ(road(tooLong, "x"), "Cannot create file \"" + tooLong + "\". File name too long");
  EXPECT_TRUE(Entries(fs::path(tooLong).parent_path()).empty());

  const std::string link = MakeDeepPath(dir.Path(), 4000, 4, 'l'), linkFolder = fs::path(link).parent_path();
  const std::string sub(200, 's'), named = sub + "/" + std::string(250, 'f');
  const int folder = ::open(linkFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(::mkdirat(folder, sub.c_str(), 0755), 0);
  fs::create_symlink(named, link);
  ASSERT_GT(linkFolder.size() + 1 + sub.size(), 4095u);  // even the file's folder
  ino_t first = 0;
  for (const char* bytes : {"new through the link", "replaced through the link"}) {
    EXPECT_EQ(Save(link, bytes), "saved");
    const auto [file, content] = ReadFileIn(linkFolder, named);
    EXPECT_EQ(content, bytes);
    EXPECT_NE(file, first) << "written in place";  // replaced by a new file
    first = file;
  }
  EXPECT_EQ(fs::read_symlink(link), named);
  EXPECT_EQ(Entries("/proc/self/fd/" + std::to_string(folder) + "/" + sub),
            std::vector<std::string>{std::string(250, 'f')});  // no temporary file left
  // A pipe there is written in place (a pipe stands for what a save writes as a plain write does).
  const std::string pipe = sub + "/pipe";
  ASSERT_EQ(::mkfifoat(folder, pipe.c_str(), 0600), 0);
  fs::create_symlink(pipe, linkFolder + "/pipe");
  const int reader = ::openat(folder, pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  EXPECT_EQ(Save(linkFolder + "/pipe", "into the pipe"), "saved");
  char got[32] = {};
  EXPECT_EQ(::read(reader, got, sizeof got), 13);
  EXPECT_STREQ(got, "into the pipe");
  ::close(reader);
  // Too long a path for the removal of the test folder.
  EXPECT_EQ(::unlinkat(folder, pipe.c_str(), 0), 0);
  EXPECT_EQ(::unlinkat(folder, named.c_str(), 0), 0);
  EXPECT_EQ(::unlinkat(folder, sub.c_str(), AT_REMOVEDIR), 0);
  ::close(folder);
}

// A save finds the temporary files of its target by their names alone: it takes the first name that no
// writer holds, freeing it when an interrupted save left it there, and removes the leftovers under the names
// after it; a writer at work, a fresh file, a link and a folder stay, and so do other targets' files. When
// every name is held the save takes a name of its own, and leaves nothing behind.
TEST(ReplacementFile, ASaveTakesTheFirstTemporaryNameNoWriterHolds) {
  enum THeld { Free, AtWork, Fresh, Leftover, Link, Folder };
  const struct {
    const char* Target;
    THeld Names[kSaveTemporaryNames];
  } cases[] = {
      {"a.dcm", {AtWork, Leftover, Fresh, Leftover}},
      {"b.dcm", {Link, Folder, Leftover, Free}},
      {"c.dcm", {AtWork, Fresh, Link, Folder}},
  };
  TempFolder dir;
  const std::string outside = dir.Write("outside", "not ours");
  const std::string other = SaveTemporaryName("other.dcm", 0);
  leftovers::Make(dir / other, 3600);
  std::vector<std::unique_ptr<leftovers::TWriter>> writers;
  for (const auto& c : cases) {
    dir.Write(c.Target, "old");
    for (int n = 0; n < kSaveTemporaryNames; ++n) {
      const std::string name = dir / SaveTemporaryName(c.Target, n);
      if (c.Names[n] == AtWork || c.Names[n] == Fresh || c.Names[n] == Leftover)
        leftovers::Make(name, c.Names[n] == Fresh ? 5 : 3600);
      if (c.Names[n] == AtWork) writers.push_back(std::make_unique<leftovers::TWriter>(name));
      if (c.Names[n] == Link) fs::create_symlink(outside, name);
      if (c.Names[n] == Folder) fs::create_directory(name);
    }
  }
  std::vector<std::string> staying = {"outside", other};
  for (const auto& c : cases) {
    const std::string target = dir / c.Target;
    EXPECT_EQ(Save(target, "new"), "saved");
    EXPECT_EQ(ReadFile(target), "new");
    staying.push_back(c.Target);
    for (int n = 0; n < kSaveTemporaryNames; ++n)
      if (c.Names[n] != Free && c.Names[n] != Leftover) staying.push_back(SaveTemporaryName(c.Target, n));
  }
  std::sort(staying.begin(), staying.end());
  EXPECT_EQ(Entries(dir.Path()), staying);
  EXPECT_EQ(ReadFile(outside), "not ours");
}

// The new file is flushed to the disk before it replaces an existing file (before the rename: after it, a
// crash could leave the name on a file whose bytes never reached the disk); a save to a new name does not
// wait for the disk.
TEST(ReplacementFile, OnlyAFileThatReplacesAnotherWaitsForTheDisk) {
  TempFolder dir;
  TSystemCallCounter fresh;
  EXPECT_EQ(Save(dir / "a.txt", "first"), "saved");
  EXPECT_EQ(fresh.SyncsAndRenames(), "r");
  TSystemCallCounter replacing;
  EXPECT_EQ(Save(dir / "a.txt", "second"), "saved");
  EXPECT_EQ(replacing.SyncsAndRenames(), "sr");
  EXPECT_EQ(ReadFile(dir / "a.txt"), "second");
}

// As a plain write: a file its owner made read-only is refused with the system's reason and stays as it
// was; a file the user may write in a folder that refuses a new file (one the user may not write, or one
// with the sticky bit where the file is another's) is written in place; a new file in a folder the user may
// not write is refused. The leftover of an interrupted save is found in a folder the user may not list.
TEST(ReplacementFile, WhatTheUserMayWriteIsSavedAsAPlainWriteWould) {
  TempFolder dir;
  ::chmod(dir.Path().c_str(), 0755);
  const std::string mine = dir / "mine", locked = dir / "locked", sticky = dir / "sticky",
                    unlisted = dir / "unlisted";
  for (const std::string& folder : {mine, locked, sticky, unlisted}) fs::create_directory(folder);
  GiveToUser(mine);
  const std::string readOnly = dir.Write("mine/read-only.txt", "old");
  GiveToUser(readOnly);
  ::chmod(readOnly.c_str(), 0444);
  const std::string inLocked = dir.Write("locked/writable.txt", "old");
  GiveToUser(inLocked);
  ::chmod(inLocked.c_str(), 0640);
  ::chmod(locked.c_str(), 0555);
  const std::string theirs = dir.Write("sticky/theirs.txt", "old");
  ::chmod(theirs.c_str(), 0666);
  ::chmod(sticky.c_str(), 01777);
  const std::string hidden = dir.Write("unlisted/hidden.txt", "old"),
                    leftover = unlisted + "/" + SaveTemporaryName("hidden.txt", 0);
  leftovers::Make(leftover, 3600);
  for (const std::string& f : {unlisted, hidden, leftover}) GiveToUser(f);
  ::chmod(unlisted.c_str(), 0300);

  const struct {
    std::string Path;
    std::string Result;
    std::string Content;
  } cases[] = {
      {readOnly, "Cannot create file \"" + readOnly + "\". Permission denied", "old"},
      {inLocked, "saved", "new"},
      {locked + "/new.txt", "Cannot create file \"" + locked + "/new.txt\". Permission denied", ""},
      {theirs, "saved", "new"},
      {hidden, "saved", "new"},
  };
  const std::vector<std::string> results = AsOrdinaryUser([&] {
    std::vector<std::string> lines;
    for (const auto& c : cases) lines.push_back(Save(c.Path, "new"));
    return lines;
  });
  ASSERT_EQ(results.size(), std::size(cases)) << (results.empty() ? "" : results[0]);
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(results[i], cases[i].Result) << cases[i].Path;
    EXPECT_EQ(ReadFile(cases[i].Path), cases[i].Content) << cases[i].Path;
  }
  EXPECT_EQ(Stat(readOnly).st_mode & 07777, 0444u);
  EXPECT_EQ(Stat(inLocked).st_mode & 07777, 0640u);
  EXPECT_EQ(Stat(theirs).st_uid, ::geteuid());  // written in place, not replaced by a file of the user's
  ::chmod(unlisted.c_str(), 0700);
  ::chmod(locked.c_str(), 0755);  // for the folder's removal, by a test that does not run as root
  for (const std::string& folder : {mine, locked, sticky, unlisted})
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), 1) << folder;
}

// What the entry Path is: its type, owner and, for a file, its bytes.
std::string Describe(const std::string& Path) {
  struct stat st {};
  if (::lstat(Path.c_str(), &st) != 0) return "nothing";
  const std::string owner = " of " + std::to_string(st.st_uid);
  if (S_ISDIR(st.st_mode)) return "folder" + owner;
  if (S_ISREG(st.st_mode)) return "file" + owner + ": " + ReadFile(Path);
  return "something else" + owner;
}

// Starts Count saves of Target in a child process and kills it before any of them is committed, as a crash
// loop leaves them: under fresh temporary files that nobody writes.
void KillSavesOf(const std::string& Target, int Count) {
  const pid_t child = ::fork();
  if (child == 0) {
    std::vector<std::unique_ptr<TReplacementFile>> saves;
    std::vector<std::unique_ptr<TFileStream>> files;
    try {
      for (int i = 0; i < Count; ++i) {
        saves.push_back(std::make_unique<TReplacementFile>(Target));
        files.push_back(saves.back()->Create());
        Write(*files.back(), "half a save");
        files.back()->Flush();
      }
    } catch (...) {
      ::_exit(1);
    }
    ::raise(SIGKILL);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child ended with " << status;
}

// A save never fails for want of a temporary name. When every name of its target is held (by the leftovers
// of saves killed a moment ago, by folders, by another user's files in a sticky folder anyone may write,
// whoever the saver is), both roads (a save, and the replacement of the name itself) take a name of their
// own; what held the names stays as it was, and the saves leave nothing behind.
TEST(ReplacementFile, ASaveWhoseTemporaryNamesAreAllHeldTakesAnother) {
  enum class THolder { KilledSaves, Folders, TheirFiles };
  const struct {
    const char* Folder;
    THolder Holder;
    bool AsUser;  // saved by the ordinary user, the names held by this process's user
  } cases[] = {
      {"killed", THolder::KilledSaves, false},
      {"folders", THolder::Folders, false},
      {"theirs", THolder::TheirFiles, false},
      {"roots", THolder::TheirFiles, true},
  };
  TempFolder dir;
  ::chmod(dir.Path().c_str(), 0755);
  const bool root = ::geteuid() == 0;
  std::vector<std::string> names, held;
  for (int n = 0; n < kSaveTemporaryNames; ++n) names.push_back(SaveTemporaryName("t.txt", n));
  for (const auto& c : cases) {
    if (c.Holder == THolder::TheirFiles && !root) continue;  // another user's files need root
    const std::string folder = dir / c.Folder, target = folder + "/t.txt";
    fs::create_directory(folder);
    ::chmod(folder.c_str(), 01777);
    dir.Write(std::string(c.Folder) + "/t.txt", "old");
    if (c.AsUser) GiveToUser(target);
    if (c.Holder == THolder::KilledSaves) KillSavesOf(target, kSaveTemporaryNames);
    for (const std::string& name : names) {
      if (c.Holder == THolder::Folders) fs::create_directory(folder + "/" + name);
      if (c.Holder == THolder::TheirFiles) {
        leftovers::Make(folder + "/" + name, 3600);
        if (!c.AsUser) GiveToUser(folder + "/" + name);
      }
      held.push_back(Describe(folder + "/" + name));
    }
  }
  auto saveAll = [&](bool AsUser) {
    std::vector<std::string> lines;
    for (const auto& c : cases)
      if (c.AsUser == AsUser && fs::exists(dir / c.Folder))
        for (const std::string& result :
             {Save(dir / c.Folder + "/t.txt", "new"), SaveOwnFile(dir / c.Folder + "/t.txt", "newer")})
          lines.push_back(std::string(c.Folder) + ": " + result);
    return lines;
  };
  std::vector<std::string> results = saveAll(false);
  if (root) {
    const std::vector<std::string> asUser = AsOrdinaryUser([&] { return saveAll(true); });
    results.insert(results.end(), asUser.begin(), asUser.end());
  }

  std::vector<std::string> expected, heldAfter;
  for (const auto& c : cases) {
    if (!fs::exists(dir / c.Folder)) continue;
    expected.insert(expected.end(), 2, std::string(c.Folder) + ": saved");
    EXPECT_EQ(ReadFile(dir / c.Folder + "/t.txt"), "newer") << c.Folder;
    for (const std::string& name : names) heldAfter.push_back(Describe(dir / c.Folder + "/" + name));
    std::vector<std::string> entries = names;
    entries.push_back("t.txt");
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(Entries(dir / c.Folder), entries) << c.Folder;
  }
  std::sort(results.begin(), results.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(results, expected);
  EXPECT_EQ(heldAfter, held);
}

// Eight processes that save one target at once, half of them by each road, all succeed; the target is then
// one of their files whole, and none of their temporary files is left.
TEST(ReplacementFile, EightProcessesSavingOneTargetAtOnceAllSucceed) {
  constexpr int kProcesses = 8, kSaves = 5;
  auto content = [](int Process, int Save) {
    const std::string head = "process " + std::to_string(Process) + ", save " + std::to_string(Save) + "\n";
    return head + std::string(65536, static_cast<char>('A' + Process));
  };
  TempFolder dir;
  const std::string target = dir.Write("t.dat", "old");
  int start[2], results[2];
  ASSERT_EQ(::pipe(start), 0);
  ASSERT_EQ(::pipe(results), 0);
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(start[1]);
      ::close(results[0]);
      char c;
      while (::read(start[0], &c, 1) > 0) {
      }  // until every process is there
      for (int s = 0; s < kSaves; ++s) {
        const std::string bytes = content(p, s);
        const std::string line = (p % 2 == 0 ? Save(target, bytes) : SaveOwnFile(target, bytes)) + "\n";
        if (::write(results[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) ::_exit(1);
      }
      ::_exit(0);
    }
    children.push_back(child);
  }
  ::close(start[0]);
  ::close(start[1]);  // all go
  ::close(results[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(results[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  ::close(results[0]);
  for (const pid_t child : children) {
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a child ended with " << status;
  }
  std::string allSaved;
  for (int i = 0; i < kProcesses * kSaves; ++i) allSaved += "saved\n";
  EXPECT_EQ(text, allSaved);
  const std::string saved = ReadFile(target);
  bool whole = false;
  for (int p = 0; p < kProcesses; ++p)
    for (int s = 0; s < kSaves; ++s) whole = whole || saved == content(p, s);
  EXPECT_TRUE(whole) << saved.substr(0, saved.find('\n'));
  EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"t.dat"});
}

// A POSIX access ACL as the system stores it: a version, then entries of a tag, rights and an id.
struct TAclEntry {
  uint16_t Tag;  // 1 the owner, 2 a user, 4 the owning group, 8 a group, 0x10 the mask, 0x20 others
  uint16_t Rights;
  uint32_t Id = 0xFFFFFFFF;  // a user's or group's; none for the others
};

std::string AclBytes(std::initializer_list<TAclEntry> Entries) {
  std::string bytes;
  auto put = [&bytes](uint32_t Value, int Size) {
    for (int i = 0; i < Size; ++i) bytes += static_cast<char>((Value >> (8 * i)) & 0xFF);
  };
  put(2, 4);
  for (const TAclEntry& e : Entries) {
    put(e.Tag, 2);
    put(e.Rights, 2);
    put(e.Id, 4);
  }
  return bytes;
}

// The access ACL of the file Path; empty when it has none.
std::string GetAcl(const std::string& Path) {
  char bytes[1024];
  const ssize_t n = ::getxattr(Path.c_str(), "system.posix_acl_access", bytes, sizeof bytes);
  return n > 0 ? std::string(bytes, static_cast<size_t>(n)) : std::string();
}

// The new file gets the old one's access ACL: the owning group gets no rights it did not have (the group's
// bits of an ACL's file are its mask), a named user keeps the rights the ACL gave. A file that had no ACL
// gets none from its folder's default ACL; a new file gets that, as any new file does.
TEST(ReplacementFile, TheNewFileHasTheOldFilesAcl) {
  TempFolder dir;
  const std::string withAcl = dir.Write("acl.txt", "old");
  ::chmod(withAcl.c_str(), 0600);
  const std::string acl = AclBytes({{1, 6}, {2, 6, kUser}, {4, 0}, {0x10, 6}, {0x20, 0}});
  if (::setxattr(withAcl.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
    GTEST_SKIP() << "the file system keeps no ACL: " << std::strerror(errno);
  const std::string inherits = dir / "inherits";
  fs::create_directory(inherits);
  const std::string without = dir.Write("inherits/plain.txt", "old");
  ::chmod(without.c_str(), 0640);
  const std::string folderAcl = AclBytes({{1, 7}, {2, 7, kUser}, {4, 5}, {0x10, 7}, {0x20, 5}});
  ASSERT_EQ(::setxattr(inherits.c_str(), "system.posix_acl_default", folderAcl.data(), folderAcl.size(), 0),
            0);
  ASSERT_EQ(Stat(withAcl).st_mode & 0777, 0660u);

  for (const std::string& file : {withAcl, without, inherits + "/new.txt"})
    EXPECT_EQ(Save(file, "new"), "saved") << file;
  EXPECT_EQ(ReadFile(withAcl), "new");
  EXPECT_EQ(GetAcl(withAcl), acl);
  EXPECT_EQ(Stat(withAcl).st_mode & 0777, 0660u);
  EXPECT_EQ(ReadFile(without), "new");
  EXPECT_EQ(GetAcl(without), "");
  EXPECT_EQ(Stat(without).st_mode & 0777, 0640u);
  EXPECT_NE(GetAcl(inherits + "/new.txt"), "");
  EXPECT_EQ(Entries(dir.Path()), (std::vector<std::string>{"acl.txt", "inherits"}));
  EXPECT_EQ(Entries(inherits), (std::vector<std::string>{"new.txt", "plain.txt"}));
}

// A save whose new file cannot be what the old one was fails with the system's reason, naming the file: the
// disk too full or the quota too small for the old file's ACL or for its owner (or, when the owner may not
// be given, its group) to take the new file, a disk that cannot tell the old file's ACL. The old file stays
// byte for byte, the same file with its ACL and owner, and nothing is left beside it. Writing the old file in
// place instead would cut it and fail for the same want of room: a file is written in place only where that
// is the only way to write it, as in a folder that refuses new files, where it still is. An owner the
// process may not give the new file is no failure: the file is then the process's, as any file it makes.
TEST(ReplacementFile, ASaveWhoseNewFileCannotBeWhatTheOldWasLeavesTheOldFile) {
  TempFolder dir;
  ::chmod(dir.Path().c_str(), 0755);
  std::string old(300000, '\0');
  for (size_t i = 0; i < old.size(); ++i) old[i] = static_cast<char>(i * 7 + i / 251);
  const std::string acl = AclBytes({{1, 6}, {2, 6, kUser}, {4, 4}, {0x10, 6}, {0x20, 0}});
  const std::string withAcl = dir.Write("acl.dcm", old);
  if (::setxattr(withAcl.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
    GTEST_SKIP() << "the file system keeps no ACL: " << std::strerror(errno);
  const std::string theirs = dir.Write("theirs.dcm", old);
  GiveToUser(theirs);
  // A row that saves comes after those that fail on its file.
  const struct {
    const char* Name;
    TFailingCall Call;
    std::initializer_list<int> Errors;  // of the calls in turn
  } cases[] = {
      {"acl.dcm", TFailingCall::SetXattr, {ENOSPC}}, {"acl.dcm", TFailingCall::SetXattr, {EDQUOT}},
      {"acl.dcm", TFailingCall::GetXattr, {EIO}},    {"theirs.dcm", TFailingCall::Chown, {EDQUOT}},
      {"theirs.dcm", TFailingCall::Chown, {ENOSPC}}, {"theirs.dcm", TFailingCall::Chown, {EPERM, EDQUOT}},
      {"theirs.dcm", TFailingCall::Chown, {EPERM}},  // saved, the file the process's
  };
  for (const auto& c : cases) {
    if (c.Call == TFailingCall::Chown && ::geteuid() != 0) continue;  // another user's file needs root
    const std::string path = dir / c.Name;
    const bool saved = *std::prev(c.Errors.end()) == EPERM;
    const struct stat before = Stat(path);
    const std::string aclBefore = GetAcl(path);
    std::string result;
    {
      const TSystemCallFailure failure(c.Call, c.Errors);
      result = Save(path, "new");
    }
    const std::string why = std::string(c.Name) + ", " + std::strerror(*c.Errors.begin());
    const struct stat after = Stat(path);
    if (saved) {
      EXPECT_EQ(result, "saved") << why;
      EXPECT_EQ(ReadFile(path), "new") << why;
      EXPECT_EQ(GetAcl(path), aclBefore) << why;
      if (c.Call == TFailingCall::Chown) {
        EXPECT_EQ(after.st_uid, ::geteuid()) << why;
      }
      continue;
    }
    EXPECT_EQ(result, "Cannot create file \"" + path + "\". " + std::strerror(*std::prev(c.Errors.end())))
        << why;
    EXPECT_TRUE(ReadFile(path) == old) << why << ": " << ReadFile(path).size() << " bytes";
    EXPECT_EQ(after.st_ino, before.st_ino) << why;
    EXPECT_EQ(after.st_uid, before.st_uid) << why;
    EXPECT_EQ(GetAcl(path), aclBefore) << why;
  }
  EXPECT_EQ(Entries(dir.Path()), (std::vector<std::string>{"acl.dcm", "theirs.dcm"}));

  const std::string locked = dir / "locked";
  fs::create_directory(locked);
  const std::string inLocked = dir.Write("locked/acl.dcm", old);
  ASSERT_EQ(::setxattr(inLocked.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0), 0);
  GiveToUser(inLocked);
  ::chmod(locked.c_str(), 0555);
  const ino_t lockedFile = Stat(inLocked).st_ino;
  std::vector<std::string> results;
  {
    const TSystemCallFailure failure(TFailingCall::SetXattr, {ENOSPC});
    results = AsOrdinaryUser([&] { return std::vector<std::string>{Save(inLocked, "new")}; });
  }
  ::chmod(locked.c_str(), 0755);
  EXPECT_EQ(results, std::vector<std::string>{"saved"});
  EXPECT_EQ(ReadFile(inLocked), "new");
  EXPECT_EQ(Stat(inLocked).st_ino, lockedFile);
  EXPECT_EQ(GetAcl(inLocked), acl);
  EXPECT_EQ(Entries(locked), std::vector<std::string>{"acl.dcm"});
}

// A link is followed as the system follows it for this process: another user's link in a sticky folder
// anyone may write (named, or met at the end of a chain) is refused where the system protects such links,
// and then neither replaces nor creates the file it names; it is followed where the system does not. The
// folder's owner's link there, and another user's link in a folder anyone may write without the sticky bit,
// are followed.
TEST(ReplacementFile, ALinkIsFollowedAsTheSystemFollowsIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "another user's link needs root";
  std::ifstream setting("/proc/sys/fs/protected_symlinks");
  int protects = 1;
  setting >> protects;
  TempFolder dir;
  for (const char* folder : {"files", "shared", "open"}) fs::create_directory(dir / folder);
  ::chmod((dir / "shared").c_str(), 01777);
  ::chmod((dir / "open").c_str(), 0777);
  const struct {
    const char* Link;
    const char* To;
    bool Theirs;
    const char* File;  // in files/, where the links lead
    bool Exists;
    bool Protected;
  } cases[] = {
      {"shared/theirs", "../files/existing.txt", true, "existing.txt", true, true},
      {"shared/dangling", "../files/dangling.txt", true, "dangling.txt", false, true},
      {"shared/owners", "../files/owners.txt", false, "owners.txt", true, false},
      {"open/theirs", "../files/open.txt", true, "open.txt", true, false},
      {"shared/chained", "../files/chained.txt", true, "chained.txt", true, true},
      {"chain", "shared/chained", false, "chained.txt", true, true},
  };
  for (const auto& c : cases) {
    if (c.Exists) dir.Write(std::string("files/") + c.File, "old");
    fs::create_symlink(c.To, dir / c.Link);
    if (c.Theirs) {
      ASSERT_EQ(::lchown((dir / c.Link).c_str(), kUser, kGroup), 0);
    }
  }
  for (const auto& c : cases) {
    const bool refused = c.Protected && protects != 0;
    const std::string link = dir / c.Link, file = dir / ("files/" + std::string(c.File));
    // The system's own verdict, for a plain open.
    const int fd = ::open(link.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(fd < 0 && errno == EACCES, refused) << link;
    if (fd >= 0) ::close(fd);
    const std::string before = Describe(file);
    EXPECT_EQ(Save(link, "new"), refused ? "Cannot create file \"" + link + "\". Permission denied" : "saved")
        << link;
    EXPECT_EQ(Describe(file), refused ? before : "file of 0: new") << link;
    EXPECT_TRUE(fs::is_symlink(link)) << link;
  }
}

}  // namespace

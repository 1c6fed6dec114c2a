#include "ReplacementFile.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>
#include <vector>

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

// A save finds the temporary files of its target by their names alone: it takes the first name that no
// writer holds, freeing it when an interrupted save left it there, and removes the leftovers under the names
// after it; a writer at work, a fresh file, a link and a folder stay, and so do other targets' files. When
// every name is held the save is refused and the file stays as it was.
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
  const std::string other = dir / SaveTemporaryName("other.dcm", 0);
  leftovers::Make(other, 3600);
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
  for (const auto& c : cases) {
    const bool allHeld = std::none_of(std::begin(c.Names), std::end(c.Names),
                                      [](THeld h) { return h == Free || h == Leftover; });
    const std::string target = dir / c.Target;
    EXPECT_EQ(Save(target, "new"), allHeld ? "Cannot create file \"" + target + "\". File exists" : "saved");
    EXPECT_EQ(ReadFile(target), allHeld ? "old" : "new");
    for (int n = 0; n < kSaveTemporaryNames; ++n)
      EXPECT_EQ(fs::symlink_status(dir / SaveTemporaryName(c.Target, n)).type() != fs::file_type::not_found,
                c.Names[n] != Free && c.Names[n] != Leftover)
          << c.Target << " " << n;
  }
  EXPECT_TRUE(fs::exists(other));
  EXPECT_EQ(ReadFile(outside), "not ours");
}

// The new file is flushed to the disk before it replaces an existing file; a save to a new name does not
// wait for the disk, nor does a write in place.
TEST(ReplacementFile, OnlyAFileThatReplacesAnotherWaitsForTheDisk) {
  TempFolder dir;
  TSystemCallCounter fresh;
  EXPECT_EQ(Save(dir / "a.txt", "first"), "saved");
  EXPECT_EQ(fresh.Counts().Syncs, 0);
  TSystemCallCounter replacing;
  EXPECT_EQ(Save(dir / "a.txt", "second"), "saved");
  EXPECT_EQ(replacing.Counts().Syncs, 1);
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

}  // namespace

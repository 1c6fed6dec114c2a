/*
 * Exercises the process wrappers by starting real programs and scripts through ShellExecute, which
 * returns a result code and writes the new pid. A failed start must return the matching
 * Windows-style error and leave the pid untouched, while a successful one returns more than 32.
 * ProgramRunning and ProgramGroupRunning are polled until the child ends, and ProcState then reads
 * /proc to confirm that no zombie is left.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "Files.h"
#include "Processes.h"
#include "TempFolder.h"

namespace {

// Waits (a bounded time) until the program has ended and been waited for.
bool EndsWithin(pid_t pid, std::chrono::seconds limit) {
  // Polls every 5 ms against a steady deadline, so a child that never ends fails the test after
  // the limit instead of hanging it.
  const auto end = std::chrono::steady_clock::now() + limit;
  while (ProgramRunning(pid)) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The process state letter from /proc ('Z' for a zombie); '-' when the process is gone.
char ProcState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return '-';
  // The command name in parentheses may itself hold spaces or ')', so the last ')' is searched
  // for; the state letter sits two characters after it, past one space.
  const size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : '?';
}

std::string Executable(const TempFolder& dir, const std::string& name, const std::string& text, mode_t mode) {
  const std::string file = dir.Write(name, text);
  ::chmod(file.c_str(), mode);
  return file;
}

}  // namespace

TEST(Processes, StartAnswersThePlatformsCodes) {
  TempFolder dir;
  const struct {
    std::string file;
    int expected;
  } cases[] = {
      {dir / "missing", ERROR_FILE_NOT_FOUND},
      {"", ERROR_FILE_NOT_FOUND},
      {Executable(dir, "plain.sh", "#!/bin/sh\nexit 0\n", 0644), ERROR_ACCESS_DENIED},
      {dir.Path().string(), ERROR_ACCESS_DENIED},
      {Executable(dir, "garbage", "\x01\x02 not a program", 0755), ERROR_BAD_FORMAT},
      {Executable(dir, "file", "", 0644) + "/below", ERROR_PATH_NOT_FOUND},
  };
  // Each failed start must leave pid at -1. A directory or a non-executable file is access denied,
  // an executable with unrunnable content is a bad format, and a path through a regular file is a
  // path not found.
  for (const auto& c : cases) {
    pid_t pid = -1;
    EXPECT_EQ(ShellExecute(c.file, {}, SW_HIDE, &pid), c.expected) << c.file;
    EXPECT_EQ(pid, -1);
  }
}

TEST(Processes, AStartedProgramIsReapedWhenItEnds) {
  pid_t pid = 0;
  const int result = ShellExecute("/bin/true", {}, SW_SHOWNORMAL, &pid);
  EXPECT_GT(result, 32);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(EndsWithin(pid, std::chrono::seconds(20)));
  EXPECT_EQ(ProcState(pid), '-');            // waited for: no zombie left
  EXPECT_FALSE(ProgramRunning(::getpid()));  // not one of ours
}

TEST(Processes, ArgumentsArriveVerbatimWithTheShowMode) {
  TempFolder dir;
  const std::string out = dir / "out.txt";
  // The script writes each argument wrapped in <> to a file named after itself, then the value of
  // KESTRA_SHOW_WINDOW, so one output shows both how the arguments were split and the show mode
  // passed in that variable.
  const std::string script =
      Executable(dir, "echo.sh",
                 "#!/bin/sh\nfor a in \"$@\"; do printf '<%s>\\n' \"$a\"; done > \"$0.out\"\n"
                 "printf '%s\\n' \"$KESTRA_SHOW_WINDOW\" >> \"$0.out\"\n",
                 0755);
  for (const int show : {SW_HIDE, SW_SHOWNORMAL}) {
    pid_t pid = 0;
    ASSERT_GT(ShellExecute(script, {"192.168.0.10", "8000", "KESTRA_TWAIN_KB", "a b", "$(touch x); \"q\""},
                           show, &pid),
              32);
    ASSERT_TRUE(EndsWithin(pid, std::chrono::seconds(20)));
    std::ifstream in(script + ".out");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "<192.168.0.10>\n<8000>\n<KESTRA_TWAIN_KB>\n<a b>\n<$(touch x); \"q\">\n" +
                              std::to_string(show) + "\n");
    // The argument holding $(touch x) arrives as plain text, so no shell ran over the arguments
    // and x was never created.
    EXPECT_FALSE(FileExists(dir / "x"));
  }
}

TEST(Processes, ARunningProgramIsSeenUntilItEnds) {
  pid_t pid = 0;
  ASSERT_GT(ShellExecute("/bin/sleep", {"30"}, SW_HIDE, &pid), 32);
  EXPECT_TRUE(ProgramRunning(pid));
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  ASSERT_TRUE(EndsWithin(pid, std::chrono::seconds(20)));
  EXPECT_EQ(ProcState(pid), '-');
}

// A launcher starts the real program in the background and ends at once: the program's group runs on until
// the real program ends too.
TEST(Processes, AProgramStartedByALauncherKeepsTheGroupRunning) {
  TempFolder dir;
  const std::string launcher = Executable(dir, "launch.sh", "#!/bin/sh\n/bin/sleep 30 &\nexit 0\n", 0755);
  pid_t pid = 0;
  ASSERT_GT(ShellExecute(launcher, {}, SW_HIDE, &pid), 32);
  ASSERT_TRUE(EndsWithin(pid, std::chrono::seconds(20)));
  EXPECT_TRUE(ProgramGroupRunning(pid)) << "the group of the launcher was taken for ended";
  // A negative pid signals the whole process group, which here has the launcher's pid, so the
  // background sleep ends too.
  ASSERT_EQ(::kill(-pid, SIGTERM), 0);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (ProgramGroupRunning(pid) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(ProgramGroupRunning(pid));
  EXPECT_FALSE(ProgramGroupRunning(::getpid()));  // not one of ours
}

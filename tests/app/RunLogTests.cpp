/*
 * Tests TRunLog: zero padding, a log file named after the clock's time at start under PROGRAMDATA,
 * a run in the same second replacing the earlier file, a folder that cannot be made leaving lines
 * in memory only, and clearing old unfinished saves. Each test points PROGRAMDATA at a temporary
 * folder, and most fix the time with a manual clock before calling InitFolders, because the file
 * name is taken from the time then.
 */
#include <gtest/gtest.h>

#include "Clock.h"
#include "EnvScope.h"
#include "Files.h"
#include "Leftovers.h"
#include "RunLog.h"
#include "TempFolder.h"

namespace {

// Adds the date and time parts. For example At(2024, 3, 7, 9, 5, 1) is 09:05:01 on 2024-03-07,
// which the log names 2024-03-07_09-05-01.LOG.
TDateTime At(int y, int m, int d, int h, int n, int s) {
  return EncodeDate(y, m, d) + EncodeTime(h, n, s, 0);
}

}  // namespace

TEST(RunLog, ZeroPad) {
  const struct {
    int number, width;
    const char* text;
  } cases[] = {{7, 2, "07"}, {2024, 4, "2024"}, {12345, 4, "12345"},
               {0, 2, "00"}, {5, 0, "5"},       {9, 4, "0009"}};
  // Width is a minimum only. 12345 at width 4 stays "12345", and width 0 leaves the digits as they
  // are.
  for (const auto& c : cases) EXPECT_EQ(TRunLog::ZeroPad(c.number, c.width), c.text);
}

TEST(RunLog, TheFileIsNamedByTheStartAndHoldsEveryLine) {
  TempFolder dir;
  EnvScope env;
  env.Set("PROGRAMDATA", dir / "pd");
  TManualClock clock(At(2024, 3, 7, 9, 5, 1));
  TClockScope scope(clock);

  TRunLog log;
  log.InitFolders();
  EXPECT_EQ(log.FLogFolder, dir / "pd/ZEL_KESTRA_Twain/LOGs");
  EXPECT_EQ(log.FLogFileName, dir / "pd/ZEL_KESTRA_Twain/LOGs/2024-03-07_09-05-01.LOG");
  EXPECT_TRUE(DirectoryExists(log.FLogFolder));

  log.AddLog(LogText::CreateTwainInterface);
  EXPECT_EQ(ReadFileBytes(log.FLogFileName, 1 << 20),
            "09:05:01 -> Create Twain interface ---------------------->\r\n");
  // Advancing by 2500 takes the clock from 09:05:01 to past 09:05:03, and the new line is stamped
  // 09:05:03.
  clock.Advance(2500);
  log.AddLog(std::string(LogText::AppRunStartupCode) + "42");
  EXPECT_EQ(ReadFileBytes(log.FLogFileName, 1 << 20),
            "09:05:01 -> Create Twain interface ---------------------->\r\n"
            "09:05:03 -> Startup - App Run strtup code:42\r\n");
  EXPECT_EQ(FindFiles(log.FLogFolder, "*").size(), 1u);  // no temporary file left
}

TEST(RunLog, ASecondRunInTheSameSecondReplacesTheFirstFile) {
  TempFolder dir;
  EnvScope env;
  env.Set("PROGRAMDATA", dir.Path().string());
  TManualClock clock(At(2024, 3, 7, 9, 5, 1));
  TClockScope scope(clock);
  TRunLog first;
  first.InitFolders();
  first.AddLog("first run");
  first.AddLog("first run again");
  TRunLog second;
  second.InitFolders();
  second.AddLog("second run");
  ASSERT_EQ(first.FLogFileName, second.FLogFileName);
  // Both logs get the same name, and only the second run's line is left in the file.
  EXPECT_EQ(ReadFileBytes(second.FLogFileName, 1 << 20), "09:05:01 -> second run\r\n");
}

TEST(RunLog, AFolderThatCannotBeMadeStopsNothing) {
  TempFolder dir;
  EnvScope env;
  // PROGRAMDATA lies below a plain file, so no log folder can be made there; lines still gather in
  // FLogList.
  env.Set("PROGRAMDATA", dir.Write("a-file", "") + "/below");
  TRunLog log;
  EXPECT_NO_THROW(log.InitFolders());
  EXPECT_NO_THROW(log.AddLog("kept in memory"));
  EXPECT_NO_THROW(log.AddLog("still running"));
  EXPECT_EQ(log.FLogList.GetCount(), 2);
  EXPECT_FALSE(FileExists(log.FLogFileName));
}

// Each run's log has a name of its own, so the leftovers of saves that earlier runs did not finish are
// cleared at the start of a run, whatever log they were for; a save at work, a fresh one and files of other
// patterns stay.
TEST(RunLog, InterruptedSavesOfEarlierRunsAreCleared) {
  TempFolder dir;
  EnvScope env;
  env.Set("PROGRAMDATA", dir.Path().string());
  TManualClock clock(At(2024, 3, 7, 9, 5, 1));
  TClockScope scope(clock);
  const std::string logs = dir / "ZEL_KESTRA_Twain/LOGs";
  ForceDirectories(logs);
  const struct {
    const char* name;
    long age;
    bool stays;
  } cases[] = {
      {".2024-03-01_08-00-00.LOG.a1B2c3.tmp", 3600, false},
      {".2024-03-06_17-30-12.LOG.zzzzzz.tmp", 61, false},
      {".x.000000.tmp", 3600, false},
      {".2024-03-07_09-04-59.LOG.Q9w8e7.tmp", 5, true},  // too fresh: a save may be under way
      {".2024-03-07_09-04-00.LOG.locked.tmp", 3600, true},
      {"2024-03-01_08-00-00.LOG.a1B2c3.tmp", 3600, true},  // not hidden
      {"..a1B2c3.tmp", 3600, true},                         // no target
      {".2024-03-01_08-00-00.LOG.a1B2c.tmp", 3600, true},   // five characters
      {".2024-03-01_08-00-00.LOG.a1B2c!.tmp", 3600, true},
      {".2024-03-01_08-00-00.LOG.a1B2c3.tmpx", 3600, true},
      {"2024-03-01_08-00-00.LOG", 3600, true},
  };
  for (const auto& c : cases) leftovers::Make(logs + "/" + c.name, c.age);
  // Keeping the locked leftover open makes it count as a save at work, so it stays despite its
  // age.
  const leftovers::TWriter writer(logs + "/.2024-03-07_09-04-00.LOG.locked.tmp");

  TRunLog log;
  log.InitFolders();
  // Only hidden names of the form .<target>.<six letters or digits>.tmp that are old enough and
  // not held open are removed.
  for (const auto& c : cases) EXPECT_EQ(FileExists(logs + "/" + c.name), c.stays) << c.name;
}

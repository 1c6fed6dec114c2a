#include <gtest/gtest.h>

#include "Clock.h"
#include "EnvScope.h"
#include "Files.h"
#include "RunLog.h"
#include "TempFolder.h"

namespace {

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
  EXPECT_EQ(ReadFileBytes(second.FLogFileName, 1 << 20), "09:05:01 -> second run\r\n");
}

TEST(RunLog, AFolderThatCannotBeMadeStopsNothing) {
  TempFolder dir;
  EnvScope env;
  env.Set("PROGRAMDATA", dir.Write("a-file", "") + "/below");
  TRunLog log;
  EXPECT_NO_THROW(log.InitFolders());
  EXPECT_NO_THROW(log.AddLog("kept in memory"));
  EXPECT_NO_THROW(log.AddLog("still running"));
  EXPECT_EQ(log.FLogList.GetCount(), 2);
  EXPECT_FALSE(FileExists(log.FLogFileName));
}

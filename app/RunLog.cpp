#include "RunLog.h"

#include "Clock.h"
#include "DateUtils.h"
#include "Files.h"
#include "Folders.h"
#include "SaveLeftovers.h"

void TRunLog::InitFolders() {
  try {
    const std::string base =
        ExpandUNCFileName(ExpandEnvironmentStrings("%PROGRAMDATA%")) + "/ZEL_KESTRA_Twain";
    ForceDirectories(base);
    FLogFolder = base + "/LOGs";
    if (!DirectoryExists(FLogFolder)) CreateDir(FLogFolder);
    FLogFileName = FLogFolder + "/" + LogFileStamp() + ".LOG";
    // Every run writes a file of a new name, so a save cut short by the end of an earlier run is never met
    // by a later save of its own file: the folder's leftovers go here, whatever file they were for.
    RemoveSaveLeftovers(FLogFolder, [](std::string_view Name) { return IsSaveTemporaryName(Name); });
  } catch (...) {
    // Without a log file the program runs on; AddLog keeps the lines in memory.
  }
}

void TRunLog::AddLog(const std::string& Message) {
  try {
    FLogList.Add(TimeToStr(ClockNow()) + " -> " + Message);
    // Replaced as a whole, so a run killed in the middle of a write still leaves the previous lines.
    if (!FLogFileName.empty()) WriteFileAtomic(FLogFileName, FLogList.GetText(), 0644, false);
  } catch (...) {
  }
}

std::string TRunLog::LogFileStamp() {
  int y, m, d, h, n, s, ms;
  const TDateTime now = ClockNow();
  DecodeDate(now, y, m, d);
  DecodeTime(now, h, n, s, ms);
  return ZeroPad(y, 4) + "-" + ZeroPad(m, 2) + "-" + ZeroPad(d, 2) + "_" + ZeroPad(h, 2) + "-" +
         ZeroPad(n, 2) + "-" + ZeroPad(s, 2);
}

std::string TRunLog::ZeroPad(int Number, int Width) {
  std::string s = std::to_string(Number);
  if (static_cast<int>(s.size()) < Width) s.insert(0, static_cast<size_t>(Width) - s.size(), '0');
  return s;
}

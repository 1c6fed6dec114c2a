// A temporary root for the front end's windows on the headless backend and the manual clock: the Windows,
// temporary, application-data and program-data folders and the settings store all lie inside it, and the
// outside programs (the TWAIN data source, the acquisition and calibration programs) are played by a script.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "AcquisitionHost.h"
#include "Clock.h"
#include "Corpus.h"
#include "EnvScope.h"
#include "ExtCtrls.h"
#include "Files.h"
#include "MainForm.h"
#include "Processes.h"
#include "Registry.h"
#include "TempFolder.h"
#include "TestRobot.h"
#include "uConst.h"

// One outside program as the script plays it: started at a time, it shows its window AppearMs later for
// LifeMs, and runs until its window goes or until ExitMs (when not negative).
struct TScriptedProgram {
  std::string Title;
  long long AppearMs = 1000;
  long long LifeMs = 3000;
  long long ExitMs = -1;
  // Files copied into the acquisition folder at the start: the name there and the bytes.
  std::map<std::string, std::string> Images;
};

class FrontEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder : {"win", "tmp", "appdata", "programdata"})
      std::filesystem::create_directories(Root.Path() / folder);
    Env.Set("WINDIR", Root / "win")
        .Set("TMP", Root / "tmp")
        .Set("TEMP", Root / "tmp")
        .Set("APPDATA", Root / "appdata")
        .Set("PROGRAMDATA", Root / "programdata")
        .Set("ALLUSERSPROFILE", Root / "programdata")
        .Set("KESTRA_REGISTRY", Root / "registry.ini");
    Touch(AcquisitionProgram());
    Touch(CalibrationProgram());
    ResetSettings();
    Saved = AcquisitionHost;
    AcquisitionHost.WindowExists = [this](std::string_view Title) { return WindowExists(Title); };
    AcquisitionHost.Execute = [this](const std::string& FileName, const std::vector<std::string>& Args,
                                     int ShowCmd,
                                     pid_t* Pid) { return Execute(FileName, Args, ShowCmd, Pid); };
    AcquisitionHost.ProgramRunning = [this](pid_t Pid) { return Running(Pid); };
  }
  void TearDown() override {
    delete Form;
    Form = nullptr;
    AcquisitionHost = Saved;
    ResetSettings();
  }

  std::string AcquisitionProgram() const { return Root / "win" + "/" + AcquisitionProgramPath; }
  std::string CalibrationProgram() const { return Root / "win" + "/" + CalibrationProgramPath; }
  std::string AcquisitionFolderPath() const { return Root / "tmp" + "/" + AcquisitionFolderName; }
  // The bytes of a DICOM file of the corpus.
  static std::string CorpusFile(const std::string& Name) {
    std::ifstream in(corpus::File(Name), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  static void Touch(const std::string& File, const std::string& Bytes = "x") {
    std::filesystem::create_directories(std::filesystem::path(File).parent_path());
    std::ofstream(File, std::ios::binary) << Bytes;
  }

  // Creates the main window (its OnCreate runs) and shows it (its first activation).
  TMainForm& StartFrontEnd() {
    Form = TForm::Create<TMainForm>(nullptr);
    Form->Show();
    Robot.ProcessMessages();
    return *Form;
  }
  // Moves the clock in steps of 100 ms, handling the messages after each.
  void Pass(long long Ms) {
    for (long long t = 0; t < Ms; t += 100) {
      Clock.Advance(100);
      Robot.ProcessMessages();
    }
  }
  // The messages of the run log, without their time.
  std::vector<std::string> LogMessages() const {
    std::vector<std::string> out;
    for (int i = 0; i < Form->FLog.FLogList.GetCount(); ++i) {
      const std::string line = Form->FLog.FLogList[i];
      const size_t arrow = line.find(" -> ");
      out.push_back(arrow == std::string::npos ? line : line.substr(arrow + 4));
    }
    return out;
  }

  // ---- The outside programs ----
  bool TwainWindow = true;
  std::vector<int> ExecuteResults;  // answers of the starts, in order; SHELL_EXECUTE_OK once used up
  TScriptedProgram Program{AcquisitionWindowTitle, 1000, 3000, -1, {}};
  struct TStart {
    std::string FileName;
    std::vector<std::string> Args;
    int ShowCmd;
    bool FolderEmpty;  // the acquisition folder held no file at the start
  };
  std::vector<TStart> Starts;

  TempFolder Root;
  EnvScope Env;
  TManualClock Clock;
  TClockScope ClockInUse{Clock};
  TTestRobot Robot;
  TMainForm* Form = nullptr;

 private:
  bool WindowExists(std::string_view Title) const {
    if (Title == TwainWindowTitle) return TwainWindow;
    if (Title != Program.Title || StartedAt < 0) return false;
    const long long t = GetTickMs() - StartedAt;
    return t >= Program.AppearMs && t < Program.AppearMs + Program.LifeMs;
  }
  bool Running(pid_t) const {
    if (StartedAt < 0) return false;
    const long long t = GetTickMs() - StartedAt;
    if (Program.ExitMs >= 0) return t < Program.ExitMs;
    return t < Program.AppearMs + Program.LifeMs;
  }
  int Execute(const std::string& FileName, const std::vector<std::string>& Args, int ShowCmd, pid_t* Pid) {
    const std::string folder = AcquisitionFolderPath();
    Starts.push_back({FileName, Args, ShowCmd, FindFiles(folder, "*.*").empty()});
    const int result =
        Starts.size() <= ExecuteResults.size() ? ExecuteResults[Starts.size() - 1] : SHELL_EXECUTE_OK;
    if (result <= 32) return result;
    StartedAt = GetTickMs();
    for (const auto& [name, bytes] : Program.Images) Touch(folder + "/" + name, bytes);
    if (Pid != nullptr) *Pid = 4242;
    return result;
  }
  long long StartedAt = -1;
  TAcquisitionHost Saved;
};

// Whether Expected appear in Lines in this order (other lines may lie between them).
inline ::testing::AssertionResult InOrder(const std::vector<std::string>& Lines,
                                          const std::vector<std::string>& Expected) {
  size_t at = 0;
  for (const std::string& e : Expected) {
    while (at < Lines.size() && Lines[at] != e) ++at;
    if (at == Lines.size()) {
      std::string all;
      for (const std::string& l : Lines) all += "\n  " + l;
      return ::testing::AssertionFailure() << "missing in order: \"" << e << "\"; the log:" << all;
    }
    ++at;
  }
  return ::testing::AssertionSuccess();
}

/*
 * The main window builds its controls in code. On its first activation it either starts the
 * acquisition after 2 s, when a TWAIN window was present at creation, or takes the Save / Close
 * path after 1 s. StartAcquisition checks the program, the device address and the port, and
 * empties the acquisition folder. It starts the outside program, retrying once, and waits for that
 * program's window to appear and go. It then loads the first numbered DCM image and applies the
 * gamma table. Options are read from the settings store with range checks and written back.
 * FCanStart, false while the options dialog is open, blocks a start that falls due then.
 */
#include "MainForm.h"

#include <arpa/inet.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "AcquisitionHost.h"
#include "BusyIndicator.h"
#include "ComCtrls.h"
#include "ExtCtrls.h"
#include "Files.h"
#include "Folders.h"
#include "OptionsForm.h"
#include "PX_SoftTissueLibrary.h"
#include "PathParts.h"
#include "PlugInFilters.h"
#include "Processes.h"
#include "Registry.h"
#include "StdCtrls.h"
#include "TextFitting.h"
#include "Timer.h"
#include "TitlePanel.h"
#include "uConst.h"
#include "uCrypt.h"

namespace {

// Logged both by CloseWithoutHandOff and by a close of the window not made on purpose.
// FClosingOnPurpose keeps the text from being logged twice.
constexpr const char* ClosedWithoutHandOffText = "Closed without handing the image over";

TPanel* NewPanel(TComponent* Owner, TWinControl* Parent, TRect Bounds, TColor Color,
                 const std::string& Caption = "") {
  auto* panel = new TPanel(Owner);
  panel->SetParent(Parent);
  panel->SetBoundsRect(Bounds);
  panel->SetColor(Color);
  panel->SetBevelOuter(bvNone);
  panel->SetCaption(Caption);
  return panel;
}

TLabel* NewLabel(TComponent* Owner, TWinControl* Parent, int Left, int Top, const std::string& Caption) {
  auto* label = new TLabel(Owner);
  label->SetParent(Parent);
  label->SetCaption(Caption);
  label->SetTransparent(true);
  label->SetAutoSize(true);
  // AutoSize has already sized the label from its caption, so only the position is set here.
  label->SetBounds(Left, Top, label->GetWidth(), label->GetHeight());
  return label;
}

TButton* NewButton(TComponent* Owner, TWinControl* Parent, TRect Bounds, const std::string& Caption) {
  auto* button = new TButton(Owner);
  button->SetParent(Parent);
  button->SetBoundsRect(Bounds);
  button->SetCaption(Caption);
  return button;
}

// Timers start disabled; FormActivate, StartAcquisition and the timer handlers turn them on and
// off.
TTimer* NewTimer(TComponent* Owner, unsigned Interval, TNotifyEvent OnTimer) {
  auto* timer = new TTimer(Owner);
  timer->SetEnabled(false);
  timer->SetInterval(Interval);
  timer->SetOnTimer(std::move(OnTimer));
  return timer;
}

// The window's rounded outline: the title panel stands in for a caption bar, so the window has no frame of
// the window manager and its corners are cut round.
std::vector<TRect> RoundOutline(const TControl& Form) {
  // The corner size follows the form width: the 884-pixel form gets round corners of 884 / 16 = 55
  // pixels.
  const int corner = Form.GetWidth() / 16;
  return RoundRectRegion(0, 0, Form.GetWidth(), Form.GetHeight(), corner, corner);
}

// Centres Control within Area's size in the coordinates of Control's parent, so Area should be
// that parent. The 250 x 250 indicator in the 854 x 609 main panel lands at left 302, top 179.
void CentreIn(TControl& Control, const TControl& Area) {
  Control.SetBounds((Area.GetWidth() - Control.GetWidth()) / 2, (Area.GetHeight() - Control.GetHeight()) / 2,
                    Control.GetWidth(), Control.GetHeight());
}

}  // namespace

// CreateControls runs before the event handlers are set, so every control exists once FormCreate
// runs.
TMainForm::TMainForm(TComponent* AOwner) : TForm(AOwner) {
  SetCaption("Kestra TWAIN");
  SetBorderStyle(bsNone);
  Position = poScreenCenter;
  SetBounds(0, 0, 884, 636);
  SetColor(FormColor);
  CreateControls();
  OnCreate = [this](TObject* Sender) { FormCreate(Sender); };
  OnActivate = [this](TObject* Sender) { FormActivate(Sender); };
  OnDestroy = [this](TObject* Sender) { FormDestroy(Sender); };
  OnPaint = [this](TObject* Sender) { FormPaint(Sender); };
  // A close request of the window (not "Save / Close") ends the acquisition without handing anything over.
  OnCloseQuery = [this](TObject*, bool&) {
    // The bool of the query is left untouched, so the close always goes on.
    if (!FClosingOnPurpose) AddLog(ClosedWithoutHandOffText);
  };
}

TMainForm::~TMainForm() {
  DoDestroy();
}

void TMainForm::CreateControls() {
  // The main panel starts 12 pixels in from the form's top left; its 854 x 609 size gives the
  // coordinates of every control placed below.
  pnlMain = NewPanel(this, this, TRect{12, 12, 12 + 854, 12 + 609}, clWhite);

  pnlFillTitle = new TTitlePanel(this);
  pnlFillTitle->SetParent(pnlMain);
  pnlFillTitle->SetBounds(0, 0, 855, 77);
  lblTitle = NewLabel(this, pnlFillTitle, 24, 0, "");
  TFont titleFont;
  titleFont.SetName("DejaVu Sans");
  titleFont.SetHeight(-32);
  titleFont.SetStyle(fsBold);
  titleFont.SetColor(clWhite);
  lblTitle->SetFont(titleFont);
  lblTitle->SetCaption("Corvane - Kestra");
  // Centred after the font is set, since AutoSize takes the height from the font; FormPaint
  // centres it again when the heights change.
  lblTitle->SetTop((pnlFillTitle->GetHeight() - lblTitle->GetHeight()) / 2);
  // The title panel and its label both take the drag handlers, so a press on the title text also
  // moves the window.
  for (TControl* c : {static_cast<TControl*>(pnlFillTitle), static_cast<TControl*>(lblTitle)}) {
    c->OnMouseDown = [this](TObject* S, TMouseButton B, TShiftState Sh, int X, int Y) {
      pnlFillTitleMouseDown(S, B, Sh, X, Y);
    };
    c->OnMouseMove = [this](TObject* S, TShiftState Sh, int X, int Y) { pnlFillTitleMouseMove(S, Sh, X, Y); };
    c->OnMouseUp = [this](TObject* S, TMouseButton B, TShiftState Sh, int X, int Y) {
      pnlFillTitleMouseUp(S, B, Sh, X, Y);
    };
  }

  btnOptions = NewButton(this, pnlMain, TRect{604, 22, 604 + 110, 22 + 34}, "Options");
  btnOptions->OnClick = [this](TObject* Sender) { btnOptionsClick(Sender); };
  btnSave = NewButton(this, pnlMain, TRect{724, 22, 724 + 118, 22 + 34}, "Save / Close");
  btnSave->OnClick = [this](TObject* Sender) { btnSaveClick(Sender); };

  lblAcquisition = NewLabel(this, pnlMain, 16, 80, "Image acquisition");
  TFont captionFont = lblAcquisition->GetFont();
  captionFont.SetStyle(fsBold);
  captionFont.SetHeight(-13);
  lblAcquisition->SetFont(captionFont);
  lblAcquisition->SetAutoSize(false);
  lblAcquisition->SetBounds(16, 80, 400, 16);

  pbarPreparing = new TBusyIndicator(this);
  pbarPreparing->SetParent(pnlMain);
  pbarPreparing->SetBounds(0, 0, 250, 250);
  CentreIn(*pbarPreparing, *pnlMain);
  pbarPreparing->SetVisible(false);
  // Hidden and disabled until FormActivate shows it for a start.
  pbarPreparing->SetEnabled(false);

  TFont messageFont;
  messageFont.SetHeight(-18);
  messageFont.SetStyle(fsBold);
  messageFont.SetColor(clWhite);
  // The message panels are positioned only when shown, as StartAcquisition does for pnlAcquiring.
  pnlAcquiring = NewPanel(this, pnlMain, TRect{0, 0, 420, 90}, FormColor, "ACQUISITION IN PROGRESS ...");
  pnlAcquiring->SetFont(messageFont);
  pnlAcquiring->SetVisible(false);
  pnlProcessing = NewPanel(this, pnlMain, TRect{0, 0, 420, 90}, FormColor, "PROCESSING ...");
  pnlProcessing->SetFont(messageFont);
  pnlProcessing->SetVisible(false);
  pbarWork = new TProgressBar(this);
  pbarWork->SetParent(pnlProcessing);
  pbarWork->SetBounds(20, 66, 380, 14);

  // The bottom panel covers the main panel's last 77 pixels less 2 on each side, rows 530 to 607.
  // The status line sits in the 16 pixels above it, at 514.
  pnlBottom = NewPanel(this, pnlMain, TRect{2, 609 - 77 - 2, 2 + 850, 609 - 2}, FormColor);
  lblStatus = NewLabel(this, pnlMain, 16, pnlBottom->GetTop() - 16, "");
  lblStatus->SetAutoSize(false);
  lblStatus->SetBounds(16, pnlBottom->GetTop() - 16, 822, 16);
  CreateBottomPanel();

  // FormActivate and StartAcquisition set these intervals again before each use.
  tmrStartup = NewTimer(this, 2000, [this](TObject* Sender) { tmrStartupTimer(Sender); });
  tmrClose = NewTimer(this, 1000, [this](TObject* Sender) { tmrCloseTimer(Sender); });
  tmrLUTChange = NewTimer(this, 100, [this](TObject* Sender) { tmrLUTChangeTimer(Sender); });
}

// FLog's folders are set before the first AddLog. LoadFilterList runs before LoadOptions, which
// bounds AutoFilter by the items of cbbAutoFilter.
void TMainForm::FormCreate(TObject*) {
  FFirstActivation = true;
  // The boxes of the front end, the default error box included, carry the window's caption.
  Application.Title = GetCaption();
  InitFolders();
  AddLog(LogText::CreateTwainInterface);
  SetColor(FormColor);
  FCanStart = true;
  FBusy = false;
  LoadFilterList();
  LoadOptions();
  SetWindowRegion(RoundOutline(*this));
  // Sampled once: FormActivate goes by this answer, not by a later look.
  FTwainWindowPresent = TwainWindowPresent();
}

void TMainForm::FormActivate(TObject*) {
  // Only the first activation acts; later ones, such as when WaitForAcquisitionProgram shows the
  // form again, do nothing.
  if (!FFirstActivation) return;
  FFirstActivation = false;
  if (FTwainWindowPresent) {
    AddLog(LogText::FormActivated);
    pbarPreparing->SetEnabled(true);
    pbarPreparing->Show();
    pbarPreparing->SetInterval(100);
    pbarPreparing->Start();
    tmrStartup->SetInterval(2000);
    tmrStartup->SetEnabled(true);
  } else {
    // With no TWAIN window there is nothing to acquire for, so after 1 s tmrClose takes the Save /
    // Close path.
    tmrClose->SetInterval(1000);
    tmrClose->SetEnabled(true);
  }
}

void TMainForm::FormDestroy(TObject*) {
  AddLog(LogText::DestroyTwainInterface);
}

void TMainForm::FormPaint(TObject*) {
  const int top = (pnlFillTitle->GetHeight() - lblTitle->GetHeight()) / 2;
  if (lblTitle->GetTop() != top) lblTitle->SetTop(top);
  SetColor(FormColor);
}

void TMainForm::tmrStartupTimer(TObject*) {
  // The timer turns itself off before acting, so it cannot fire again during the acquisition,
  // which waits and handles messages.
  tmrStartup->SetEnabled(false);
  AddLog(LogText::StartAcquisitionProcedure);
  StartAcquisition();
}

void TMainForm::tmrCloseTimer(TObject*) {
  tmrClose->SetEnabled(false);
  AddLog(LogText::CloseTwainInterface);
  btnSave->SetEnabled(true);
  // Enabled first, because StartAcquisition disables the button when an image is to go over by
  // itself.
  btnSaveClick(btnSave);
}

// Stops and hides the busy indicator in every case. It then shows Text alone, or Text followed by
// Path shortened to the width that Text leaves on the status line.
void TMainForm::ShowRoadStopped(const std::string& Text, const std::string& Path) {
  pbarPreparing->Stop();
  pbarPreparing->Hide();
  // A path too long for the line loses its middle, so that its start and its file name both stay readable.
  if (Path.empty()) {
    lblStatus->SetCaption(Text);
    return;
  }
  const TTextMeasure width = MeasureIn(lblStatus->GetFont());
  // The width left is the label width less the pixel width of Text, measured in the label's own
  // font.
  lblStatus->SetCaption(Text + ShortenMiddle(Path, lblStatus->GetWidth() - width(Text), width));
}

// MB_ICONSTOP is always added to the caller's flags; the answer is the message box's button code.
int TMainForm::ErrorBox(const std::string& Text, unsigned Flags) {
  return Application.MessageBox(Text, GetCaption(), Flags | MB_ICONSTOP);
}

void TMainForm::CloseWithoutHandOff() {
  AddLog(ClosedWithoutHandOffText);
  FClosingOnPurpose = true;
  // Close runs the close query while the flag is set, so the text is not logged again; the flag is
  // then cleared for later closes.
  Close();
  FClosingOnPurpose = false;
}

void TMainForm::StartAcquisition() {
  AddLog(LogText::StartupStep1);
  // FCanStart is false only while the options dialog of btnOptionsClick is open.
  if (!FCanStart) {
    ShowRoadStopped("No acquisition: the options were open when it was due to start.");
    return;
  }
  AddLog(LogText::StartupStep2);
  // The filtering choice is fixed for this acquisition, so a later change of AdvancedFilters does
  // not reach it.
  FAdvancedFiltering = AdvancedFilters;
  AddLog(LogText::StartupStep3);
  SetNormalStyle();

  AddLog(LogText::StartupStep4);
  // The program path is resolved below the folder GetWindowsFolder answers.
  const std::string program = ResolveBelow(GetWindowsFolder(), AcquisitionProgramPath);
  // Passed in order: device address, port, the window title that WaitForAcquisitionProgram waits
  // for, then two fixed words.
  const std::vector<std::string> args = {TcpIpAddress, std::to_string(TcpIpPort), AcquisitionWindowTitle, "C",
                                         "TWAIN"};
  AddLog(LogText::StartupRunVKey + program);
  AddLog(std::string(LogText::StartupVKeyTitle) + AcquisitionWindowTitle);
  AddLog(LogText::StartupStep5);

  bool found = false;
  // The image was decoded from damaged data: it never goes over by itself.
  bool damaged = false;
  // Checks come in order: program file first, then device address and port. The first failure is
  // shown and no program starts, but the window still comes to the front below.
  if (!FileExists(program)) {
    AddLog(LogText::CannotStartVirtualKeyboard);
    ShowRoadStopped("The acquisition program was not found: ", program);
  } else if (!ValidDeviceAddress(TcpIpAddress) || !ValidDevicePort(TcpIpPort)) {
    AddLog("Startup - Invalid device address or port: " + TcpIpAddress + " " + std::to_string(TcpIpPort));
    ShowRoadStopped("No acquisition: the device address or port in the options is not valid.");
  } else {
    AddLog(LogText::StartVirtualKeyboard);
    pbarPreparing->Stop();
    pbarPreparing->Hide();
    // Save / Close is off while the program runs, so nothing can be handed over halfway.
    btnSave->SetEnabled(false);
    CentreIn(*pnlAcquiring, *pnlMain);
    pnlAcquiring->Show();
    pnlAcquiring->BringToFront();
    pnlAcquiring->Repaint();

    // The folder is emptied before the program starts, so any image found afterwards comes from
    // this run.
    if (InitTempFolder().empty()) {
      pnlAcquiring->Hide();
      btnSave->SetEnabled(true);
      ShowRoadStopped("No acquisition: the acquisition folder could not be prepared: ", AcquisitionFolder);
      BringToFront();
      Repaint();
      return;
    }
    pid_t process = 0;
    // Execute answers the platform's start code and fills process. A code of 32 or below counts as
    // a failure, and the start is tried exactly once more.
    int result = AcquisitionHost.Execute(program, args, SW_HIDE, &process);
    Application.ProcessMessages();
    AddLog(LogText::AppRunStartupCode + std::to_string(result));
    if (result <= 32) {
      result = AcquisitionHost.Execute(program, args, SW_HIDE, &process);
      Application.ProcessMessages();
      AddLog(LogText::ErrorRunningVirtualKeyboard);
    }
    // Only a started program is waited for. After a failed start the folder is still searched, and
    // the failure shows once the search is done.
    if (result <= 32)
      AddLog(LogText::CannotStartTheVirtualKeyboard + program + ")");
    else
      WaitForAcquisitionProgram(process);

    // SetStayOnTop does nothing on a hidden form; WaitForAcquisitionProgram shows it again before
    // returning.
    SetStayOnTop();
    pnlAcquiring->Hide();
    AddLog(LogText::LookForAcquiredImages);
    // A read failure is raised again after the status is set, so the caller's error handling
    // reports it.
    try {
      found = FindAcquiredImage(AcquisitionFolder);
    } catch (...) {
      // The window has no other way out than "Save / Close".
      btnSave->SetEnabled(true);
      ShowRoadStopped("The acquired image could not be read.");
      throw;
    }
    AddLog(found ? LogText::StartupImagesAcquired : LogText::StartupNoImagesAcquired);
    // A non-empty FImageDataError after the load marks a found image as damaged.
    damaged = found && !FImageDataError.empty();
    // Only one status line is shown: a failed start wins over a missing image, which wins over
    // damage.
    if (result <= 32)
      ShowRoadStopped("The acquisition program could not be started: ", program);
    else if (!found)
      ShowRoadStopped("No image was acquired.");
    else if (damaged)
      ShowRoadStopped("The acquired image has data errors: \"Save / Close\" hands it over as it is.");
    // Save / Close stays off only when an image was found, AutoClose is on and the image is sound;
    // tmrClose then presses it after 1 s. Found, AutoClose and damaged gives an enabled button and
    // no timer.
    btnSave->SetEnabled(!(found && AutoClose) || damaged);
    // The gamma slider goes back to AutoGamma and the table is applied whatever the search found.
    if (sbGamma != nullptr) sbGamma->SetPosition(AutoGamma);
    ApplyLUT();
  }

  BringToFront();
  Application.BringToFront();
  Repaint();
  Application.ProcessMessages();
  if (found && AutoClose && !damaged) {
    tmrClose->SetInterval(1000);
    tmrClose->SetEnabled(true);
  }
  // Told as for an image that could not be decoded; the user decides whether this picture goes over.
  if (damaged)
    throw Exception("The image in \"" + AcquiredImageFile + "\" has data errors (" + FImageDataError +
                    "): parts of it may be wrong.");
}

// Hides and disables the form, then waits in two phases: for the window to appear, bounded by
// WindowWaitSeconds, and then, with no bound, for the window to go or the program group to end.
// The form is shown and enabled again in every outcome.
void TMainForm::WaitForAcquisitionProgram(pid_t Program) {
  Hide();
  SetEnabled(false);
  AddLog(LogText::WaitVKeyActivation);
  // The window is looked up again by title at each poll.
  const auto windowMissing = [] { return !AcquisitionHost.WindowExists(AcquisitionWindowTitle); };
  // A program that ends without ever showing its window will not show it later: no use waiting the bound.
  bool endedFirst = false;
  const bool appeared = WaitWhile(
      this,
      [&] {
        if (!windowMissing()) return false;
        // The window is checked again after the process check, so a window that appears between
        // the two checks counts as appeared, not as ended.
        endedFirst = !AcquisitionHost.ProgramRunning(Program) && windowMissing();
        return !endedFirst;
      },
      static_cast<long long>(WindowWaitSeconds) * 1000);
  if (endedFirst) {
    AddLog("Startup - VKey program ended");
  } else if (appeared) {
    AddLog(LogText::VKeyActivated);
    AddLog(LogText::WaitVKeyTerminate);
    bool exited = false;
    // Ends when the window goes or the program group stops running; exited records which of the
    // two happened.
    WaitWhile(
        this,
        [&] {
          if (windowMissing()) return false;
          exited = !AcquisitionHost.ProgramRunning(Program);
          return !exited;
        },
        -1);
    if (exited) AddLog("Startup - VKey program ended");
    AddLog(LogText::VKeyTerminated);
  } else {
    AddLog("Startup - VKey not activated within " + std::to_string(WindowWaitSeconds) + " s");
  }
  Show();
  SetEnabled(true);
}

// Answers the prepared folder, or an empty text when it cannot be created or is refused.
// AcquisitionFolder holds the path in either case, so the failure message can show it.
std::string TMainForm::InitTempFolder() {
  AddLog(LogText::InitTempFolderStart);
  const std::string folder = GetTempFolder() + AcquisitionFolderName;
  AcquisitionFolder = folder;
  struct stat st {};
  // lstat rather than stat, so a link at the name is seen as a link and not as its target.
  if (::lstat(folder.c_str(), &st) != 0) {
    ForceDirectories(folder);
    if (::lstat(folder.c_str(), &st) != 0) {
      AddLog("Startup - Cannot create the acquisition folder " + folder);
      return {};
    }
  }
  // Emptying goes by the folder's name: a link there would empty (and fill) whatever it points to.
  if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    AddLog("Startup - Refused the acquisition folder " + folder + ": " +
           (S_ISLNK(st.st_mode)    ? "it is a link"
            : !S_ISDIR(st.st_mode) ? "it is not a folder"
                                   : "it belongs to another user"));
    return {};
  }
  DeleteFolderFiles(folder);
  AddLog(LogText::InitTempFolderDone);
  return folder;
}

bool TMainForm::FindAcquiredImage(const std::string& Folder) {
  // Tries 1.DCM up to MaxAcquiredImages.DCM in order and takes the first that resolves and exists;
  // an empty answer of ResolveFileName is skipped.
  for (int n = 1; n <= MaxAcquiredImages; ++n) {
    const std::string file = ResolveFileName(Folder, std::to_string(n) + ".DCM");
    if (file.empty() || !FileExists(file)) continue;
    AddLog(LogText::ImageAcquired + file);
    AcquiredImageFile = file;
    // AcquiredImageFile is set before the load, so a load that raises leaves it naming the file
    // that failed.
    LoadDicomImage(dcmvwMain, file, true);
    if (sbGamma != nullptr) sbGamma->SetPosition(AutoGamma);
    return true;
  }
  return false;
}

bool TMainForm::TwainWindowPresent() {
  return AcquisitionHost.WindowExists(TwainWindowTitle);
}

void TMainForm::SetStayOnTop() {
  // A hidden form keeps its style.
  if (!GetVisible()) return;
  SetFormStyle(fsStayOnTop);
  Application.BringToFront();
  BringToFront();
  Repaint();
  pnlMain->Repaint();
  pnlFillTitle->Repaint();
  SetWindowRegion(RoundOutline(*this));
}

void TMainForm::SetNormalStyle() {
  // Failures of the style change or the repaint are swallowed, and the start goes on in the
  // current style.
  try {
    SetFormStyle(fsNormal);
    Repaint();
    pnlMain->Repaint();
    pnlFillTitle->Repaint();
    Application.ProcessMessages();
  } catch (...) {
  }
}

// The title handlers hand the mouse events to FTitleDrag; MouseMove gets the form itself, which is
// what moves.
void TMainForm::pnlFillTitleMouseDown(TObject* Sender, TMouseButton Button, TShiftState, int X, int Y) {
  FTitleDrag.MouseDown(*pnlFillTitle, lblTitle, Sender, Button, X, Y);
}

void TMainForm::pnlFillTitleMouseMove(TObject*, TShiftState, int X, int Y) {
  FTitleDrag.MouseMove(*this, X, Y);
}

void TMainForm::pnlFillTitleMouseUp(TObject*, TMouseButton Button, TShiftState, int, int) {
  FTitleDrag.MouseUp(*pnlFillTitle, Button);
}

// FilterBaseFolder is set here, before FormCreate calls LoadFilterList.
void TMainForm::InitFolders() {
  FLog.InitFolders();
  FilterBaseFolder = GetFilterBaseFolder();
}

void TMainForm::AddLog(const std::string& Message) {
  FLog.AddLog(Message);
}

// ---- Settings ----

namespace {

// Reads the integer value Name into Apply when it exists and lies in [Min, Max]; a value of another type or
// out of range keeps the setting and is logged.
void ReadIntegerSetting(TRegistry& Registry, TMainForm& Form, const char* Name, int Min, int Max,
                        const std::function<void(int)>& Apply) {
  // Registry errors, such as a value of another type, are caught and logged, and the setting keeps
  // its value.
  try {
    if (!Registry.ValueExists(Name)) return;
    const int value = Registry.ReadInteger(Name);
    // AutoGamma 10 lies outside [20, 900], so it is logged and AutoGamma keeps its current value.
    if (value < Min || value > Max) {
      Form.AddLog(std::string("Load Options - ignored '") + Name + "': " + std::to_string(value) +
                  " is out of range");
      return;
    }
    Apply(value);
  } catch (const ERegistryException& e) {
    Form.AddLog("Load Options - ignored: " + e.Message);
  }
}

void ReadStringSetting(TRegistry& Registry, TMainForm& Form, const char* Name,
                       const std::function<void(std::string)>& Apply) {
  try {
    // An existing value reaches Apply as read, empty included; a string that cannot be read is
    // logged and ignored.
    if (Registry.ValueExists(Name)) Apply(Registry.ReadString(Name));
  } catch (const ERegistryException& e) {
    Form.AddLog("Load Options - ignored: " + e.Message);
  }
}

}  // namespace

// Opens the settings key, creating it when missing, and reads each value into the global settings.
// A key that cannot be opened or read sets FHandOffFault and leaves every setting as it was.
void TMainForm::LoadOptions() {
  AddLog(LogText::LoadOptionsStart);
  TRegistry registry;
  try {
    if (!registry.OpenKey(SettingsKey, true)) {
      FHandOffFault = "the settings store cannot be opened";
      return;
    }
  } catch (const ERegistryException& e) {
    AddLog("Load Options - ignored: " + e.Message);
    FHandOffFault = "the settings store cannot be read: " + e.Message;
    return;
  }
  // Reset to 0 first, so a missing or out-of-range value selects the first filter. The range is
  // [0, items - 1], and [0, 0] without the box: 5 filters allow 0 to 4.
  AutoFilterIndex = 0;
  const int filters = cbbAutoFilter != nullptr ? cbbAutoFilter->GetItems().GetCount() : 1;
  ReadIntegerSetting(registry, *this, "AutoFilter", 0, std::max(0, filters - 1),
                     [](int v) { AutoFilterIndex = v; });
  if (cbbAutoFilter != nullptr) cbbAutoFilter->SetItemIndex(AutoFilterIndex);
  ReadStringSetting(registry, *this, "TCPIPAddress", [](std::string v) { TcpIpAddress = std::move(v); });
  ReadIntegerSetting(registry, *this, "TCPIPPort", 1, 65535, [](int v) { TcpIpPort = v; });
  // Any integer is accepted for the on/off settings; nonzero means on.
  ReadIntegerSetting(registry, *this, "AutoClose", INT32_MIN, INT32_MAX, [](int v) { AutoClose = v != 0; });
  ReadIntegerSetting(registry, *this, "AdvancedFilters", INT32_MIN, INT32_MAX,
                     [](int v) { AdvancedFilters = v != 0; });
  ReadIntegerSetting(registry, *this, "AutoGamma", 20, 900, [](int v) { AutoGamma = v; });
  ReadStringSetting(registry, *this, "Language", [](std::string v) { Language = std::move(v); });
  ReadIntegerSetting(registry, *this, "RGB", INT32_MIN, INT32_MAX, [](int v) { SendRGB = v != 0; });
  // An empty password in the store keeps the current one.
  ReadStringSetting(registry, *this, ServicePasswordValueName, [](std::string v) {
    if (!v.empty()) ServicePassword = std::move(v);
  });
  ReadIntegerSetting(registry, *this, WindowWaitSecondsValueName, 1, 3600,
                     [](int v) { WindowWaitSeconds = v; });
  // HandOffKey is read before CheckValue, which is deciphered with it; an empty key in the store
  // keeps the current key.
  ReadStringSetting(registry, *this, HandOffKeyValueName, [](std::string v) {
    if (!v.empty()) HandOffKey = std::move(v);
  });
  ReadStringSetting(registry, *this, SoftTissueLibraryValueName, [this](std::string v) {
    if (v.empty()) return;
    // A bare or relative name would be looked for along the library search path or in the current folder.
    if (!IsAbsolutePath(v)) {
      AddLog(std::string("Load Options - ignored '") + SoftTissueLibraryValueName +
             "': not an absolute path");
      return;
    }
    SoftTissueLibraryFileName = std::move(v);
  });
  // A read error here sets FHandOffFault, but the options read so far stand.
  try {
    if (registry.ValueExists("CheckValue"))
      FHandOffFileName = HexCipher("D", registry.ReadString("CheckValue"), HandOffKey);
  } catch (const ERegistryException& e) {
    AddLog("Load Options - ignored: " + e.Message);
    FHandOffFault = "the hand-off name cannot be read: " + e.Message;
  }
  registry.CloseKey();
  AddLog(LogText::LoadOptionsDone);
}

// A key that cannot be opened saves nothing. The service password, wait time, hand-off key,
// library path and hand-off name are never written back.
void TMainForm::SaveOptions() {
  TRegistry registry;
  if (!registry.OpenKey(SettingsKey, true)) return;
  // The filter box's current selection is what gets saved.
  if (cbbAutoFilter != nullptr) AutoFilterIndex = cbbAutoFilter->GetItemIndex();
  registry.WriteInteger("AutoFilter", AutoFilterIndex);
  registry.WriteString("TCPIPAddress", TcpIpAddress);
  registry.WriteInteger("TCPIPPort", TcpIpPort);
  registry.WriteInteger("AutoClose", AutoClose ? 1 : 0);
  registry.WriteInteger("AdvancedFilters", AdvancedFilters ? 1 : 0);
  registry.WriteInteger("AutoGamma", AutoGamma);
  registry.WriteString("Language", Language);
  registry.WriteInteger("RGB", SendRGB ? 1 : 0);
  registry.CloseKey();
}

void TMainForm::btnOptionsClick(TObject*) {
  // FCanStart stays false while the dialog is open, so a start falling due meanwhile is refused.
  // The guard's destructor sets it true again on every way out, an exception included.
  FCanStart = false;
  struct TCanStartAgain {
    bool& Flag;
    ~TCanStartAgain() { Flag = true; }
  } again{FCanStart};
  std::unique_ptr<TOptionsForm> dialog(TForm::Create<TOptionsForm>(this));
  dialog->ShowModal();
  // Only a dialog result of 1 saves the options.
  if (dialog->FDialogResult == 1) SaveOptions();
}

void TMainForm::cbbAutoFilterChange(TObject*) {
  // Before the first activation the filter choice is not written to the store.
  if (!FFirstActivation) SaveOptions();
}

bool ValidDevicePort(int Port) {
  return Port >= 1 && Port <= 65535;
}

// Accepts a dotted IPv4 address, or a host name of at most 253 characters. Each dot-separated
// label of that name holds 1 to 63 letters, digits or hyphens and neither starts nor ends with a
// hyphen.
bool ValidDeviceAddress(const std::string& Address) {
  if (Address.empty() || Address.size() > 253) return false;
  const bool numeric = std::all_of(Address.begin(), Address.end(),
                                   [](unsigned char c) { return std::isdigit(c) || c == '.'; });
  if (numeric) {
    in_addr parsed{};
    return inet_pton(AF_INET, Address.c_str(), &parsed) == 1;
  }
  size_t start = 0;
  // The loop runs once past the last dot, so a leading, doubled or trailing dot yields an empty
  // label and is refused. "a.b" checks "a", then "b", then start is 4 > 3 and the loop ends.
  while (start <= Address.size()) {
    size_t end = Address.find('.', start);
    if (end == std::string::npos) end = Address.size();
    const std::string_view label(Address.data() + start, end - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (unsigned char c : label)
      if (!std::isalnum(c) && c != '-') return false;
    start = end + 1;
  }
  return true;
}

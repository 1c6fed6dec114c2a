/*
 * Builds the options dialog entirely in code: a borderless window that stays on top, with a
 * draggable title bar and sections for the device address and port, the calibration password, the
 * advanced switches, the automatic gamma and the language. On its first activation it fills the
 * fields from the shared settings values. "Confirm" stores them back only once the address and
 * port pass the same checks the acquisition makes. "Service", given the right password, hides the
 * dialog and its owner, runs the calibration program with the address and port as arguments, and
 * waits until that program's window has come and gone.
 */
#include "OptionsForm.h"

#include "AcquisitionHost.h"
#include "Dialogs.h"
#include "ExtCtrls.h"
#include "Files.h"
#include "Folders.h"
#include "MainForm.h"
#include "PathParts.h"
#include "Processes.h"
#include "Spin.h"
#include "StdCtrls.h"
#include "TitlePanel.h"
#include "uConst.h"

namespace {

// Each entry is a language name followed by a code in brackets; the list fills the language box in
// this order, and entry 0 is selected when the dialog is built.
constexpr const char* Languages[] = {
    "ENGLISH [ENGLISH]", "ITALIAN [IT]",    "GERMAN [DE]",     "FRENCH [FR]",  "SPANISH [ES]",
    "PORTUGUESE [PT]",   "DUTCH [NL]",      "DANISH [DA]",     "SWEDISH [SV]", "NORWEGIAN [NO]",
    "FINNISH [FI]",      "ICELANDIC [IS]",  "POLISH [PL]",     "CZECH [CS]",   "SLOVAK [SK]",
    "SLOVENIAN [SL]",    "CROATIAN [HR]",   "SERBIAN [SR]",    "BOSNIAN [BS]", "HUNGARIAN [HU]",
    "ROMANIAN [RO]",     "BULGARIAN [BG]",  "GREEK [EL]",      "TURKISH [TR]", "RUSSIAN [RU]",
    "UKRAINIAN [UK]",    "BELARUSIAN [BE]", "LITHUANIAN [LT]", "LATVIAN [LV]", "ESTONIAN [ET]",
    "ALBANIAN [SQ]",     "MACEDONIAN [MK]", "ARABIC [AR]",     "HEBREW [HE]",  "PERSIAN [FA]",
    "HINDI [HI]",        "CHINESE [ZH]",    "JAPANESE [JA]",   "KOREAN [KO]",  "THAI [TH]",
    "VIETNAMESE [VI]",   "INDONESIAN [ID]", "MALAY [MS]"};
// Ties the count to 43, so adding or dropping an entry fails to compile until this number is
// changed too.
static_assert(std::size(Languages) == 43);

// Auto-sized and transparent, so the caption sets the label's size and the panel colour shows
// behind it; only the position is given.
TLabel* NewLabel(TComponent* Owner, TWinControl* Parent, int Left, int Top, const std::string& Caption) {
  auto* label = new TLabel(Owner);
  label->SetParent(Parent);
  label->SetTransparent(true);
  label->SetAutoSize(true);
  label->SetCaption(Caption);
  label->SetLeft(Left);
  label->SetTop(Top);
  return label;
}

// A band 626 pixels wide starting at x 16, painted in the main window's colour, with its caption
// in bold white and indented by two spaces.
void SectionBar(TComponent* Owner, TWinControl* Parent, int Top, const std::string& Caption) {
  auto* bar = new TPanel(Owner);
  bar->SetParent(Parent);
  bar->SetBounds(16, Top, 626, 22);
  bar->SetBevelOuter(bvNone);
  bar->SetColor(TMainForm::FormColor);
  bar->SetAlignment(taLeftJustify);
  TFont font = bar->GetFont();
  font.SetStyle(fsBold);
  font.SetColor(clWhite);
  bar->SetFont(font);
  bar->SetCaption("  " + Caption);
}

// The password field: Enter there starts the service (OnKeyPress), not the dialog's default button.
class TPasswordEdit : public TEdit {
 public:
  using TEdit::TEdit;
  // Claiming Enter keeps the key in the field, so it reaches OnKeyPress and starts the service
  // instead of pressing "Confirm", the default button.
  bool CMWantSpecialKey(std::uint16_t Key, TShiftState Shift) override {
    return Key == VK_RETURN || TEdit::CMWantSpecialKey(Key, Shift);
  }
};

// The field of the dialog whose value the start of the acquisition refuses (the address first), with a
// message naming it; nullptr when both are valid.
TEdit* InvalidDeviceField(TOptionsForm& Dialog, std::string& Message) {
  // The address is checked before the port, so when both are wrong the message and the focus go to
  // the address.
  const std::string address = Dialog.EditTCPIPAddress->GetText();
  if (!ValidDeviceAddress(address)) {
    Message = "TPC IP ADDRESS: \"" + address + "\" is not a valid device address.";
    return Dialog.EditTCPIPAddress;
  }
  if (!ValidDevicePort(Dialog.EditTCPIPPort->GetValue())) {
    Message = "TCP IP PORT: \"" + Dialog.EditTCPIPPort->GetText() + "\" is not a port from 1 to 65535.";
    return Dialog.EditTCPIPPort;
  }
  return nullptr;
}

template <class T>
T* NewControl(TComponent* Owner, TWinControl* Parent, TRect Bounds) {
  auto* control = new T(Owner);
  control->SetParent(Parent);
  control->SetBoundsRect(Bounds);
  return control;
}

}  // namespace

TOptionsForm::TOptionsForm(TComponent* AOwner) : TForm(AOwner) {
  SetCaption("Kestra - Options");
  SetBorderStyle(bsNone);
  SetFormStyle(fsStayOnTop);
  Position = poScreenCenter;
  SetBounds(0, 0, 662, 411);
  CreateControls();
  OnCreate = [this](TObject* Sender) { FormCreate(Sender); };
  OnActivate = [this](TObject* Sender) { FormActivate(Sender); };
  OnPaint = [this](TObject* Sender) { FormPaint(Sender); };
}

TOptionsForm::~TOptionsForm() {
  DoDestroy();
}

void TOptionsForm::CreateControls() {
  // Inset by 3 pixels on every side (3 to 659 of 662 wide), so the form's own colour, reset in
  // FormPaint, shows as a 3-pixel frame around the white panel.
  PanelOptions = NewControl<TPanel>(this, this, TRect{3, 3, 659, 408});
  PanelOptions->SetBevelOuter(bvNone);
  PanelOptions->SetColor(clWhite);

  pnlFillTitle = NewControl<TTitlePanel>(this, PanelOptions, TRect{0, 0, 656, 60});
  LabelTitle = NewLabel(this, pnlFillTitle, 20, 16, "");
  TFont titleFont;
  titleFont.SetHeight(-22);
  titleFont.SetStyle(fsBold);
  titleFont.SetColor(clWhite);
  LabelTitle->SetFont(titleFont);
  LabelTitle->SetCaption("Kestra - Options");
  // The title label covers part of the panel, so it gets the same drag handlers; a press on the
  // caption also moves the window.
  for (TControl* c : {static_cast<TControl*>(pnlFillTitle), static_cast<TControl*>(LabelTitle)}) {
    c->OnMouseDown = [this](TObject* S, TMouseButton B, TShiftState Sh, int X, int Y) {
      pnlFillTitleMouseDown(S, B, Sh, X, Y);
    };
    c->OnMouseMove = [this](TObject* S, TShiftState Sh, int X, int Y) { pnlFillTitleMouseMove(S, Sh, X, Y); };
    c->OnMouseUp = [this](TObject* S, TMouseButton B, TShiftState Sh, int X, int Y) {
      pnlFillTitleMouseUp(S, B, Sh, X, Y);
    };
  }
  // "Confirm" is the default button and "Cancel" the cancel button, so Enter confirms (except in
  // the password field) and Escape cancels.
  btnOk = NewControl<TButton>(this, pnlFillTitle, TRect{430, 14, 530, 46});
  btnOk->SetCaption("Confirm");
  btnOk->SetDefault(true);
  btnOk->OnClick = [this](TObject* Sender) { btnOkClick(Sender); };
  btnCancel = NewControl<TButton>(this, pnlFillTitle, TRect{540, 14, 640, 46});
  btnCancel->SetCaption("Cancel");
  btnCancel->SetCancel(true);
  btnCancel->OnClick = [this](TObject* Sender) { btnCancelClick(Sender); };

  SectionBar(this, PanelOptions, 72, "MACHINE SETTINGS");
  NewLabel(this, PanelOptions, 24, 104, "TPC IP ADDRESS:");
  EditTCPIPAddress = NewControl<TEdit>(this, PanelOptions, TRect{160, 100, 360, 124});
  NewLabel(this, PanelOptions, 384, 104, "TCP IP PORT:");
  EditTCPIPPort = NewControl<TSpinEdit>(this, PanelOptions, TRect{480, 100, 600, 124});
  // The box accepts 0, but ValidDevicePort refuses it, so a 0 is turned down only when "Confirm"
  // or "Service" is pressed.
  EditTCPIPPort->SetMinValue(0);
  EditTCPIPPort->SetMaxValue(65535);
  EditTCPIPPort->PageSize = 50;

  SectionBar(this, PanelOptions, 140, "CALIBRATION");
  NewLabel(this, PanelOptions, 24, 172, "PASSWORD:");
  EditPassword = NewControl<TPasswordEdit>(this, PanelOptions, TRect{160, 168, 360, 192});
  EditPassword->SetPasswordChar(U'*');
  EditPassword->OnKeyPress = [this](TObject* Sender, char32_t& Key) { EditPasswordKeyPress(Sender, Key); };
  btnService = NewControl<TButton>(this, PanelOptions, TRect{384, 166, 484, 194});
  btnService->SetCaption("Service");
  btnService->OnClick = [this](TObject* Sender) { btnServiceClick(Sender); };

  SectionBar(this, PanelOptions, 208, "ADVANCED SETTINGS");
  CheckBoxRGBImage = NewControl<TCheckBox>(this, PanelOptions, TRect{24, 238, 360, 260});
  CheckBoxRGBImage->SetCaption("Send image in RGB format");
  CheckBoxAutoClose = NewControl<TCheckBox>(this, PanelOptions, TRect{24, 264, 360, 286});
  CheckBoxAutoClose->SetCaption("Close the twain driver after acquisition");
  CheckBoxAdvFilters = NewControl<TCheckBox>(this, PanelOptions, TRect{24, 290, 360, 312});
  CheckBoxAdvFilters->SetCaption("Advanced filters");
  for (TCheckBox* box : {CheckBoxRGBImage, CheckBoxAutoClose, CheckBoxAdvFilters}) box->SetColor(clWhite);
  NewLabel(this, PanelOptions, 24, 330, "AUTOMATIC GAMMA::");
  SpinEditGamma = NewControl<TSpinEdit>(this, PanelOptions, TRect{160, 326, 260, 350});
  // The same 20 to 900 range as the main window's gamma slider, where position 100 reads as 1.00.
  SpinEditGamma->SetMinValue(20);
  SpinEditGamma->SetMaxValue(900);
  SpinEditGamma->PageSize = 50;
  NewLabel(this, PanelOptions, 24, 366, "LANGUAGE:");
  ComboBoxLanguage = NewControl<TComboBox>(this, PanelOptions, TRect{160, 362, 400, 386});
  ComboBoxLanguage->SetStyle(csDropDownList);
  for (const char* language : Languages) ComboBoxLanguage->GetItems().Add(language);
  ComboBoxLanguage->SetItemIndex(0);
}

// Corners are rounded with a radius of a sixteenth of the width (662 / 16 = 41 pixels). The result
// starts at 2, so a dialog closed without either button counts as cancelled.
void TOptionsForm::FormCreate(TObject*) {
  FFirstActivation = true;
  FTitleDrag = {};
  const int corner = GetWidth() / 16;
  SetWindowRegion(RoundRectRegion(0, 0, GetWidth(), GetHeight(), corner, corner));
  FDialogResult = 2;
}

void TOptionsForm::FormActivate(TObject*) {
  // Fields are filled only on the first activation, so values being edited survive the
  // re-activation that follows the service's Show.
  if (!FFirstActivation) return;
  FFirstActivation = false;
  EditTCPIPAddress->SetText(TcpIpAddress);
  EditTCPIPPort->SetValue(TcpIpPort);
  CheckBoxAutoClose->SetChecked(AutoClose);
  CheckBoxAdvFilters->SetChecked(AdvancedFilters);
  CheckBoxRGBImage->SetChecked(SendRGB);
  SpinEditGamma->SetValue(AutoGamma);
}

void TOptionsForm::FormPaint(TObject*) {
  if (GetColor() != OptionsFrameColor) SetColor(OptionsFrameColor);
  if (PanelOptions->GetColor() != clWhite) PanelOptions->SetColor(clWhite);
}

void TOptionsForm::btnOkClick(TObject*) {
  // Only values the acquisition takes are stored: the dialog stays open on the field to correct.
  std::string message;
  if (TEdit* field = InvalidDeviceField(*this, message)) {
    Application.MessageBox(message, Application.Title, MB_OK | MB_ICONERROR);
    // Focus is moved only when the field can take it; selecting all leaves the wrong value ready
    // to be typed over.
    if (field->CanFocus()) field->SetFocus();
    field->SelectAll();
    return;
  }
  StoreSettings();
  FDialogResult = 1;
  SetModalResult(mrOk);
  // Setting the modal result ends a modal run; a dialog shown without a modal run has to close
  // itself.
  if (!IsModal()) Close();
}

void TOptionsForm::btnCancelClick(TObject*) {
  FDialogResult = 2;
  SetModalResult(mrCancel);
  if (!IsModal()) Close();
}

// Writes to the same shared values that FormActivate read, so the next dialog and the acquisition
// both see them.
void TOptionsForm::StoreSettings() {
  TcpIpAddress = EditTCPIPAddress->GetText();
  TcpIpPort = EditTCPIPPort->GetValue();
  AutoClose = CheckBoxAutoClose->GetChecked();
  AdvancedFilters = CheckBoxAdvFilters->GetChecked();
  SendRGB = CheckBoxRGBImage->GetChecked();
  AutoGamma = SpinEditGamma->GetValue();
}

void TOptionsForm::EditPasswordKeyPress(TObject* Sender, char32_t& Key) {
  // 13 is the carriage return that Enter produces.
  if (Key == 13) btnServiceClick(Sender);
}

void TOptionsForm::btnServiceClick(TObject*) {
  // A wrong password does nothing and shows no message.
  if (EditPassword->GetText() != ServicePassword) return;
  // The address and port go to another program as its arguments: only valid ones are passed on.
  std::string message;
  if (InvalidDeviceField(*this, message) != nullptr) {
    Application.MessageBox("The calibration program is not started: " + message, Application.Title,
                           MB_OK | MB_ICONERROR);
    return;
  }
  // The owner is hidden along with the dialog only when it is a form; any other owner stays as it
  // is.
  auto* mainWindow = dynamic_cast<TForm*>(GetOwner());
  Hide();
  if (mainWindow != nullptr) mainWindow->Hide();
  const std::string program = ResolveBelow(GetWindowsFolder(), CalibrationProgramPath);
  const std::string address = EditTCPIPAddress->GetText();
  const int port = EditTCPIPPort->GetValue();
  if (FileExists(program)) {
    pid_t process = 0;
    const int result =
        AcquisitionHost.Execute(program, {address, std::to_string(port)}, SW_SHOWNORMAL, &process);
    // Only a result above 32 counts as a started program; any other result skips the waits, and
    // the windows come back at once.
    if (result > 32) {
      // Disabled for the whole wait, so the dialog takes no input while the calibration program
      // runs.
      SetEnabled(false);
      const auto windowMissing = [] { return !AcquisitionHost.WindowExists(CalibrationWindowTitle); };
      // The first wait lasts at most WindowWaitSeconds while the calibration window has not yet
      // appeared. Only when it answers true does the second wait run, with no time limit, for as
      // long as that window exists and the process still runs.
      if (WaitWhile(this, windowMissing, static_cast<long long>(WindowWaitSeconds) * 1000))
        WaitWhile(
            this, [&] { return !windowMissing() && AcquisitionHost.ProgramRunning(process); }, -1);
    }
  }
  // Reached on every path past the checks, including a missing program file, so neither window is
  // left hidden.
  if (mainWindow != nullptr) mainWindow->Show();
  Show();
  SetEnabled(true);
}

// Both the panel and the label are passed, so a press on either one starts the drag; moves then
// shift the whole dialog.
void TOptionsForm::pnlFillTitleMouseDown(TObject* Sender, TMouseButton Button, TShiftState, int X, int Y) {
  FTitleDrag.MouseDown(*pnlFillTitle, LabelTitle, Sender, Button, X, Y);
}

void TOptionsForm::pnlFillTitleMouseMove(TObject*, TShiftState, int X, int Y) {
  FTitleDrag.MouseMove(*this, X, Y);
}

void TOptionsForm::pnlFillTitleMouseUp(TObject*, TMouseButton Button, TShiftState, int, int) {
  FTitleDrag.MouseUp(*pnlFillTitle, Button);
}

// Deletes only the plain files directly inside Folder; subfolders and their contents stay. A
// delete that throws is swallowed, so the remaining files are still tried.
void DeleteFolderFiles(const std::string& Folder) {
  for (const TFileEntry& entry : FindFiles(Folder, "*.*")) {
    try {
      if (!entry.IsDirectory) DeleteFile(IncludeTrailingPathDelimiter(Folder) + entry.Name);
    } catch (...) {
    }
  }
}

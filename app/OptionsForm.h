#pragma once

#include <string>

#include "Forms.h"
#include "TitlePanel.h"

class TButton;
class TCheckBox;
class TComboBox;
class TEdit;
class TLabel;
class TPanel;
class TSpinEdit;

// The colour of the options dialog's frame.
inline constexpr TColor OptionsFrameColor = clBlack;

// The modal options dialog: the device's address and port, the output options and the automatic gamma, and
// with the service password the start of the device maker's calibration program. "Confirm" (Enter) stores
// the settings in memory (the main window writes them to the settings store) when the address and port are
// ones the acquisition takes, and otherwise names the field in a message and stays; "Cancel" (Escape)
// changes nothing.
class TOptionsForm : public TForm {
 public:
  explicit TOptionsForm(TComponent* AOwner);
  ~TOptionsForm() override;

  TPanel* PanelOptions = nullptr;
  TPanel* pnlFillTitle = nullptr;
  TLabel* LabelTitle = nullptr;
  TButton* btnOk = nullptr;
  TButton* btnCancel = nullptr;
  TEdit* EditTCPIPAddress = nullptr;
  TSpinEdit* EditTCPIPPort = nullptr;
  TEdit* EditPassword = nullptr;
  TButton* btnService = nullptr;
  TCheckBox* CheckBoxRGBImage = nullptr;
  TCheckBox* CheckBoxAutoClose = nullptr;
  TCheckBox* CheckBoxAdvFilters = nullptr;
  TSpinEdit* SpinEditGamma = nullptr;
  TComboBox* ComboBoxLanguage = nullptr;

  void FormCreate(TObject* Sender);
  void FormActivate(TObject* Sender);
  void FormPaint(TObject* Sender);
  void btnOkClick(TObject* Sender);
  void btnCancelClick(TObject* Sender);
  void StoreSettings();
  void EditPasswordKeyPress(TObject* Sender, char32_t& Key);
  void btnServiceClick(TObject* Sender);
  void pnlFillTitleMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
  void pnlFillTitleMouseMove(TObject* Sender, TShiftState Shift, int X, int Y);
  void pnlFillTitleMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);

  bool FFirstActivation = true;
  TTitleDrag FTitleDrag;
  int FDialogResult = 2;  // 1 confirmed, 2 cancelled

 private:
  void CreateControls();
};

// Deletes every entry of Folder; an entry that cannot be deleted (a sub-folder among them) is left.
void DeleteFolderFiles(const std::string& Folder);

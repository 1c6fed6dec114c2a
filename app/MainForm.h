#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "Forms.h"
#include "RunLog.h"
#include "TitlePanel.h"

class TBitmap;
class TBusyIndicator;
class TButton;
class TComboBox;
class TDicomView;
class TLabel;
class TPanel;
class TProgressBar;
class TScrollBar;
class TTimer;
class TVemCustomImage32;

// The front end's one window. It starts beside the TWAIN data source: when the data source's window exists it
// starts the device maker's acquisition program, waits for its window to come and go, loads the first image
// the program left and lets the user adjust it; "Save / Close" hands the picture over and ends the program.
// Without the data source's window it closes itself one second after it first becomes active.
//
// The road, the settings and the window itself are in MainForm.cpp; the image load, the gamma and window
// sliders and the gray hand-off in MainFormImage.cpp.
class TMainForm : public TForm {
 public:
  explicit TMainForm(TComponent* AOwner);
  ~TMainForm() override;

  // ---- Controls (owned as components) ----
  TPanel* pnlMain = nullptr;
  TLabel* lblAcquisition = nullptr;
  TPanel* pnlFillTitle = nullptr;
  TLabel* lblTitle = nullptr;
  TButton* btnSave = nullptr;
  TButton* btnOptions = nullptr;
  TBusyIndicator* pbarPreparing = nullptr;
  TPanel* pnlAcquiring = nullptr;
  TPanel* pnlProcessing = nullptr;
  TProgressBar* pbarWork = nullptr;
  // The line above the bottom panel that tells the user why the road stopped.
  TLabel* lblStatus = nullptr;
  TPanel* pnlBottom = nullptr;
  TComboBox* cbbAutoFilter = nullptr;
  TButton* btnPlugInApply = nullptr;
  TButton* btnRestoreFilters = nullptr;
  TButton* btnResetLUT = nullptr;
  TScrollBar* sbContrast = nullptr;
  TScrollBar* sbBrightness = nullptr;
  TScrollBar* sbGamma = nullptr;
  TLabel* lblContrastVal = nullptr;
  TLabel* lblBrightnessVal = nullptr;
  TLabel* lblGammaVal = nullptr;
  TVemCustomImage32* iv32Main = nullptr;
  TDicomView* dcmvwMain = nullptr;
  TTimer* tmrStartup = nullptr;
  TTimer* tmrClose = nullptr;
  TTimer* tmrLUTChange = nullptr;

  // ---- Start-up and the acquisition road (MainForm.cpp) ----
  void FormCreate(TObject* Sender);
  void FormActivate(TObject* Sender);
  void FormDestroy(TObject* Sender);
  void FormPaint(TObject* Sender);
  void tmrStartupTimer(TObject* Sender);
  void tmrCloseTimer(TObject* Sender);
  void StartAcquisition();
  // Makes and empties the acquisition folder; answers it, or an empty text (logged) when it cannot be made or
  // is refused: a link, not a folder, or another user's.
  std::string InitTempFolder();
  bool FindAcquiredImage(const std::string& Folder);
  bool TwainWindowPresent();
  void SetStayOnTop();
  void SetNormalStyle();
  void pnlFillTitleMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
  void pnlFillTitleMouseMove(TObject* Sender, TShiftState Shift, int X, int Y);
  void pnlFillTitleMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
  void InitFolders();
  void AddLog(const std::string& Message);

  // ---- Settings (MainForm.cpp) ----
  void LoadOptions();
  void SaveOptions();
  void btnOptionsClick(TObject* Sender);
  void cbbAutoFilterChange(TObject* Sender);

  // ---- Image load, gamma and window (MainFormImage.cpp) ----
  // Builds the bottom panel's controls inside pnlBottom (called by the constructor).
  void CreateBottomPanel();
  void LoadFilterList();
  void LoadDicomImage(TDicomView* View, const std::string& FileName, bool WithPlugIn);
  void ApplyPlugInFilter();
  static void WriteGammaLUTFile(const std::string& FileName, double Gamma);
  void ApplyLUT();
  void sbContrastChange(TObject* Sender);
  void tmrLUTChangeTimer(TObject* Sender);
  void btnPlugInApplyClick(TObject* Sender);
  void btnRestoreFiltersClick(TObject* Sender);
  void btnResetLUTClick(TObject* Sender);

  // ---- Gray conversion and hand-off (MainFormImage.cpp) ----
  void ConvertToGrayscale(const std::string& FileName);
  void PrepareSendBitmap(const std::string& FileName);
  void RenderViewToSendBitmap(TDicomView* View);
  void ShowBitmapPreview();
  void btnSaveClick(TObject* Sender);

  // ---- State ----
  bool FFirstActivation = true;
  TRunLog FLog;  // FLogFolder, FLogFileName and FLogList of the run
  bool FCanStart = true;
  bool FBusy = false;
  std::unique_ptr<TBitmap> FSendBitmap;
  TTitleDrag FTitleDrag;
  std::string FHandOffFileName;
  // Why the hand-off name could not be read from the settings store; empty when it could.
  std::string FHandOffFault;
  bool FTwainWindowPresent = false;
  // The plug-in filter runs in this acquisition (AdvancedFilters as it was at the road's second step).
  bool FAdvancedFiltering = false;
  // The last load decoded its frame: the view shows the X-ray, not the "could not decode" picture.
  bool FImageDecoded = false;
  // The last load decoded its frame from damaged data: what the toolkit said of it; empty when the frame was
  // whole. Such a picture goes over only when the user presses "Save / Close".
  std::string FImageDataError;
  // The window closes from "Save / Close" (or after the user chose to end without handing over): the close
  // is not a close request of the window.
  bool FClosingOnPurpose = false;
  // The file of each entry of the filter list, by index ("NONE" has none).
  std::vector<std::string> FPlugInFiles;

  // The window's colour, painted on every paint.
  static constexpr TColor FormColor = TColor(0x9A8771);

 private:
  void CreateControls();
  // Tells the user why the road stopped (Text, then Path shortened in its middle to fit the status line),
  // and stops the busy circle.
  void ShowRoadStopped(const std::string& Text, const std::string& Path = "");
  // An error box of the front end, with the window's caption; answers the button chosen (IDOK ...).
  int ErrorBox(const std::string& Text, unsigned Flags);
  // Ends the acquisition without handing anything over, as when no image was acquired; logged.
  void CloseWithoutHandOff();
  void WaitForAcquisitionProgram(pid_t Program);
};

// Whether Address is an IPv4 address in dotted form or a host name (letters, digits and "-" in labels of 1
// to 63 characters separated by ".", no label beginning or ending with "-", 253 characters at most).
bool ValidDeviceAddress(const std::string& Address);
// Whether Port is a TCP port the device can listen on (1 to 65535).
bool ValidDevicePort(int Port);

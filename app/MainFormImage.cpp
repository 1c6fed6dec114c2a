// The image side of the main window: the plug-in filter list, the image load into the view, gamma and
// window from the sliders, and the gray picture handed over at "Save / Close".
#include <cstring>

#include "BitmapFiles.h"
#include "ClientDialogs.h"
#include "ComCtrls.h"
#include "DCM32.h"
#include "DCM_Image.h"
#include "DCM_ImageRender.h"
#include "DCM_WaveForm.h"
#include "Dcm_View.h"
#include "Dialogs.h"
#include "ExtCtrls.h"
#include "Files.h"
#include "Folders.h"
#include "GammaLUT.h"
#include "Graphics.h"
#include "HandOff.h"
#include "LEADFrm.h"
#include "MainForm.h"
#include "OsErrors.h"
#include "PX_FilterPipeline.h"
#include "PlugInFilters.h"
#include "StdCtrls.h"
#include "SysUtils.h"
#include "Timer.h"
#include "VemDMTable.h"
#include "uConst.h"

namespace {

constexpr const char* GammaFileName = "TWkestraGAMMA.gam";
constexpr const char* PreviewFileName = "TMP_ZEL_Scan.bmp";

TLabel* BottomLabel(TComponent* Owner, TWinControl* Parent, int Left, int Top, const std::string& Caption,
                    bool Bold = false) {
  auto* label = new TLabel(Owner);
  label->SetParent(Parent);
  label->SetTransparent(true);
  label->SetAutoSize(true);
  if (Bold) {
    TFont font = label->GetFont();
    font.SetStyle(fsBold);
    label->SetFont(font);
  }
  label->SetCaption(Caption);
  label->SetBounds(Left, Top, label->GetWidth(), label->GetHeight());
  return label;
}

TButton* BottomButton(TComponent* Owner, TWinControl* Parent, TRect Bounds, const std::string& Caption) {
  auto* button = new TButton(Owner);
  button->SetParent(Parent);
  button->SetBoundsRect(Bounds);
  button->SetCaption(Caption);
  return button;
}

TScrollBar* Slider(TComponent* Owner, TWinControl* Parent, TRect Bounds, int Min, int Max, int Position) {
  auto* bar = new TScrollBar(Owner);
  bar->SetParent(Parent);
  bar->SetKind(sbHorizontal);
  bar->SetBoundsRect(Bounds);
  bar->SetParams(Position, Min, Max);
  bar->LargeChange = 10;
  return bar;
}

// Whether the view is bound to a data-set table.
bool HasTable(const TDicomView* View) {
  return View != nullptr && View->GetDatasets() != nullptr;
}

// Whether the view shows an image: a bound table alone is not enough (a load that failed leaves an empty
// one), and only a shown image has a rendering to hand over.
bool ShowsImage(TDicomView* View) {
  return HasTable(View) && View->GetCurrentImage() != nullptr && !View->GetBitmap().Empty();
}

void LoadBitmap32FromFile(TVemBitmap32& Bitmap, const std::string& FileName) {
  const TBitmapFileImage image = ReadBitmapFile(FileName);
  Bitmap.SetSize(image.Width, image.Height);
  for (int y = 0; y < image.Height; ++y) {
    TColor32* line = Bitmap.GetScanLine(y);
    for (int x = 0; x < image.Width; ++x) {
      const TBitmapRGB c = image.Color(x, y);
      line[x] = 0xFF000000u | uint32_t(c.R) << 16 | uint32_t(c.G) << 8 | uint32_t(c.B);
    }
  }
  Bitmap.Changed();
}

// Writes Bitmap as a Windows bitmap file the way every file of the front end is written: a new file takes the
// name, so a link placed under the name is replaced, never written through.
void SaveBitmap32ToFile(const TVemBitmap32& Bitmap, const std::string& FileName) {
  TMemoryStream bytes;
  // Room for the whole file at once: the rows are written one by one, and a stream grown row by row would
  // copy itself over and over.
  bytes.SetCapacity(int64_t(Bitmap.GetWidth()) * Bitmap.GetHeight() * 4 + 256);
  Bitmap.SaveToStream(bytes);
  WriteFileAtomic(FileName,
                  std::string_view(static_cast<const char*>(bytes.GetMemory()), size_t(bytes.GetSize())),
                  0644, false);
}

}  // namespace

void TMainForm::CreateBottomPanel() {
  // The image factory and the renderer of the toolkit must be in place before the first load, and the
  // window layer's boxes, hourglass and timer before the first study table.
  RegisterDicomViews();
  RegisterClientDialogs();
  RegisterDicomRendering();
  RegisterDicomWaveForms();

  BottomLabel(this, pnlBottom, 8, 4, "Filters", true);
  BottomLabel(this, pnlBottom, 8, 30, "Automatic:");
  cbbAutoFilter = new TComboBox(this);
  cbbAutoFilter->SetParent(pnlBottom);
  cbbAutoFilter->SetStyle(csDropDownList);
  cbbAutoFilter->DropDownCount = 16;
  cbbAutoFilter->SetBounds(76, 26, 226, 22);
  cbbAutoFilter->OnChange = [this](TObject* Sender) { cbbAutoFilterChange(Sender); };
  btnPlugInApply = BottomButton(this, pnlBottom, TRect{308, 25, 308 + 62, 25 + 24}, "Apply");
  btnPlugInApply->OnClick = [this](TObject* Sender) { btnPlugInApplyClick(Sender); };
  btnRestoreFilters = BottomButton(this, pnlBottom, TRect{374, 25, 374 + 66, 25 + 24}, "Restore");
  btnRestoreFilters->OnClick = [this](TObject* Sender) { btnRestoreFiltersClick(Sender); };

  BottomLabel(this, pnlBottom, 454, 4, "LUT", true);
  btnResetLUT = BottomButton(this, pnlBottom, TRect{454, 25, 454 + 56, 25 + 24}, "Reset");
  btnResetLUT->OnClick = [this](TObject* Sender) { btnResetLUTClick(Sender); };

  // Contrast (window width), brightness (window centre) and gamma side by side, each value under its slider.
  const auto onChange = [this](TObject* Sender) { sbContrastChange(Sender); };
  sbContrast = Slider(this, pnlBottom, TRect{520, 28, 520 + 104, 28 + 17}, 0, 65535, 0);
  sbBrightness = Slider(this, pnlBottom, TRect{630, 28, 630 + 104, 28 + 17}, 0, 65535, 0);
  sbGamma = Slider(this, pnlBottom, TRect{740, 28, 740 + 104, 28 + 17}, 20, 900, 100);
  lblContrastVal = BottomLabel(this, pnlBottom, 520, 50, "0000");
  lblBrightnessVal = BottomLabel(this, pnlBottom, 630, 50, "0000");
  lblGammaVal = BottomLabel(this, pnlBottom, 740, 50, "1.00");
  for (TScrollBar* bar : {sbContrast, sbBrightness, sbGamma}) bar->OnChange = onChange;

  // The preview of the picture handed over, and the view in front of it in the same place (the load lays
  // the view out again); both hidden until an image loads.
  const int top = lblAcquisition->GetTop() + lblAcquisition->GetHeight() + 16;
  const TRect imageArea{16, top, pnlMain->GetWidth() - 16, lblStatus->GetTop() - 16};
  iv32Main = new TVemCustomImage32(this);
  iv32Main->SetParent(pnlMain);
  iv32Main->SetBoundsRect(imageArea);
  iv32Main->SetScaleMode(smOptimal);
  iv32Main->SetVisible(false);
  dcmvwMain = new TDicomView(this);
  dcmvwMain->SetParent(pnlMain);
  dcmvwMain->SetBoundsRect(imageArea);
  dcmvwMain->SetVisible(false);
}

void TMainForm::LoadFilterList() {
  AddLog(LogText::LoadFilterListStart);
  cbbAutoFilter->GetItems().Clear();
  FPlugInFiles.clear();
  for (const TPlugInFilterEntry& entry : ListPlugInFilters(GetPlugInFolder(FilterBaseFolder))) {
    cbbAutoFilter->GetItems().Add(entry.Text);
    FPlugInFiles.push_back(entry.FileName);
  }
  AddLog(LogText::LoadFilterListDone);
}

void TMainForm::LoadDicomImage(TDicomView* View, const std::string& FileName, bool WithPlugIn) {
  Screen.SetCursor(crHourGlass);
  AddLog(LogText::TryToLoadDicomImage);
  FBusy = true;
  FImageDecoded = false;
  FImageDataError.clear();
  // Busy flag and cursor go back whatever happens: a file that cannot be read must not leave the sliders
  // dead for the rest of the run.
  struct TBusyReset {
    TMainForm& Form;
    ~TBusyReset() {
      Screen.SetCursor(crDefault);
      Form.FBusy = false;
    }
  } busyReset{*this};

  if (TDicomDatasets* old = View->GetDatasets()) {
    View->SetDatasets(nullptr);
    delete old;
  }
  auto* table = new TVemDMTable(this);
  View->SetDatasets(table);
  if (!FileExists(FileName)) return;

  AddLog(LogText::LoadDicomImage + FileName);
  table->AddFromFile(FileName, false, false);
  View->SetMagnificationType(mftCUBIC);
  View->Repaint();
  View->SetDisplayLabel(false);
  View->SetDisplayRuler(false);
  View->SetImageIndex(0);
  View->SetLeftMouseInteract(miScroll);
  View->FitImage();

  const int top = lblAcquisition->GetTop() + lblAcquisition->GetHeight() + 16;
  View->SetBounds(16, top, pnlMain->GetWidth() - 32, lblStatus->GetTop() - top - 16);
  View->Show();
  View->SetLeftMouseInteract(miNone);
  AddLog(LogText::DicomImageLoaded + FileName);

  if (WithPlugIn && FAdvancedFiltering) ApplyPlugInFilter();

  TDicomImage* image = View->GetCurrentImage();
  if (image == nullptr) return;
  DefaultWindowWidth = image->WindowWidth;
  DefaultWindowCenter = image->WindowCenter;
  sbContrast->SetPosition(DefaultWindowWidth);
  sbBrightness->SetPosition(DefaultWindowCenter);
  sbGamma->SetPosition(100);

  AddLog(LogText::AssignDicomImageToBitmap);
  TVemBitmap32 rendering;
  if (!image->RenderToBitmap32(rendering)) {
    // The view shows the "could not decode" picture: that is no X-ray, so nothing may go over as one.
    FSendBitmap.reset();
    AddLog("Dicom image not decoded: " + FileName);
    throw Exception("The image in \"" + FileName + "\" could not be decoded.");
  }
  AddLog(LogText::DicomImageAssignedToBitmap);
  FImageDataError = image->GetDataError(image->GetCurrentFrame());
  if (!FImageDataError.empty()) AddLog("Dicom image decoded with data errors: " + FImageDataError);
  const std::string bitmapFile = FileName + ".BMP";
  AddLog(LogText::SaveBitmapFileTo + bitmapFile);
  SaveBitmap32ToFile(rendering, bitmapFile);
  AddLog(LogText::BitmapFileSaved);

  FImageDecoded = true;
  PrepareSendBitmap(bitmapFile);
}

void TMainForm::ApplyPlugInFilter() {
  if (!FAdvancedFiltering || !HasTable(dcmvwMain) || cbbAutoFilter->GetItemIndex() <= 0) return;
  const int index = cbbAutoFilter->GetItemIndex();
  AddLog(LogText::ApplyPluginFilter + std::to_string(index));
  // The file as listed, under its real name: the entry's "[name]" has lost the extension and its case.
  const std::string file = size_t(index) < FPlugInFiles.size() ? FPlugInFiles[size_t(index)] : std::string();
  if (FileExists(file)) {
    SetStayOnTop();
    pnlProcessing->SetBounds((GetClientWidth() - pnlProcessing->GetWidth()) / 2,
                             (GetClientHeight() - pnlProcessing->GetHeight()) / 2, pnlProcessing->GetWidth(),
                             pnlProcessing->GetHeight());
    pnlProcessing->Show();
    pnlProcessing->BringToFront();
    pnlProcessing->Repaint();
    Application.ProcessMessages();
    FilterProgressBar = pbarWork;
    pbarWork->SetPosition(0);
    pbarWork->Show();
    pbarWork->Repaint();
    Application.ProcessMessages();
    try {
      ApplyFilterFile(file, dcmvwMain);
    } catch (...) {
      FilterProgressBar = nullptr;
      pnlProcessing->Hide();
      throw;
    }
    FilterProgressBar = nullptr;
    pnlProcessing->Hide();
  }
  AddLog(LogText::FilterClose);
}

void TMainForm::WriteGammaLUTFile(const std::string& FileName, double Gamma) {
  WriteGammaTableFile(FileName, Gamma);
}

void TMainForm::ApplyLUT() {
  if (!HasTable(dcmvwMain)) return;
  const std::string gammaFile = GetTempFolder() + GammaFileName;
  WriteGammaLUTFile(gammaFile, sbGamma->GetPosition() / 100.0);
  try {
    TFileStream stream(gammaFile, fmOpenRead);
    dcmvwMain->LoadLUT(&stream);
    dcmvwMain->Repaint();
  } catch (...) {
    // A table that cannot be read back leaves the old one; the window below is applied all the same.
  }
  if (TDicomImage* image = dcmvwMain->GetCurrentImage()) {
    image->SetWindowWidth(sbContrast->GetPosition());
    image->SetWindowCenter(sbBrightness->GetPosition());
    dcmvwMain->FitImage();
  }
  lblGammaVal->SetCaption(Format("%4.2f", sbGamma->GetPosition() / 100.0));
  lblContrastVal->SetCaption(IntToStr(sbContrast->GetPosition()));
  lblBrightnessVal->SetCaption(IntToStr(sbBrightness->GetPosition()));
}

void TMainForm::sbContrastChange(TObject*) {
  tmrLUTChange->SetEnabled(false);
  tmrLUTChange->SetEnabled(true);
}

void TMainForm::tmrLUTChangeTimer(TObject*) {
  tmrLUTChange->SetEnabled(false);
  if (!FBusy && HasTable(dcmvwMain)) ApplyLUT();
}

void TMainForm::btnPlugInApplyClick(TObject*) {
  if (FAdvancedFiltering) ApplyPlugInFilter();
}

void TMainForm::btnRestoreFiltersClick(TObject* Sender) {
  if (AcquiredImageFile.empty()) return;
  LoadDicomImage(dcmvwMain, AcquiredImageFile, false);
  btnResetLUTClick(Sender);
}

void TMainForm::btnResetLUTClick(TObject*) {
  if (TDicomImage* image = dcmvwMain->GetCurrentImage()) {
    image->SetWindowWidth(DefaultWindowWidth);
    image->SetWindowCenter(DefaultWindowCenter);
  }
  sbContrast->SetPosition(DefaultWindowWidth);
  sbBrightness->SetPosition(DefaultWindowCenter);
  sbGamma->SetPosition(100);
}

// ---- Gray conversion and hand-off ----

void TMainForm::ConvertToGrayscale(const std::string& FileName) {
  AddLog(LogText::ConvertToGrayscale);
  if (FileExists(FileName)) {
    TGrayConverter converter;
    converter.Load(FileName);
    if (!converter.IsGray()) {
      converter.ConvertToGray();
      converter.SaveAsGrayBitmap(FileName);
      AddLog(LogText::SaveConvertedImageToFile + FileName);
    }
  }
  AddLog(LogText::ImageConvertedToGrayscale);
}

void TMainForm::PrepareSendBitmap(const std::string& FileName) {
  if (FileName.empty()) return;
  AddLog(LogText::OpenBitmapImage);
  try {
    FSendBitmap.reset();
  } catch (...) {
  }
  AddLog(LogText::CreateBitmapToSend);
  FSendBitmap = std::make_unique<TBitmap>();
  if (!SendRGB) ConvertToGrayscale(FileName);
  AddLog(LogText::LoadFinalImageToSend);
  if (UpperCase(FileName).find(".BMP") != std::string::npos) {
    AddLog(LogText::LoadFinalBitmapVersionToSend);
    LoadBitmapFromFile(*FSendBitmap, FileName);
  }
  ShowBitmapPreview();
  Repaint();
}

void TMainForm::RenderViewToSendBitmap(TDicomView* View) {
  if (!ShowsImage(View) || !FImageDecoded) return;
  FSendBitmap.reset();
  FSendBitmap = std::make_unique<TBitmap>();
  const std::string file = AcquisitionFolder + "1" + ".BMP";
  SaveBitmap32ToFile(View->GetBitmap(), file);
  if (!SendRGB) ConvertToGrayscale(file);
  LoadBitmapFromFile(*FSendBitmap, file);
  Repaint();
}

void TMainForm::ShowBitmapPreview() {
  AddLog(LogText::AssignImageToPicture);
  TVemBitmap32 preview;
  if (FSendBitmap != nullptr && !FSendBitmap->Empty()) {
    const std::string file = GetTempFolder() + PreviewFileName;
    DeleteFile(file);
    SaveBitmapToFile(*FSendBitmap, file);
    LoadBitmap32FromFile(preview, file);
    DeleteFile(file);
  }
  iv32Main->SetBitmap(preview);
  iv32Main->Show();
  AddLog(LogText::ImageToPictureAssigned);
}

void TMainForm::btnSaveClick(TObject*) {
  RenderViewToSendBitmap(dcmvwMain);
  // Only a picture of the image shown now is handed over; after a load that failed the view shows none,
  // and the window closes, since "Save / Close" is then its only way out.
  if (FImageDecoded && FSendBitmap != nullptr && !FSendBitmap->Empty() && ShowsImage(dcmvwMain)) {
    std::string fault = FHandOffFault;
    if (fault.empty() && !FHandOffFileName.empty()) {
      const std::string target =
          HandOffFilePath(ExpandEnvironmentStrings("%APPDATA%"), FHandOffFileName, fault);
      if (!target.empty()) {
        try {
          SaveBitmapToFile(*FSendBitmap, target);
        } catch (const EOSError& e) {
          // Named by the hand-off file, with the system's reason where there is one.
          fault = "the hand-off file \"" + target + "\" cannot be written" +
                  (e.ErrorCode != 0 ? ": " + std::string(std::strerror(e.ErrorCode)) : ": " + e.Message);
        } catch (const std::exception& e) {
          fault = e.what();
        }
      }
    }
    if (!fault.empty()) {
      // Closing without a word would look like success to the data source; staying open for ever would
      // leave it waiting. The user chooses: try again (after mending the cause) or end without the picture.
      AddLog("Hand-off file not written: " + fault);
      ShowRoadStopped("The image was not handed over: ", fault);
      if (ErrorBox("The image could not be handed over: " + fault +
                       "\n\nClose without handing the image over?",
                   MB_YESNO) == IDYES)
        CloseWithoutHandOff();
      return;
    }
  }
  FClosingOnPurpose = true;
  Close();
  FClosingOnPurpose = false;
}

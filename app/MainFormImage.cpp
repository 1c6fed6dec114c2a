// The image side of the main window: filter list, image load, gamma and window, gray hand-off.
#include "ComCtrls.h"
#include "ExtCtrls.h"
#include "Graphics.h"
#include "MainForm.h"
#include "StdCtrls.h"
#include "Timer.h"
#include "uConst.h"

void TMainForm::CreateBottomPanel() {
  cbbAutoFilter = new TComboBox(this);
  cbbAutoFilter->SetParent(pnlBottom);
  cbbAutoFilter->SetStyle(csDropDownList);
  cbbAutoFilter->SetBounds(8, 28, 300, 24);
  cbbAutoFilter->OnChange = [this](TObject* Sender) { cbbAutoFilterChange(Sender); };
}

void TMainForm::LoadFilterList() {
  AddLog(LogText::LoadFilterListStart);
  cbbAutoFilter->GetItems().Clear();
  cbbAutoFilter->GetItems().Add("NONE");
  AddLog(LogText::LoadFilterListDone);
}

void TMainForm::LoadDicomImage(TDicomView*, const std::string&, bool) {}
void TMainForm::ApplyPlugInFilter() {}
void TMainForm::WriteGammaLUTFile(const std::string&, double) {}
void TMainForm::ApplyLUT() {}
void TMainForm::sbContrastChange(TObject*) {}
void TMainForm::tmrLUTChangeTimer(TObject*) { tmrLUTChange->SetEnabled(false); }
void TMainForm::btnPlugInApplyClick(TObject*) {}
void TMainForm::btnRestoreFiltersClick(TObject*) {}
void TMainForm::btnResetLUTClick(TObject*) {}
void TMainForm::ConvertToGrayscale(const std::string&) {}
void TMainForm::PrepareSendBitmap(const std::string&) {}
void TMainForm::RenderViewToSendBitmap(TDicomView*) {}
void TMainForm::ShowBitmapPreview() {}
void TMainForm::btnSaveClick(TObject*) { Close(); }

/*
 * Builds the calibration dialog in code: a disabled edit for the drawn length, a two-column radio
 * group of preset lengths that ends in Custom, a custom length edit that is enabled only while
 * Custom is chosen, and OK and Cancel buttons that close the modal dialog through their
 * ModalResult.
 */
#include "CalibrateForm.h"

#include "ExtCtrls.h"
#include "StdCtrls.h"

namespace {

// Index of Custom, the sixth of the radio items; RadioGroup1Click compares the selection with it.
constexpr int kCustomItem = 5;

// Labels size themselves to their caption, so only the position is given.
TLabel* NewLabel(TForm* Form, int Left, int Top, const std::string& Caption) {
  auto* label = new TLabel(Form);
  label->SetParent(Form);
  label->SetAutoSize(true);
  label->SetCaption(Caption);
  label->SetLeft(Left);
  label->SetTop(Top);
  return label;
}

template <class T>
T* NewControl(TForm* Form, TRect Bounds) {
  auto* control = new T(Form);
  control->SetParent(Form);
  control->SetBoundsRect(Bounds);
  return control;
}

}  // namespace

TCalibrateForm::TCalibrateForm(TComponent* AOwner) : TForm(AOwner) {
  SetCaption("Calibrate");
  SetBounds(0, 0, 238, 293);
  Label2 = NewLabel(this, 8, 12, "Current Length (in pixel)");
  Edit2 = NewControl<TEdit>(this, TRect{31, 30, 200, 51});
  Edit2->SetEnabled(false);
  RadioGroup1 = NewControl<TRadioGroup>(this, TRect{22, 69, 207, 174});
  RadioGroup1->SetCaption("Predefine Length");
  RadioGroup1->SetColumns(2);
  for (const char* item : {"0.1cm", "1cm", "2cm", "5cm", "10cm", "Custom"}) RadioGroup1->GetItems().Add(item);
  RadioGroup1->ItemsChanged();
  // 1cm is preselected, which matches the custom edit starting disabled.
  RadioGroup1->SetItemIndex(1);
  Label1 = NewLabel(this, 7, 183, "Custom Length");
  Edit1 = NewControl<TEdit>(this, TRect{91, 176, 174, 197});
  Edit1->SetEnabled(false);
  DefineRulerUnit = NewLabel(this, 179, 184, "cm");
  Button1 = NewControl<TButton>(this, TRect{38, 213, 113, 238});
  Button1->SetCaption("OK");
  Button1->SetDefault(true);
  Button1->ModalResult = mrOk;
  Button2 = NewControl<TButton>(this, TRect{128, 214, 203, 239});
  Button2->SetCaption("Cancel");
  Button2->SetCancel(true);
  Button2->ModalResult = mrCancel;
  // Hooked after the first choice so that building the dialog runs no handler.
  RadioGroup1->OnClick = [this](TObject* Sender) { RadioGroup1Click(Sender); };
}

TCalibrateForm::~TCalibrateForm() {
  DoDestroy();
}

void TCalibrateForm::RadioGroup1Click(TObject*) {
  Edit1->SetEnabled(RadioGroup1->GetItemIndex() == kCustomItem);
}

#pragma once

// The dialog in which the user states the real length of a drawn calibration line; the view fills and
// reads it.

#include "Forms.h"

class TButton;
class TEdit;
class TLabel;
class TRadioGroup;

class TCalibrateForm : public TForm {
 public:
  explicit TCalibrateForm(TComponent* AOwner);
  ~TCalibrateForm() override;

  TLabel* Label2 = nullptr;
  TEdit* Edit2 = nullptr;  // the drawn length, read only
  TRadioGroup* RadioGroup1 = nullptr;
  TLabel* Label1 = nullptr;
  TEdit* Edit1 = nullptr;  // a custom length, enabled with "Custom"
  TLabel* DefineRulerUnit = nullptr;
  TButton* Button1 = nullptr;  // OK
  TButton* Button2 = nullptr;  // Cancel

  void RadioGroup1Click(TObject* Sender);
};

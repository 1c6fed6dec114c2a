/*
 * Builds the new-host dialog in code: a label and an edit each for host name and port, and OK and
 * Cancel buttons whose ModalResult ends ShowModal with mrOk or mrCancel. Enter presses OK and
 * Escape presses Cancel.
 */
#include "SelectNewHost.h"

#include "StdCtrls.h"

namespace {

// The control is owned by the form and shown on it, at absolute pixel bounds.
template <class T>
T* NewControl(TForm* Form, int Left, int Top, int Width, int Height) {
  auto* control = new T(Form);
  control->SetParent(Form);
  control->SetBounds(Left, Top, Width, Height);
  return control;
}

}  // namespace

TNewHostForm::TNewHostForm(TComponent* AOwner) : TForm(AOwner) {
  SetCaption("New Host");
  SetBorderStyle(bsDialog);
  Position = poScreenCenter;
  SetBounds(0, 0, 333, 147);
  Label1 = NewControl<TLabel>(this, 16, 20, 60, 13);
  Label1->SetCaption("Host Name");
  Label2 = NewControl<TLabel>(this, 16, 52, 60, 13);
  Label2->SetCaption("Port");
  Edit1 = NewControl<TEdit>(this, 96, 16, 218, 21);
  Edit2 = NewControl<TEdit>(this, 96, 48, 121, 21);
  BitBtn1 = NewControl<TButton>(this, 72, 96, 75, 25);
  BitBtn1->SetCaption("OK");
  BitBtn1->ModalResult = mrOk;
  BitBtn1->SetDefault(true);
  BitBtn2 = NewControl<TButton>(this, 184, 96, 75, 25);
  BitBtn2->SetCaption("Cancel");
  BitBtn2->ModalResult = mrCancel;
  BitBtn2->SetCancel(true);
}

/*
 * Builds the server-choice dialog in code: the button panel and the host radio group sit at the
 * bottom, and the read-only message fills the rest. Abort and Retry close the dialog through
 * ModalResult. Setup runs Button1Click, which asks for a new server through TNewHostForm, adds it
 * to the list and closes with Retry. FormCreate clears NewHost so that an empty value means no
 * server was entered.
 */
#include "SelectPacsHost.h"

#include <memory>

#include "ExtCtrls.h"
#include "SelectNewHost.h"
#include "StdCtrls.h"
#include "SysUtils.h"

namespace {

// Owner and parent are kept apart because the buttons sit on Panel1 while the form owns every
// control.
template <class T>
T* NewControl(TComponent* Owner, TWinControl* Parent) {
  auto* control = new T(Owner);
  control->SetParent(Parent);
  return control;
}

}  // namespace

TSelectPacsHostForm::TSelectPacsHostForm(TComponent* AOwner) : TForm(AOwner) {
  SetCaption("retry connection");
  SetBorderStyle(bsDialog);
  Position = poScreenCenter;
  SetBounds(0, 0, 408, 344);
  Panel1 = NewControl<TPanel>(this, this);
  Panel1->SetBevelOuter(bvNone);
  Panel1->SetHeight(41);
  Panel1->SetAlign(alBottom);
  RadioGroup1 = NewControl<TRadioGroup>(this, this);
  RadioGroup1->SetCaption("Hosts");
  RadioGroup1->SetColumns(2);
  RadioGroup1->SetHeight(112);
  RadioGroup1->SetAlign(alBottom);
  Memo1 = NewControl<TEdit>(this, this);
  Memo1->SetReadOnly(true);
  Memo1->SetAlign(alClient);
  BitBtn1 = NewControl<TButton>(this, Panel1);
  BitBtn1->SetBounds(64, 8, 75, 25);
  BitBtn1->SetCaption("Abort");
  BitBtn1->ModalResult = mrAbort;
  BitBtn2 = NewControl<TButton>(this, Panel1);
  BitBtn2->SetBounds(160, 8, 75, 25);
  BitBtn2->SetCaption("Retry");
  BitBtn2->ModalResult = mrRetry;
  BitBtn2->SetDefault(true);
  Button1 = NewControl<TButton>(this, Panel1);
  Button1->SetBounds(256, 8, 75, 25);
  Button1->SetCaption("Setup");
  Button1->OnClick = [this](TObject* Sender) { Button1Click(Sender); };
  OnCreate = [this](TObject* Sender) { FormCreate(Sender); };
}

void TSelectPacsHostForm::FormCreate(TObject*) {
  NewHost.clear();
}

void TSelectPacsHostForm::Button1Click(TObject*) {
  std::unique_ptr<TNewHostForm> dialog(TForm::Create<TNewHostForm>(this));
  // Cancel, or an empty host name, leaves the list, NewHost and the modal result unchanged.
  if (dialog->ShowModal() != mrOk || dialog->Edit1->GetText().empty()) return;
  const std::string host = dialog->Edit1->GetText();
  const std::string port = dialog->Edit2->GetText();
  // The port is converted first, so that a bad one leaves the list and the server as they were.
  const int value = StrToInt(port);
  // The entry uses the port as it was typed: host "a" and port "104" give "a:104".
  RadioGroup1->GetItems().Add(host + ":" + port);
  RadioGroup1->ItemsChanged();
  NewHost = host;
  NewPort = value;
  // Closes the dialog as if Retry had been pressed.
  SetModalResult(mrRetry);
}

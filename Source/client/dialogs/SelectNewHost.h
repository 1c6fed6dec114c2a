// The dialog that asks for a new study server: its host name and port.
#pragma once

#include "Forms.h"

class TLabel;
class TEdit;
class TButton;

class TNewHostForm : public TForm {
 public:
  explicit TNewHostForm(TComponent* AOwner);

  TLabel* Label1;
  TLabel* Label2;
  TEdit* Edit1;      // host name
  TEdit* Edit2;      // port
  TButton* BitBtn1;  // OK
  TButton* BitBtn2;  // Cancel
};

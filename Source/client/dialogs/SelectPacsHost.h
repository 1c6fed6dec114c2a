// The dialog shown when sending to the study server keeps failing: why it failed, the known servers
// (host:port) to choose from, and Retry, Abort and Setup (a new server through TNewHostForm).
#pragma once

#include <string>

#include "Forms.h"

class TEdit;
class TRadioGroup;
class TPanel;
class TButton;

class TSelectPacsHostForm : public TForm {
 public:
  explicit TSelectPacsHostForm(TComponent* AOwner);

  void FormCreate(TObject* Sender);
  // Setup: asks for a new server; a non-empty host name joins the list and closes the dialog with Retry.
  // Raises EConvertError for a port that is not a decimal integer, the dialog staying open.
  void Button1Click(TObject* Sender);

  TEdit* Memo1;  // the failure message (read-only)
  TRadioGroup* RadioGroup1;
  TPanel* Panel1;
  TButton* BitBtn1;  // Abort
  TButton* BitBtn2;  // Retry
  TButton* Button1;  // Setup

  // The server entered through Setup; NewHost is empty when none was.
  std::string NewHost;
  int NewPort = 0;
};

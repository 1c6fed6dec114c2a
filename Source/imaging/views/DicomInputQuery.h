#pragma once

// The text-input dialog that asks for the text of a text or arrow annotation, remembering up to 21 earlier
// texts in "DeDuze.ini" beside the executable (section "MarkText", keys "Item0" to "Item20").

#include <string>

#include "Forms.h"

class TButton;
class TComboBox;
class TLabel;

// The INI file of the remembered texts; empty (the default) means "DeDuze.ini" in the executable's folder.
// Tests point it into their own folder.
extern std::string DicomInputQueryIniFileName;
std::string GetDicomInputQueryIniFileName();

class TDicomInputQueryForm : public TForm {
 public:
  explicit TDicomInputQueryForm(TComponent* AOwner);
  ~TDicomInputQueryForm() override;

  TLabel* Label1 = nullptr;
  TComboBox* ComboBox1 = nullptr;
  TButton* Button1 = nullptr;  // OK
  TButton* Button2 = nullptr;  // Cancel

  // Fills the list with the remembered texts, up to the first empty one.
  void FormCreate(TObject* Sender);
  // Adds the text to the list when new and writes items 0 to 20 back, whatever the dialog's result.
  void FormClose(TObject* Sender, TCloseAction& Action);
};

// Shows the dialog modally; Value is the typed text on OK, Default otherwise. Default is taken by value: what
// it was copied from (the text of a draw object) may be freed while the dialog is open.
void DicomInputBox(const std::string& Caption, const std::string& Prompt, std::string Default,
                   std::string& Value);

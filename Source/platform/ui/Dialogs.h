#pragma once

// Message dialogs: MessageDlg, ShowMessage and the message box form behind them.
//
// In the headless backend (and whenever Application.MessageBoxHandler is set) a dialog goes through
// Application.MessageBox, so that tests read its text and answer it from the robot's queue; otherwise the
// dialog form is shown modally. UseMessageBoxForms makes Application.MessageBox itself show the form (the
// program calls it with the X11 backend, so that the default exception box is a real window).

#include <initializer_list>
#include <string>

#include "Forms.h"

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn {
  mbYes,
  mbNo,
  mbOK,
  mbCancel,
  mbAbort,
  mbRetry,
  mbIgnore,
  mbAll,
  mbNoToAll,
  mbYesToAll,
  mbHelp
};

class TMsgDlgButtons {
 public:
  TMsgDlgButtons(std::initializer_list<TMsgDlgBtn> Buttons) {
    for (TMsgDlgBtn b : Buttons) FBits |= 1u << b;
  }
  bool Contains(TMsgDlgBtn Button) const { return (FBits >> Button) & 1u; }
  bool Empty() const { return FBits == 0; }

 private:
  unsigned FBits = 0;
};

// The dialog form: the text (split at line breaks and wrapped to keep the form within about two thirds of
// the screen's width, see WrapText; the form grows in height instead), a sign for the type and one button per entry of
// Buttons in the platform's order, each closing the form with its modal result; OK or Yes is the default
// button, Cancel (else No, else the only button) the cancel button. Caption "Warning", "Error",
// "Information", "Confirm", or the application's title for mtCustom. The caller frees the form. No button
// gives an OK button. Over an active form that stays on top, the dialog stays on top too.
TForm* CreateMessageDialog(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons);

// Shows the dialog and answers the modal result of the button chosen (mrCancel when it was closed).
TModalResult MessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx = 0);
// A dialog with the text, an OK button and the application's title as caption.
void ShowMessage(const std::string& Msg);

// The message box of Application.MessageBox shown as a dialog form: the buttons of the MB_* flags, the
// sign of the icon flags; answers IDOK ... (IDCANCEL when closed).
int MessageBoxForm(const std::string& Text, const std::string& Caption, unsigned Flags);
void UseMessageBoxForms();

/*
 * Builds message dialogs as ordinary forms and decides whether a dialog is shown as such a form or
 * sent through Application.MessageBox. The MB_* flag helpers convert in both directions between a
 * dialog type and button set and a message box's flag word, so each route can describe the same
 * dialog to the other. CreateMessageDialog lays out the form from top to bottom: an optional sign,
 * the wrapped text lines, then a centred row of buttons in kButtons order. MessageDlg and
 * MessageBoxForm both build on it and convert the modal result back into the answer their caller
 * expects.
 */
#include "Dialogs.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "ControlDrawing.h"
#include "ExtCtrls.h"
#include "StdCtrls.h"
#include "TextFitting.h"

using namespace ControlDrawing;

namespace {

// One row of the button table: the set member, its caption and the modal result the button closes
// the form with.
struct TButtonInfo {
  TMsgDlgBtn Button;
  const char* Caption;
  TModalResult Result;
};

// The order of this table is the left-to-right order of the buttons, and it decides which button
// wins when two could be the default.
constexpr TButtonInfo kButtons[] = {
    {mbYes, "Yes", mrYes},
    {mbNo, "No", mrNo},
    {mbOK, "OK", mrOk},
    {mbCancel, "Cancel", mrCancel},
    {mbAbort, "Abort", mrAbort},
    {mbRetry, "Retry", mrRetry},
    {mbIgnore, "Ignore", mrIgnore},
    {mbAll, "All", mrAll},
    {mbNoToAll, "No to All", mrNoToAll},
    {mbYesToAll, "Yes to All", mrYesToAll},
    {mbHelp, "Help", mrNone},
};

std::string TitleOf(TMsgDlgType Type) {
  switch (Type) {
    case mtWarning:
      return "Warning";
    case mtError:
      return "Error";
    case mtInformation:
      return "Information";
    case mtConfirmation:
      return "Confirm";
    case mtCustom:
      break;
  }
  // Only mtCustom reaches here: the application's title, else the program's short name from the C
  // library.
  if (!Application.Title.empty()) return Application.Title;
  return program_invocation_short_name;
}

// The sign of a dialog type: a round badge with a letter.
class TDialogSign : public TGraphicControl {
 public:
  // The badge is a fixed 32 by 32 square; CreateMessageDialog moves it to the top-left margin.
  TDialogSign(TComponent* AOwner, TMsgDlgType Type) : TGraphicControl(AOwner), FType(Type) {
    SetBounds(0, 0, 32, 32);
  }

 protected:
  void Paint() override {
    // A custom dialog has no sign, and this return also keeps mtCustom out of the two arrays
    // below, which only have entries for the first four types.
    if (FType == mtCustom) return;
    TCanvas& c = GetCanvas();
    // Both arrays are indexed by the enum's order: mtWarning, mtError, mtInformation,
    // mtConfirmation.
    const TColor colours[] = {clYellow, clRed, clBlue, clBlue};
    const char* letters[] = {"!", "x", "i", "?"};
    c.GetPen().SetColor(clBlack);
    c.GetBrush().SetStyle(bsSolid);
    c.GetBrush().SetColor(colours[FType]);
    c.Ellipse(0, 0, 32, 32);
    c.GetFont().SetSize(14);
    c.GetFont().SetStyle(fsBold);
    // Black on the yellow warning badge, white on the red and blue ones.
    c.GetFont().SetColor(FType == mtWarning ? clBlack : clWhite);
    Caption(c, GetClientRect(), letters[FType], taCenter, tlCenter);
  }

 private:
  TMsgDlgType FType;
};

// The checks run from the largest group down, so {mbAbort, mbRetry, mbIgnore} gives
// MB_ABORTRETRYIGNORE and not MB_RETRYCANCEL. A set that matches no group, such as {mbAll}, falls
// back to MB_OK.
unsigned FlagsOf(TMsgDlgType Type, TMsgDlgButtons Buttons) {
  unsigned flags = MB_OK;
  if (Buttons.Contains(mbAbort) && Buttons.Contains(mbRetry) && Buttons.Contains(mbIgnore)) {
    flags = MB_ABORTRETRYIGNORE;
  } else if (Buttons.Contains(mbYes) && Buttons.Contains(mbNo)) {
    flags = Buttons.Contains(mbCancel) ? MB_YESNOCANCEL : MB_YESNO;
  } else if (Buttons.Contains(mbRetry) && Buttons.Contains(mbCancel)) {
    flags = MB_RETRYCANCEL;
  } else if (Buttons.Contains(mbOK) && Buttons.Contains(mbCancel)) {
    flags = MB_OKCANCEL;
  }
  // mtCustom adds no icon flag, and TypeOf turns a missing icon back into mtCustom.
  switch (Type) {
    case mtWarning:
      return flags | MB_ICONWARNING;
    case mtError:
      return flags | MB_ICONERROR;
    case mtInformation:
      return flags | MB_ICONINFORMATION;
    case mtConfirmation:
      return flags | MB_ICONQUESTION;
    case mtCustom:
      break;
  }
  return flags;
}

TMsgDlgButtons ButtonsOf(unsigned Flags) {
  // The low four bits select the button group; any value not listed gives a single OK button.
  switch (Flags & 0x0F) {
    case MB_OKCANCEL:
      return {mbOK, mbCancel};
    case MB_ABORTRETRYIGNORE:
      return {mbAbort, mbRetry, mbIgnore};
    case MB_YESNOCANCEL:
      return {mbYes, mbNo, mbCancel};
    case MB_YESNO:
      return {mbYes, mbNo};
    case MB_RETRYCANCEL:
      return {mbRetry, mbCancel};
    default:
      return {mbOK};
  }
}

TMsgDlgType TypeOf(unsigned Flags) {
  // The next four bits select the icon; with no known icon the dialog has no sign.
  switch (Flags & 0xF0) {
    case MB_ICONERROR:
      return mtError;
    case MB_ICONQUESTION:
      return mtConfirmation;
    case MB_ICONWARNING:
      return mtWarning;
    case MB_ICONINFORMATION:
      return mtInformation;
    default:
      return mtCustom;
  }
}

// The answers of a message box and the modal results share their numbers (IDOK = mrOk ... IDNO = mrNo).
TModalResult ResultOfAnswer(int Answer) {
  // Any other answer, for example one the handler does not know, counts as a cancel.
  return Answer >= IDOK && Answer <= IDNO ? Answer : mrCancel;
}

}  // namespace

TForm* CreateMessageDialog(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons) {
  // An empty set would leave the form without any button, so it gets OK.
  if (Buttons.Empty()) Buttons = TMsgDlgButtons{mbOK};
  // The unique_ptr frees the half-built form if a step throws; release hands it to the caller only
  // at the end.
  auto form = std::make_unique<TForm>(&Application);
  form->SetBorderStyle(bsDialog);
  form->Position = poScreenCenter;
  form->SetCaption(TitleOf(DlgType));
  // The box belongs to the window the user works in: it stays in front of one that stays on top.
  if (TForm* active = Screen.GetActiveForm(); active != nullptr && active->GetFormStyle() == fsStayOnTop)
    form->SetFormStyle(fsStayOnTop);

  // Layout in pixels; the sign's 32 pixels appear as literals below.
  constexpr int margin = 12, buttonWidth = 75, buttonHeight = 25, gap = 8;
  int textLeft = margin;
  if (DlgType != mtCustom) {
    auto* sign = new TDialogSign(form.get(), DlgType);
    sign->SetParent(form.get());
    sign->SetBounds(margin, margin, 32, 32);
    // With a sign: 12 + 32 + 12 = 56, so the text starts to the right of the badge.
    textLeft = margin + 32 + margin;
  }
  // The text wraps to keep the box within about two thirds of the screen; the box grows in height instead.
  const int screenWidth = Screen.GetWidth() > 0 ? Screen.GetWidth() : 1024;
  // For example, a 1024 pixel screen with a sign gives 1024 * 2 / 3 - 56 - 12 = 614 pixels for the
  // text, but never less than 160.
  const int maxTextWidth = std::max(160, screenWidth * 2 / 3 - textLeft - margin);
  TFont labelFont;
  {
    // A label made only to read its default font, so that WrapText measures the text with the font
    // the labels will draw; the scope frees it at once.
    TLabel probe(nullptr);
    labelFont.Assign(probe.GetFont());
  }
  int y = margin, textWidth = 0;
  for (const std::string& line : WrapText(Msg, maxTextWidth, MeasureIn(labelFont))) {
    auto* label = new TLabel(form.get());
    label->SetParent(form.get());
    label->SetCaption(line.empty() ? std::string(" ") : line);
    label->SetLeft(textLeft);
    label->SetTop(y);
    y += label->GetHeight();
    textWidth = std::max(textWidth, label->GetWidth());
  }
  // The buttons go below the text or below the badge, whichever reaches lower (the badge ends at
  // 12 + 32 = 44), plus one margin.
  y = std::max(y, margin + 32) + margin;

  std::vector<TButton*> buttons;
  for (const TButtonInfo& info : kButtons) {
    if (!Buttons.Contains(info.Button)) continue;
    auto* b = new TButton(form.get());
    b->SetParent(form.get());
    b->SetCaption(info.Caption);
    b->ModalResult = info.Result;
    buttons.push_back(b);
  }
  // At least one button exists here, because of the check at the top and because kButtons lists
  // every member of the set. For example, three buttons take 3 * 75 + 2 * 8 = 241 pixels.
  const int row = int(buttons.size()) * buttonWidth + (int(buttons.size()) - 1) * gap;
  // The client width fits whichever is wider, the text or the button row. For example, 300 pixels
  // of text next to a sign give 56 + 300 + 12 = 368, and the three-button row starts at (368 -
  // 241) / 2 = 63.
  const int width = std::max(textLeft + textWidth + margin, row + 2 * margin);
  int x = (width - row) / 2;
  TButton* cancel = nullptr;
  for (TButton* b : buttons) {
    b->SetBounds(x, y, buttonWidth, buttonHeight);
    x += buttonWidth + gap;
    if (b->ModalResult == mrOk || b->ModalResult == mrYes) {
      // Only the first OK or Yes button becomes the default; in {mbYes, mbOK} that is Yes, because
      // it comes first in the table.
      if (!std::any_of(buttons.begin(), buttons.end(), [](TButton* o) { return o->GetDefault(); }))
        b->SetDefault(true);
    }
    if (b->ModalResult == mrCancel) cancel = b;
  }
  if (cancel == nullptr) {
    // Without Cancel, No takes the role, so Escape answers mrNo.
    for (TButton* b : buttons)
      if (b->ModalResult == mrNo) cancel = b;
  }
  // A lone button, such as OK, also answers to Escape.
  if (cancel == nullptr && buttons.size() == 1) cancel = buttons.front();
  if (cancel != nullptr) cancel->SetCancel(true);
  form->SetClientWidth(width);
  form->SetClientHeight(y + buttonHeight + margin);
  for (TButton* b : buttons)
    if (b->GetDefault()) form->SetActiveControl(b);
  return form.release();
}

TModalResult MessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int) {
  // The help context is not used. Either a handler is set or no real window can be shown, so the
  // dialog becomes a message box described by its flags.
  if (Application.MessageBoxHandler || Application.Backend().IsHeadless())
    return ResultOfAnswer(Application.MessageBox(Msg, TitleOf(DlgType), FlagsOf(DlgType, Buttons)));
  std::unique_ptr<TForm> form(CreateMessageDialog(Msg, DlgType, Buttons));
  // The unique_ptr frees the form once ShowModal returns or throws.
  return form->ShowModal();
}

void ShowMessage(const std::string& Msg) {
  // mtCustom gives no sign and uses the application's title as the caption.
  MessageDlg(Msg, mtCustom, {mbOK});
}

int MessageBoxForm(const std::string& Text, const std::string& Caption, unsigned Flags) {
  std::unique_ptr<TForm> form(CreateMessageDialog(Text, TypeOf(Flags), ButtonsOf(Flags)));
  if (!Caption.empty()) form->SetCaption(Caption);
  const TModalResult result = form->ShowModal();
  // Results outside the range the answers share with modal results, such as mrAll, are reported as
  // IDCANCEL.
  return result >= IDOK && result <= IDNO ? result : IDCANCEL;
}

void UseMessageBoxForms() {
  // From now on every Application.MessageBox call, including the default exception box, opens a
  // dialog form.
  Application.MessageBoxHandler = MessageBoxForm;
}

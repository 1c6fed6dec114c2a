/*
 * Fills the hooks that the lower client libraries expose with window-layer implementations:
 * message boxes, the host choice shown when a connection keeps failing, an hourglass cursor, and a
 * table timer. The prompts, host dialog and window hooks are each installed member by member.
 */
#include "ClientDialogs.h"

#include <memory>
#include <utility>

#include "ClientPrompts.h"
#include "Controls.h"
#include "Dialogs.h"
#include "ExtCtrls.h"
#include "Forms.h"
#include "Hooks.h"
#include "SelectPacsHost.h"
#include "StdCtrls.h"
#include "TableWindowHooks.h"
#include "Timer.h"
#include "VemDicomConnection.h"

namespace {

TPromptAnswer AbortRetryIgnore(const std::string& Text) {
  // Only Retry and Ignore have their own answers; Abort, Help and any other result all become
  // paAbort.
  switch (MessageDlg(Text, mtWarning, {mbAbort, mbRetry, mbIgnore, mbHelp})) {
    case mrRetry:
      return paRetry;
    case mrIgnore:
      return paIgnore;
    default:
      return paAbort;
  }
}

// The server choice (TSelectPacsHostForm) owned by the connection while it is shown.
bool ChooseHost(TVemDicomSocketConnection& Connection, const std::string& Message, std::string& Host,
                int& Port) {
  std::unique_ptr<TSelectPacsHostForm> dialog(TForm::Create<TSelectPacsHostForm>(&Connection));
  dialog->RadioGroup1->GetItems().AddStrings(Connection.HostList);
  dialog->RadioGroup1->ItemsChanged();
  dialog->RadioGroup1->SetItemIndex(0);
  dialog->Memo1->SetText(Message);
  // Only a Retry result gives true; Setup also closes the dialog with Retry once a new server is
  // entered.
  const bool retry = dialog->ShowModal() == mrRetry;
  // A server entered through Setup wins over the list. Otherwise the selected entry is split into
  // Host and Port, and with no selection both keep their incoming values.
  if (!dialog->NewHost.empty()) {
    Host = dialog->NewHost;
    Port = dialog->NewPort;
  } else if (const int chosen = dialog->RadioGroup1->GetItemIndex(); chosen >= 0) {
    SplitHostEntry(dialog->RadioGroup1->GetItems()[chosen], Host, Port);
  }
  return retry;
}

// Returns a restorer; calling it puts back the cursor that was active when the hourglass was
// shown.
std::function<void()> ShowHourGlass() {
  const TCursor previous = Screen.GetCursor();
  Screen.SetCursor(crHourGlass);
  return [previous] { Screen.SetCursor(previous); };
}

// Adapts a TTimer to TTableTimer. The timer starts disabled so that the table decides when it
// runs, and the sender argument of the timer event is dropped.
class TWindowTimer : public TTableTimer {
 public:
  TWindowTimer(unsigned IntervalMs, std::function<void()> OnTimer) : FTimer(nullptr) {
    FTimer.SetEnabled(false);
    FTimer.SetInterval(IntervalMs);
    FTimer.SetOnTimer([OnTimer = std::move(OnTimer)](TObject*) { OnTimer(); });
  }
  void SetEnabled(bool Value) override { FTimer.SetEnabled(Value); }

 private:
  TTimer FTimer;
};

}  // namespace

void RegisterClientDialogs() {
  // Each box and window hook on its own: a program may have installed some of them.
  const TClientPrompts prompts{[](const std::string& Text) { ShowMessage(Text); }, AbortRetryIgnore};
  InstallDefaultHookMembers(SetClientPrompts, prompts, &TClientPrompts::ShowMessage);
  InstallDefaultHookMembers(SetClientPrompts, prompts, &TClientPrompts::AbortRetryIgnore);
  InstallDefaultHook(SetHostDialog, THostDialog(ChooseHost));
  const TTableWindowHooks window{
      ShowHourGlass, [](unsigned IntervalMs, std::function<void()> OnTimer) {
        return std::unique_ptr<TTableTimer>(std::make_unique<TWindowTimer>(IntervalMs, std::move(OnTimer)));
      }};
  InstallDefaultHookMembers(SetTableWindowHooks, window, &TTableWindowHooks::ShowHourGlass);
  InstallDefaultHookMembers(SetTableWindowHooks, window, &TTableWindowHooks::MakeTimer);
}

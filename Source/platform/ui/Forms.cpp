/*
 * Runs forms, the screen and the application loop over a window backend. TApplication keeps a list
 * of its native windows ordered from back to front, a queue of posted calls, timers, and a
 * dispatch state shared by all of them: modal stack, released forms, queued test answers and
 * control watches. Each loop round pumps backend events, runs posted calls, deletes released
 * forms, fires due timers, and then paints and presents the dirty areas. A handler may free the
 * control it was called from, so code that calls out to handlers holds a TControlWatch;
 * ControlGone sets the watched pointer to null, and the caller checks it before it touches the
 * control again.
 */
#include "Forms.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "Clock.h"
#include "HeadlessBackend.h"
#include "Notify.h"
#include "SysUtils.h"
#include "Timer.h"
#include "UiState.h"

// Screen first: the application's forms still ask it about the active form while they are freed.
TScreen Screen;
TApplication Application;

// Stores the address of the watched pointer so that ControlGone can set that pointer to null when
// the control is freed.
TControlWatch::TControlWatch(TApplication::TDispatchState& State, TControl*& Watched)
    : FState(State), FWatched(&Watched) {
  FState.Watches.push_back(FWatched);
}

// Delegates with the address of its own FOwn member, then fills that member in.
TControlWatch::TControlWatch(TControl* Control) : TControlWatch(*Application.FDispatch, FOwn) {
  FOwn = Control;
}

TControlWatch::~TControlWatch() {
  auto& w = FState.Watches;
  // Searches from the end, where the newest watch sits; std::next(...).base() turns the reverse
  // iterator into the forward one for the same element.
  const auto it = std::find(w.rbegin(), w.rend(), FWatched);
  if (it != w.rend()) w.erase(std::next(it).base());
}

namespace {

// All windowed controls inside Container in tab order (each control before its own children).
void CollectTabOrder(const TWinControl& Container, std::vector<TWinControl*>& List) {
  std::vector<TWinControl*> children;
  for (int i = 0; i < Container.GetControlCount(); ++i) {
    auto* w = dynamic_cast<TWinControl*>(Container.GetControl(i));
    // Pop-up and other top-level windows belong to their own tab order and are left out.
    if (w != nullptr && !w->IsTopLevelWindow()) children.push_back(w);
  }
  // A stable sort keeps controls with equal TabOrder in their child order.
  std::stable_sort(children.begin(), children.end(),
                   [](TWinControl* a, TWinControl* b) { return a->GetTabOrder() < b->GetTabOrder(); });
  for (TWinControl* w : children) {
    List.push_back(w);
    CollectTabOrder(*w, List);
  }
}

// Moves the focus inside Container to the control after (or before) CurControl that can take it.
bool SelectNextIn(TWinControl& Container, TWinControl* CurControl, bool GoForward, bool CheckTabStop) {
  std::vector<TWinControl*> list;
  CollectTabOrder(Container, list);
  const int n = static_cast<int>(list.size());
  if (n == 0) return false;
  const auto it = std::find(list.begin(), list.end(), CurControl);
  // An unknown current control starts just outside the list, so the first step lands on the first
  // control going forward or the last control going back.
  int start = it == list.end() ? (GoForward ? -1 : n) : static_cast<int>(it - list.begin());
  for (int step = 1; step <= n; ++step) {
    // The second modulo keeps the index non-negative: with n = 4, start 0 and going back, (-1 % 4
    // + 4) % 4 = 3.
    const int i = ((GoForward ? start + step : start - step) % n + n) % n;
    TWinControl* c = list[static_cast<size_t>(i)];
    // After one full turn the search is back at the current control; it stays focused and the
    // result is false.
    if (c == CurControl) break;
    if ((!CheckTabStop || c->GetTabStop()) && c->CanFocus()) {
      c->SetFocus();
      return true;
    }
  }
  return false;
}

}  // namespace

// ---- TForm ----

TForm::TForm(TComponent* AOwner) : TCustomControl(AOwner) {
  // A form starts hidden and 320 by 240 until it is sized or shown.
  FVisible = false;
  FWidth = 320;
  FHeight = 240;
  ControlStyle |= csAcceptsControls;
}

TForm::~TForm() {
  DoDestroy();
  Destroying();
  if (Application.FMainForm == this) Application.FMainForm = nullptr;
}

void TForm::DoCreate() {
  // OnCreate and OnDestroy each fire at most once, however often these are called.
  if (FCreated) return;
  FCreated = true;
  if (OnCreate) OnCreate(this);
}

void TForm::DoDestroy() {
  if (FDestroyFired) return;
  FDestroyFired = true;
  if (OnDestroy) OnDestroy(this);
}

void TForm::SetBorderStyle(TFormBorderStyle Value) {
  FBorderStyle = Value;
}

void TForm::SetFormStyle(TFormStyle Value) {
  if (FFormStyle == Value) return;
  FFormStyle = Value;
  // Without a native window, the style is only stored for the window created later.
  if (FWindow) Application.Backend().SetStayOnTop(FWindow->Handle, Value == fsStayOnTop);
}

void TForm::PlaceByPosition() {
  const TForm* around = nullptr;
  switch (Position) {
    case poMainFormCenter:
      around = Application.FMainForm;
      break;
    case poOwnerFormCenter:
      around = dynamic_cast<const TForm*>(GetOwner());
      if (around == nullptr) around = Application.FMainForm;
      break;
    case poScreenCenter:
    case poDesktopCenter:
      break;
    default:
      // Other positions keep the form's own Left and Top.
      return;
  }
  // A form centred on itself is placed on the screen instead.
  if (around == this) around = nullptr;
  if (around != nullptr) {
    FLeft = around->FLeft + (around->FWidth - FWidth) / 2;
    FTop = around->FTop + (around->FHeight - FHeight) / 2;
  } else {
    const TSize s = Application.Backend().ScreenSize();
    FLeft = (s.cx - FWidth) / 2;
    // For example, a 320 by 240 form on a 1920 by 1080 screen goes to 800, 420.
    FTop = (s.cy - FHeight) / 2;
  }
}

void TForm::SetVisible(bool Value) {
  if (Value == GetVisible()) return;
  // OnShow and OnHide may free the form.
  TControlWatch alive(this);
  if (Value) {
    // Placed only on the first show, so a form the user or program moved keeps its place when
    // shown again.
    if (!FPlaced) PlaceByPosition();
    FPlaced = true;
    DoShow();
    if (alive.Gone()) return;
    TCustomControl::SetVisible(true);
    if (FWindow && Application.WindowTakesInput(this)) Application.ActivateWindow(this);
  } else {
    DoHide();
    if (alive.Gone()) return;
    TCustomControl::SetVisible(false);
  }
}

void TForm::DoShow() {
  if (OnShow) OnShow(this);
}

void TForm::DoHide() {
  if (OnHide) OnHide(this);
}

bool TForm::CloseQuery() {
  bool canClose = true;
  if (OnCloseQuery) OnCloseQuery(this, canClose);
  return canClose;
}

void TForm::Close() {
  if (FModal) {
    // A modal form does not close here: ShowModal's loop sees the result and runs CloseQuery and
    // OnClose itself.
    FModalResult = mrCancel;
    return;
  }
  // OnCloseQuery and OnClose may free the form.
  TControlWatch alive(this);
  if (!CloseQuery() || alive.Gone()) return;
  TCloseAction action = caHide;
  if (OnClose) OnClose(this, action);
  if (alive.Gone() || action == caNone) return;
  // Closing the main form ends the application whatever the close action, unless it is caNone.
  if (Application.FMainForm == this) {
    Application.Terminate();
  } else if (action == caFree) {
    // Deletion waits for RunPosted, so the caller can still use the form until control returns to
    // the loop.
    Release();
  } else {
    Hide();
  }
}

TModalResult TForm::ShowModal() {
  if (GetVisible() || FModal) throw EInvalidOperation("Cannot make a visible window modal");
  auto& state = *Application.FDispatch;
  // Mouse capture held by another window would keep input away from the dialog.
  SetCaptureControl(nullptr);
  FModal = true;
  FModalResult = mrNone;
  state.ModalStack.push_back(this);
  TForm* previous = Screen.FActiveForm;
  TControl* self = this;
  TControl* prev = previous;
  // Both the dialog and the form that was active before it may be freed during the loop; the
  // watches turn these pointers to null when that happens.
  TControlWatch watchSelf(state, self);
  TControlWatch watchPrev(state, prev);
  // Runs on every exit, both normal and by exception: drops the form from the modal stack, hides
  // it and gives the activation back to the previous form if it is still visible.
  auto leave = [&] {
    auto& stack = state.ModalStack;
    stack.erase(std::remove(stack.begin(), stack.end(), static_cast<TForm*>(self)), stack.end());
    if (self == nullptr) return;
    FModal = false;
    Hide();
    if (prev != nullptr && static_cast<TForm*>(prev)->GetVisible())
      Application.ActivateWindow(static_cast<TForm*>(prev));
  };
  try {
    Show();
    if (self == nullptr) return mrCancel;
    const bool headless = Application.Backend().IsHeadless();
    bool answered = false;
    // Each round handles one batch of events or one queued answer, then checks for a result.
    for (;;) {
      if (headless) {
        // Nothing can arrive from outside: the test's queued answer acts, and a second round without a
        // result has nobody left to give one.
        if (answered) {
          throw EInvalidOperation(Format("Modal window \"%s\" got no answer", GetCaption().c_str()));
        }
        if (state.ModalAnswers.empty()) {
          throw EInvalidOperation(
              Format("No answer queued for the modal window \"%s\"", GetCaption().c_str()));
        }
        auto answer = std::move(state.ModalAnswers.front());
        state.ModalAnswers.pop_front();
        answered = true;
        // The queued answer acts on the form, for example by pressing a button that sets
        // ModalResult.
        answer(*this);
        if (self == nullptr) return mrCancel;
        Application.ProcessMessages();
      } else {
        Application.HandleMessage();
      }
      if (self == nullptr) return mrCancel;
      // A terminating application closes the dialog as cancelled without asking OnCloseQuery.
      if (Application.FTerminated) {
        FModalResult = mrCancel;
      } else if (FModalResult != mrNone) {
        // A result starts the close: CloseQuery can refuse, and OnClose can change the action.
        TCloseAction action = CloseQuery() ? caHide : caNone;
        if (self == nullptr) return mrCancel;
        if (action != caNone && OnClose) OnClose(this, action);
        if (self == nullptr) return mrCancel;
        if (action == caNone) {
          // A refused close keeps the dialog open, and in headless mode it lets the next queued
          // answer act.
          FModalResult = mrNone;
          answered = false;
        } else if (action == caFree) {
          // The form is deleted later by RunPosted, after its result has been returned.
          Release();
        }
      }
      if (FModalResult != mrNone) break;
    }
  } catch (...) {
    leave();
    throw;
  }
  const TModalResult result = FModalResult;
  leave();
  return result;
}

void TForm::Release() {
  auto& released = Application.FDispatch->Released;
  // Releasing the same form twice queues it once, so it is deleted once.
  if (std::find(released.begin(), released.end(), this) == released.end()) released.push_back(this);
}

void TForm::SetActiveControl(TWinControl* Control) {
  if (Control == nullptr) {
    SetFocusedControl(nullptr);
    return;
  }
  // Only a control whose top-level window is this form can become its active control.
  if (Control->GetTopLevel() != this) throw EInvalidOperation("Invalid active control");
  // Until the form has an active window, the control is only remembered; ActivateWindow gives it
  // the focus later.
  if (FWindow && FActive) {
    Control->SetFocus();
  } else {
    FFocusedControl = Control;
  }
}

void TForm::SelectNext(TWinControl* CurControl, bool GoForward, bool CheckTabStop) {
  SelectNextIn(*this, CurControl, GoForward, CheckTabStop);
}

bool TForm::CMDialogKey(std::uint16_t Key, TShiftState Shift) {
  if (!(Shift & ssAlt)) {
    // Tab and Shift+Tab walk the whole form, skipping controls without TabStop. Ctrl+Tab is left
    // to the other handlers.
    if (Key == VK_TAB && !(Shift & ssCtrl)) {
      SelectNextIn(*this, FFocusedControl, !(Shift & ssShift), true);
      return true;
    }
    if (Key == VK_LEFT || Key == VK_RIGHT || Key == VK_UP || Key == VK_DOWN) {
      if (FFocusedControl == nullptr) return false;
      // Arrow keys move among the focused control's siblings inside their parent, including
      // controls without TabStop.
      TWinControl* container = FFocusedControl->GetParent() != nullptr ? FFocusedControl->GetParent() : this;
      SelectNextIn(*container, FFocusedControl, Key == VK_RIGHT || Key == VK_DOWN, false);
      return true;
    }
  }
  // Escape only closes the dialog after this base handling has passed on the key.
  if (TWinControl::CMDialogKey(Key, Shift)) return true;
  // Escape cancels a modal dialog also when none of its buttons is the cancel button.
  if (Key == VK_ESCAPE && Shift == 0 && FModal) {
    Close();
    return true;
  }
  return false;
}

void TForm::BringToFront() {
  if (!FWindow) return;
  auto& windows = Application.FWindows;
  // The end of FWindows is the front, so the raised form moves to the end.
  windows.erase(std::remove(windows.begin(), windows.end(), this), windows.end());
  windows.push_back(this);
  Application.Backend().BringToFront(FWindow->Handle);
  if (Application.WindowTakesInput(this)) Application.ActivateWindow(this);
}

void TForm::Paint() {
  if (OnPaint) OnPaint(this);
}

void TForm::Activated() {
  if (OnActivate) OnActivate(this);
}

void TForm::Deactivated() {
  if (OnDeactivate) OnDeactivate(this);
}

// ---- TScreen ----

int TScreen::GetWidth() const {
  return Application.Backend().ScreenSize().cx;
}

int TScreen::GetHeight() const {
  return Application.Backend().ScreenSize().cy;
}

void TScreen::SetCursor(TCursor Value) {
  if (FCursor == Value) return;
  FCursor = Value;
  Application.UpdateShownCursor();
}

void TScreen::SetCursorImage(TCursor Number, TCursorImage Image) {
  // Numbers 0 and below cannot hold a picture.
  if (Number <= 0) throw EInvalidArgument(Format("Cursor number %d is not free for a picture", Number));
  FCursorImages[Number] = std::move(Image);
  // Marks the shown cursor as stale, so UpdateShownCursor applies the new picture even if the
  // cursor number did not change.
  Application.FDispatch->CursorValid = false;
  Application.UpdateShownCursor();
}

const TCursorImage* TScreen::GetCursorImage(TCursor Number) const {
  const auto it = FCursorImages.find(Number);
  return it == FCursorImages.end() ? nullptr : &it->second;
}

int TScreen::GetFormCount() const {
  int n = 0;
  // FWindows also holds windowed controls that are not forms; only forms are counted.
  for (TWinControl* w : Application.FWindows) n += dynamic_cast<TForm*>(w) != nullptr;
  return n;
}

TForm* TScreen::GetForm(int I) const {
  int n = 0;
  // Counted from the front of FWindows, so index 0 is the frontmost form. An index outside the
  // forms throws.
  for (auto it = Application.FWindows.rbegin(); it != Application.FWindows.rend(); ++it) {
    if (auto* f = dynamic_cast<TForm*>(*it)) {
      if (n++ == I) return f;
    }
  }
  throw EListError(Format("List index out of bounds (%d)", I));
}

TWinControl* TScreen::GetActiveControl() const {
  return FActiveForm != nullptr ? FActiveForm->GetFocusedControl() : nullptr;
}

// ---- TApplication ----

TApplication::TApplication() : TComponent(nullptr), FDispatch(std::make_unique<TDispatchState>()) {}

TApplication::~TApplication() {
  // The forms go first, while the backend and the dispatch they report to still exist.
  Destroying();
  // Destroying() comes first, so the forms can see that the application is going away while they
  // are destroyed.
  DestroyComponents();
}

TUiBackend& TApplication::Backend() {
  // Created on first use: with the environment variable set to x11 in any letter case a real
  // window backend, otherwise the headless one.
  if (!FBackend) {
    // KESTRA_UI=x11 puts a program on real windows without a call to UseX11.
    const char* choice = std::getenv("KESTRA_UI");
    if (choice != nullptr && SameText(choice, "x11"))
      FBackend = CreateX11Backend();
    else
      FBackend = std::make_unique<THeadlessBackend>();
  }
  return *FBackend;
}

void TApplication::SetBackend(std::unique_ptr<TUiBackend> NewBackend) {
  // Existing windows hold handles of the old backend, so the backend can only change while no
  // window exists.
  if (!FWindows.empty()) throw EInvalidOperation("The window backend cannot change while windows are shown");
  FBackend = std::move(NewBackend);
  // The cached cursor and pointer windows were handles of the old backend.
  FDispatch->CursorValid = false;
  FDispatch->CursorWindow = 0;
  FDispatch->PointerWindow = 0;
}

void TApplication::Post(std::function<void()> Call) {
  // An empty function is dropped, so RunPosted never calls an empty target.
  if (Call) FPosted.push_back(std::move(Call));
}

void TApplication::Guarded(TObject* Sender, const std::function<void()>& Call) {
  try {
    Call();
  } catch (const std::exception& e) {
    HandleException(Sender, e);
  } catch (...) {
    HandleException(Sender, Exception("Unknown exception"));
  }
}

void TApplication::HandleException(TObject* Sender, const std::exception& E) {
  // EAbort ends an action silently and is never shown.
  if (dynamic_cast<const EAbort*>(&E) != nullptr) return;
  if (OnException) {
    OnException(Sender, E);
  } else {
    ShowException(E);
  }
}

void TApplication::ShowException(const std::exception& E) {
  std::string text = E.what();
  // The platform's box ends the text with a full stop.
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
  std::string caption = Title;
  if (caption.empty()) caption = program_invocation_short_name;
  MessageBox(text, caption, MB_OK | MB_ICONSTOP);
}

int TApplication::MessageBox(const std::string& Text, const std::string& Caption, unsigned Flags) {
  // A handler, such as MessageBoxForm after UseMessageBoxForms, takes over the whole box, and
  // nothing is recorded.
  if (MessageBoxHandler) return MessageBoxHandler(Text, Caption, Flags);
  int answer;
  // Without a queued answer, the box answers with its group's first button: Abort, Yes, Retry or
  // OK.
  if (!FDispatch->MessageBoxAnswers.empty()) {
    answer = FDispatch->MessageBoxAnswers.front();
    FDispatch->MessageBoxAnswers.pop_front();
  } else {
    switch (Flags & 0x0F) {
      case MB_ABORTRETRYIGNORE:
        answer = IDABORT;
        break;
      case MB_YESNOCANCEL:
      case MB_YESNO:
        answer = IDYES;
        break;
      case MB_RETRYCANCEL:
        answer = IDRETRY;
        break;
      default:
        answer = IDOK;
        break;
    }
  }
  // Each box is recorded with its answer so that tests can check it.
  FDispatch->MessageBoxes.push_back(TMessageBoxRecord{Text, Caption, Flags, answer});
  if (!Backend().IsHeadless()) NotifyMessage(Caption + ": " + Text);
  return answer;
}

void TApplication::PumpBackend(int TimeoutMs) {
  Backend().Pump([this](const TUiEvent& e) { DispatchEvent(e); }, TimeoutMs);
}

bool TApplication::RunPosted() {
  bool any = false;
  // Only the calls posted so far; calls that they post run at the next round.
  std::size_t n = FPosted.size();
  // Posted calls run in order, each guarded, so one failing call does not stop the others.
  while (n-- > 0 && !FPosted.empty()) {
    auto call = std::move(FPosted.front());
    FPosted.pop_front();
    any = true;
    Guarded(this, call);
  }
  // Released forms are deleted only after the posted calls, newest first.
  while (!FDispatch->Released.empty()) {
    TControl* c = FDispatch->Released.back();
    FDispatch->Released.pop_back();
    any = true;
    delete c;
  }
  return any;
}

bool TApplication::RunTimers() {
  bool any = false;
  const std::int64_t now = GetTickMs();
  // A timer handler may add or free timers, so the loop runs over a copy and skips timers that are
  // gone.
  const std::vector<TTimer*> timers = FTimers;
  for (TTimer* t : timers) {
    if (std::find(FTimers.begin(), FTimers.end(), t) == FTimers.end()) continue;
    if (!t->Running() || now < t->FDue) continue;
    // The next due time counts from now, not from the missed due time, so a late timer fires once
    // and does not catch up.
    t->FDue = now + t->FInterval;
    any = true;
    // The handler is copied first, since the handler may change or free its timer.
    const TNotifyEvent handler = t->FOnTimer;
    Guarded(t, [&] { handler(t); });
  }
  return any;
}

std::int64_t TApplication::MillisecondsToNextTimer() const {
  std::int64_t best = -1;
  const std::int64_t now = GetTickMs();
  for (const TTimer* t : FTimers) {
    if (!t->Running()) continue;
    // An overdue timer counts as 0 ms; -1 means no timer is running.
    const std::int64_t wait = std::max<std::int64_t>(t->FDue - now, 0);
    if (best < 0 || wait < best) best = wait;
  }
  return best;
}

void TApplication::PaintWindow(TWinControl& Window) {
  if (!Window.FWindow) return;
  TControl* alive = &Window;
  TControlWatch watch(*FDispatch, alive);
  const TRect dirty = Window.FWindow->Dirty;
  if (!dirty.IsEmpty()) {
    // Dirty is cleared before painting, so areas invalidated by the paint itself are collected for
    // the next round.
    Window.FWindow->Dirty = TRect{};
    Guarded(&Window, [&] { Window.PaintTo(dirty); });
    if (alive == nullptr || !Window.FWindow) return;
    // Shown collects everything painted since the last present, which is what the backend must
    // show.
    Window.FWindow->Shown = UnionRects(Window.FWindow->Shown, dirty);
  }
  const TRect shown = IntersectRect(Window.FWindow->Shown, Window.FWindow->Surface.GetBoundsRect());
  Window.FWindow->Shown = TRect{};
  // Only the part inside the surface is presented, and Shown is emptied every round.
  if (!shown.IsEmpty()) Backend().Present(Window.FWindow->Handle, Window.FWindow->Surface, shown);
}

void TApplication::PaintWindows() {
  // Painting may create or drop windows, so the loop runs over a copy and skips windows that are
  // gone.
  const std::vector<TWinControl*> windows = FWindows;
  for (TWinControl* w : windows) {
    if (std::find(FWindows.begin(), FWindows.end(), w) != FWindows.end()) PaintWindow(*w);
  }
}

void TApplication::ProcessMessages() {
  PumpBackend(0);
  // Events first, then posted calls and released forms, then timers, and painting last, so it
  // shows what all of them changed.
  RunPosted();
  RunTimers();
  PaintWindows();
}

void TApplication::HandleMessage() {
  bool painting = false;
  // Any dirty or unpresented area counts as pending work, just like a posted call.
  for (TWinControl* w : FWindows) painting |= !w->FWindow->Dirty.IsEmpty() || !w->FWindow->Shown.IsEmpty();
  // The loop only waits when nothing is pending.
  if (FPosted.empty() && FDispatch->Released.empty() && !painting) {
    const std::int64_t wait = MillisecondsToNextTimer();
    if (Backend().IsHeadless()) {
      // Nothing arrives from outside: move on to the next timer (a manual clock gets there at once).
      if (wait > 0) {
        Sleep(wait);
      } else if (wait < 0) {
        // In headless mode with no timers and no pending work, nothing could ever happen.
        throw EInvalidOperation("The application loop has nothing left to wait for");
      }
    } else {
      // Waits for events until the next timer, but never longer than a second.
      PumpBackend(static_cast<int>(wait < 0 ? 1000 : std::min<std::int64_t>(wait, 1000)));
    }
  }
  ProcessMessages();
}

void TApplication::Run() {
  // Run shows a hidden main form, then loops until Terminate or until the main form is gone.
  if (FMainForm != nullptr && !FMainForm->GetVisible()) FMainForm->Show();
  while (!FTerminated && FMainForm != nullptr) HandleMessage();
}

void TApplication::BringToFront() {
  TForm* form = Screen.FActiveForm != nullptr ? Screen.FActiveForm : FMainForm;
  if (form != nullptr) form->BringToFront();
}

TWinControl* TApplication::WindowOf(TNativeWindow Handle) const {
  if (Handle == 0) return nullptr;
  for (TWinControl* w : FWindows) {
    if (w->FWindow->Handle == Handle) return w;
  }
  return nullptr;
}

void TApplication::CreateNativeWindow(TWinControl& Window) {
  auto state = std::make_unique<TWinControl::TWindowState>();
  // Where the backend offers it, the surface lives in memory it shows without copying.
  state->Surface.SetPixelStore(Backend().SurfaceStore());
  state->Surface.SetSize(Window.FWidth, Window.FHeight);
  // The whole new surface is dirty, so the first paint covers it.
  state->Dirty = TRect{0, 0, Window.FWidth, Window.FHeight};
  TNativeWindowParams params;
  params.Title = Window.NativeTitle();
  params.Bounds = Window.GetBoundsRect();
  params.Popup = Window.FPopupWindow;
  params.StayOnTop = Window.NativeStayOnTop();
  params.Borderless = Window.NativeBorderless();
  params.InputTransparent = Window.FMouseTransparent;
  state->Handle = Backend().CreateWindow(params);
  Window.FWindow = std::move(state);
  FWindows.push_back(&Window);
  if (!Window.FRegion.empty()) Backend().SetRegion(Window.FWindow->Handle, Window.FRegion);
  Backend().ShowWindow(Window.FWindow->Handle, true);
  // Pop-up windows inside that waited for their parent.
  Window.UpdatePopupsInside();
}

void TApplication::DropWindow(TWinControl& Window) {
  if (!Window.FWindow) return;
  // Pop-up windows inside go with their parent.
  std::vector<TWinControl*> stack{&Window};
  while (!stack.empty()) {
    TWinControl* w = stack.back();
    stack.pop_back();
    for (TControl* c : w->FControls) {
      auto* child = dynamic_cast<TWinControl*>(c);
      if (child == nullptr) continue;
      if (child->IsTopLevelWindow() && child->FWindow) DropWindow(*child);
      stack.push_back(child);
    }
  }
  const TNativeWindow handle = Window.FWindow->Handle;
  FWindows.erase(std::remove(FWindows.begin(), FWindows.end(), &Window), FWindows.end());
  // The cursor and pointer window handles must not keep pointing at a destroyed window.
  if (FDispatch->CursorWindow == handle) {
    FDispatch->CursorWindow = 0;
    FDispatch->CursorValid = false;
  }
  if (FDispatch->PointerWindow == handle) FDispatch->PointerWindow = 0;
  Backend().DestroyWindow(handle);
  Window.FWindow.reset();
  ControlHidden(&Window);
  // Dropping the active form deactivates it (unless it is being destroyed) and moves the
  // activation to the next form that can take it.
  if (auto* form = dynamic_cast<TForm*>(&Window); form != nullptr && Screen.FActiveForm == form) {
    Screen.FActiveForm = nullptr;
    form->FActive = false;
    if (!form->IsDestroying()) Guarded(form, [form] { form->Deactivated(); });
    ActivateNextForm(form);
  }
}

bool TApplication::WindowTakesInput(const TWinControl* Window) const {
  if (Window == nullptr) return false;
  // Without a modal dialog, every window takes input; pop-ups always take it; otherwise only the
  // topmost modal form does.
  if (FDispatch->ModalStack.empty() || Window->FPopupWindow) return true;
  return Window == FDispatch->ModalStack.back();
}

void TApplication::ActivateWindow(TForm* Form) {
  if (Form == nullptr || !Form->FWindow) return;
  TForm* old = Screen.FActiveForm;
  if (old == Form && Form->FActive) return;
  TControl* alive = Form;
  TControlWatch watch(*FDispatch, alive);
  // The old form is deactivated first; if its OnDeactivate frees or drops the new form, activation
  // stops there.
  if (old != nullptr && old != Form) {
    old->FActive = false;
    Screen.FActiveForm = nullptr;
    Guarded(old, [old] { old->Deactivated(); });
    if (alive == nullptr || !Form->FWindow) return;
  }
  Screen.FActiveForm = Form;
  Form->FActive = true;
  // The active form moves to the front of the window order.
  FWindows.erase(std::remove(FWindows.begin(), FWindows.end(), Form), FWindows.end());
  FWindows.push_back(Form);
  Guarded(Form, [Form] { Form->Activated(); });
  if (alive == nullptr || Screen.FActiveForm != Form) return;
  if (Form->FFocusedControl == nullptr) {
    // A form without a remembered control focuses its first tab stop.
    Guarded(Form, [Form] { SelectNextIn(*Form, nullptr, true, true); });
  } else if (!Form->FFocusedControl->CanFocus()) {
    // A remembered control that can no longer take the focus, for example one that is now hidden
    // or disabled, is forgotten.
    Form->FFocusedControl = nullptr;
  }
}

void TApplication::ActivateNextForm(TForm* Leaving) {
  // Searches from the front, so the form that was shown or active most recently gets the
  // activation.
  for (auto it = FWindows.rbegin(); it != FWindows.rend(); ++it) {
    auto* f = dynamic_cast<TForm*>(*it);
    if (f != nullptr && f != Leaving && f->GetVisible() && WindowTakesInput(f)) {
      ActivateWindow(f);
      return;
    }
  }
}

namespace {
bool IsInside(const TControl* Inner, const TControl* Outer) {
  // True when Inner is Outer itself or any of its descendants.
  for (const TControl* c = Inner; c != nullptr; c = c->GetParent()) {
    if (c == Outer) return true;
  }
  return false;
}
}  // namespace

void TApplication::ControlHidden(TControl* Control) {
  auto& s = *FDispatch;
  // Capture, click, press and drag target references into the hidden subtree are cleared so that
  // later input does not reach hidden controls.
  if (s.Capture != nullptr && IsInside(s.Capture, Control)) s.Capture = nullptr;
  if (s.Clicked != nullptr && IsInside(s.Clicked, Control)) s.Clicked = nullptr;
  if (s.LastPressControl != nullptr && IsInside(s.LastPressControl, Control)) s.LastPressControl = nullptr;
  if (s.DragTarget != nullptr && IsInside(s.DragTarget, Control)) s.DragTarget = nullptr;
  // A window keeps its focused control while it is hidden, to give the focus back when shown again.
  if (TWinControl* top = Control->GetTopLevel(); top != nullptr && top != Control) {
    if (top->FFocusedControl != nullptr && IsInside(top->FFocusedControl, Control)) {
      top->FFocusedControl = nullptr;
    }
  }
}

void TApplication::ControlGone(TControl* Control) {
  auto& s = *FDispatch;
  // A freed control also loses every reference to it: mouse control, drag, watches, release and
  // modal queues, main and active form.
  ControlHidden(Control);
  if (s.MouseControl == Control) s.MouseControl = nullptr;
  if (s.DragSource == Control) {
    s.DragSource = nullptr;
    s.DragObject = nullptr;
    s.DragActive = false;
    s.DragPending = false;
    s.DragTarget = nullptr;
  }
  for (TControl** w : s.Watches) {
    if (*w == Control) *w = nullptr;
  }
  s.Released.erase(std::remove(s.Released.begin(), s.Released.end(), Control), s.Released.end());
  s.ModalStack.erase(std::remove(s.ModalStack.begin(), s.ModalStack.end(), Control), s.ModalStack.end());
  if (FMainForm == Control) FMainForm = nullptr;
  if (Screen.FActiveForm == Control) Screen.FActiveForm = nullptr;
}

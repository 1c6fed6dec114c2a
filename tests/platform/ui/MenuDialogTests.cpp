#include <gtest/gtest.h>

#include <algorithm>

#include "BusyIndicator.h"
#include "Dialogs.h"
#include "Menus.h"
#include "StdCtrls.h"
#include "UiTestSupport.h"

namespace {

class MenusAndDialogs : public UiTest {
 protected:
  TMenuItem* AddItem(TPopupMenu& Menu, const std::string& Caption) {
    auto* item = new TMenuItem(&Menu);
    item->Caption = Caption;
    item->OnClick = [this, Caption](TObject*) { log.push_back("click " + Caption); };
    Menu.GetItems().Add(item);
    return item;
  }
  // The centre of item Index of a shown menu, in the menu window's client coordinates.
  static TPoint ItemCentre(TPopupMenu& Menu, int Index) {
    const TRect r = Menu.ItemRect(Index);
    return TPoint{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
  }
};

TEST_F(MenusAndDialogs, RightClickPopsTheMenuUpAndAChoiceClosesItBeforeTheClick) {
  auto* menu = new TPopupMenu(form.get());
  menu->OnPopup = [this](TObject*) { log.push_back("popup"); };
  AddItem(*menu, "Copy");
  AddItem(*menu, "-");
  TMenuItem* off = AddItem(*menu, "Disabled");
  off->Enabled = false;
  AddItem(*menu, "Hidden")->Visible = false;
  TMenuItem* last = AddItem(*menu, "Paste");
  last->OnClick = [this, menu](TObject*) {
    log.push_back(menu->IsShown() ? "click while shown" : "click Paste");
  };
  form->SetPopupMenu(menu);

  robot.Click(*form, 50, 60, mbRight);
  ASSERT_TRUE(menu->IsShown());
  TWinControl* window = menu->GetWindow();
  EXPECT_EQ(window->GetLeft(), form->ClientToScreen(TPoint{50, 60}).X);
  EXPECT_EQ(window->GetTop(), form->ClientToScreen(TPoint{50, 60}).Y);
  EXPECT_EQ(menu->GetPopupComponent(), form.get());
  EXPECT_TRUE(menu->ItemRect(3).IsEmpty());  // hidden
  // The separator and a disabled item choose nothing and keep the menu.
  const TPoint line = ItemCentre(*menu, 1);
  robot.Click(*window, line.X, line.Y);
  ASSERT_TRUE(menu->IsShown());
  const TPoint disabled = ItemCentre(*menu, 2);
  robot.Click(*menu->GetWindow(), disabled.X, disabled.Y);
  ASSERT_TRUE(menu->IsShown());
  const TPoint paste = ItemCentre(*menu, 4);
  robot.Click(*menu->GetWindow(), paste.X, paste.Y);
  EXPECT_FALSE(menu->IsShown());
  EXPECT_EQ(TakeLog(), (Log{"popup", "click Paste"}));
  // A press outside the menu closes it without a click and reaches nothing else.
  robot.Click(*form, 50, 60, mbRight);
  form->OnMouseDown = [this](TObject*, TMouseButton, TShiftState, int, int) { log.push_back("form down"); };
  robot.Click(*form, 300, 250);
  EXPECT_FALSE(menu->IsShown());
  EXPECT_EQ(TakeLog(), (Log{"popup"}));
  robot.Click(*form, 300, 250);
  EXPECT_EQ(TakeLog(), (Log{"form down"}));
}

TEST_F(MenusAndDialogs, KeysGoToTheOpenMenuThoughItsWindowHasNoKeyboardFocus) {
  // The keys arrive for the form, where an edit has the focus; the open menu takes them.
  auto* edit = new TEdit(form.get());
  edit->SetBounds(10, 10, 100, 21);
  edit->SetParent(form.get());
  edit->SetFocus();
  edit->OnKeyDown = [this](TObject*, std::uint16_t& Key, TShiftState) {
    log.push_back("edit key " + std::to_string(Key));
  };
  auto* menu = new TPopupMenu(form.get());
  AddItem(*menu, "Copy");
  AddItem(*menu, "-");
  AddItem(*menu, "Paste");
  form->SetPopupMenu(menu);
  struct Case {
    const char* Name;
    std::vector<std::uint16_t> Keys;
    Log Expected;
  };
  const Case cases[] = {{"down, enter", {VK_DOWN, VK_RETURN}, {"click Copy"}},
                        {"the separator is skipped", {VK_DOWN, VK_DOWN, VK_RETURN}, {"click Paste"}},
                        {"up from nothing takes the last", {VK_UP, VK_RETURN}, {"click Paste"}},
                        {"escape closes", {VK_DOWN, VK_ESCAPE}, {}}};
  for (const Case& c : cases) {
    robot.Click(*form, 150, 100, mbRight);
    ASSERT_TRUE(menu->IsShown()) << c.Name;
    for (std::uint16_t key : c.Keys) robot.Key(key);
    EXPECT_FALSE(menu->IsShown()) << c.Name;
    EXPECT_EQ(TakeLog(), c.Expected) << c.Name;
  }
  // With the menu closed, the keys reach the edit again.
  robot.Key(VK_DOWN);
  EXPECT_EQ(TakeLog(), (Log{"edit key 40"}));
}

TEST_F(MenusAndDialogs, MenuForgetsItsPopupComponentOnceThatIsFreed) {
  auto* menu = new TPopupMenu(form.get());
  AddItem(*menu, "Copy");
  // The control may belong to the menu's own form, which tells the menu about what it frees anyway, or to
  // another form, which does not.
  TForm other(nullptr);
  other.SetBounds(450, 50, 200, 150);
  other.Show();
  for (TForm* owner : {form.get(), &other}) {
    SCOPED_TRACE(owner == form.get() ? "a control of the menu's form" : "a control of another form");
    auto* a = new TCustomControl(owner);
    a->SetBounds(10, 10, 100, 50);
    a->SetParent(owner);
    a->SetPopupMenu(menu);
    // The control that popped the menu up, freed by OnPopup: the menu comes up all the same.
    menu->OnPopup = [&a](TObject*) { delete a; };
    robot.Click(*a, 5, 5, mbRight);
    ASSERT_TRUE(menu->IsShown());
    EXPECT_EQ(menu->GetPopupComponent(), nullptr);
    robot.Key(VK_DOWN);
    robot.Key(VK_RETURN);
    EXPECT_EQ(TakeLog(), (Log{"click Copy"}));
    // A control set by code, without the menu as its own.
    auto* b = new TCustomControl(owner);
    menu->SetPopupComponent(b);
    delete b;
    EXPECT_EQ(menu->GetPopupComponent(), nullptr);
  }
}

TEST_F(MenusAndDialogs, MenuStaysOnTheScreenAndAnEmptyMenuIsNotShown) {
  TPopupMenu menu(nullptr);
  menu.Popup(10, 10);
  EXPECT_FALSE(menu.IsShown());
  AddItem(menu, "Only");
  menu.Popup(Screen.GetWidth() - 2, Screen.GetHeight() - 2);
  ASSERT_TRUE(menu.IsShown());
  const TWinControl* w = menu.GetWindow();
  EXPECT_LE(w->GetLeft() + w->GetWidth(), Screen.GetWidth());
  EXPECT_LE(w->GetTop() + w->GetHeight(), Screen.GetHeight());
  menu.CloseMenu();
  EXPECT_FALSE(menu.IsShown());
}

TEST_F(MenusAndDialogs, MenuItemsOwnTheirChildrenAndCheckIndexes) {
  TMenuItem root(nullptr);
  auto* a = new TMenuItem(nullptr);
  auto* b = new TMenuItem(nullptr);
  root.Add(a);
  root.Insert(0, b);
  EXPECT_EQ(root.GetItem(0), b);
  EXPECT_EQ(a->GetParent(), &root);
  EXPECT_THROW(root.GetItem(2), EListError);
  EXPECT_THROW(root.Insert(5, new TMenuItem(&root)), EListError);
  EXPECT_THROW(a->Add(&root), EInvalidOperation);  // a menu inside itself
  delete b;
  EXPECT_EQ(root.GetCount(), 1);
  root.Delete(0);
  EXPECT_EQ(root.GetCount(), 0);
}

TEST_F(MenusAndDialogs, HeadlessMessageDialogsGoThroughTheRobotsQueue) {
  Application.Title = "Kestra TWAIN";
  robot.QueueMessageBoxAnswer(IDNO);
  EXPECT_EQ(MessageDlg("Overwrite?", mtConfirmation, {mbYes, mbNo}), mrNo);
  ShowMessage("Error allocating memory!");
  ASSERT_EQ(robot.MessageBoxes().size(), 2u);
  EXPECT_EQ(robot.MessageBoxes()[0].Text, "Overwrite?");
  EXPECT_EQ(robot.MessageBoxes()[0].Caption, "Confirm");
  EXPECT_EQ(robot.MessageBoxes()[0].Flags, MB_YESNO | MB_ICONQUESTION);
  EXPECT_EQ(robot.MessageBoxes()[1].Caption, "Kestra TWAIN");
  EXPECT_EQ(robot.MessageBoxes()[1].Flags, MB_OK);
  Application.Title.clear();
}

TEST_F(MenusAndDialogs, MessageDialogFormHasItsButtonsAndAnswersTheOneClicked) {
  std::unique_ptr<TForm> dialog(
      CreateMessageDialog("Line one\r\nLine two", mtWarning, {mbYes, mbNo, mbCancel}));
  EXPECT_EQ(dialog->GetCaption(), "Warning");
  std::vector<TButton*> buttons;
  std::vector<std::string> labels;
  for (int i = 0; i < dialog->GetControlCount(); ++i) {
    if (auto* b = dynamic_cast<TButton*>(dialog->GetControl(i))) buttons.push_back(b);
    if (auto* l = dynamic_cast<TLabel*>(dialog->GetControl(i))) labels.push_back(l->GetCaption());
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"Line one", "Line two"}));
  ASSERT_EQ(buttons.size(), 3u);
  EXPECT_EQ(buttons[0]->GetCaption(), "Yes");
  EXPECT_EQ(buttons[0]->ModalResult, mrYes);
  EXPECT_TRUE(buttons[0]->GetDefault());
  EXPECT_EQ(buttons[2]->GetCaption(), "Cancel");
  EXPECT_TRUE(buttons[2]->GetCancel());
  for (TButton* b : buttons) EXPECT_LE(b->GetLeft() + b->GetWidth(), dialog->GetClientWidth());

  // The message box form: Escape presses the cancel button (No, without a Cancel button).
  robot.QueueModal([this](TForm&) { robot.Key(VK_ESCAPE, 0, "\x1b"); });
  EXPECT_EQ(MessageBoxForm("Keep?", "Kestra", MB_YESNO | MB_ICONQUESTION), IDNO);
  robot.QueueModal([this](TForm&) { robot.Key(VK_RETURN, 0, "\r"); });
  EXPECT_EQ(MessageBoxForm("Done", "Kestra", MB_OK), IDOK);
}

// A long message with a long path wraps: the form stays within two thirds of the screen's width and grows in
// height, with the whole text in its lines.
// A message box over a form that stays on top stays on top too, else the user would not see it.
TEST_F(MenusAndDialogs, MessageDialogStaysInFrontOfAFormThatStaysOnTop) {
  for (const TFormStyle style : {fsNormal, fsStayOnTop}) {
    form->SetFormStyle(style);
    ASSERT_EQ(Screen.GetActiveForm(), form.get());
    std::unique_ptr<TForm> dialog(CreateMessageDialog("Not valid.", mtError, {mbOK}));
    EXPECT_EQ(dialog->GetFormStyle(), style);
  }
}

TEST_F(MenusAndDialogs, ALongMessageWrapsToTwoThirdsOfTheScreen) {
  std::string text = "The image could not be handed over: Cannot write file \"";
  for (int i = 0; i < 12; ++i) text += "/a-rather-long-folder-name";
  text += "/scan.bmp\": No space left on device. Free some space and press Save / Close again.";
  ASSERT_GT(text.size(), 300u);
  std::unique_ptr<TForm> dialog(CreateMessageDialog(text, mtError, {mbOK}));
  EXPECT_LE(dialog->GetWidth(), Screen.GetWidth() * 2 / 3 + 16);
  std::string joined;
  int lines = 0;
  for (int i = 0; i < dialog->GetControlCount(); ++i)
    if (auto* l = dynamic_cast<TLabel*>(dialog->GetControl(i))) {
      ++lines;
      joined += l->GetCaption();
      EXPECT_LE(l->GetLeft() + l->GetWidth(), dialog->GetClientWidth());
    }
  EXPECT_GE(lines, 3);
  std::string unspaced;
  for (char c : text)
    if (c != ' ') unspaced += c;
  joined.erase(std::remove(joined.begin(), joined.end(), ' '), joined.end());
  EXPECT_EQ(joined, unspaced);
}

TEST_F(MenusAndDialogs, MessageBoxFormsServeTheApplicationsMessageBoxOnceInstalled) {
  UseMessageBoxForms();
  robot.QueueModalResult(mrRetry);
  EXPECT_EQ(Application.MessageBox("Again?", "Kestra", MB_RETRYCANCEL), IDRETRY);
  Application.MessageBoxHandler = nullptr;
}

TEST_F(MenusAndDialogs, BusyIndicatorTurnsOnlyWhenStartedAndTheClockMoves) {
  auto* busy = new TBusyIndicator(form.get());
  busy->SetParent(form.get());
  busy->SetBounds(10, 10, 50, 50);
  busy->SetInterval(100);
  robot.ProcessMessages();
  clock.Advance(500);
  robot.ProcessMessages();
  EXPECT_EQ(busy->GetFrame(), 0);
  busy->Start();
  EXPECT_TRUE(busy->IsRunning());
  robot.ProcessMessages();
  EXPECT_EQ(busy->GetFrame(), 0);
  clock.Advance(100);
  robot.ProcessMessages();
  EXPECT_EQ(busy->GetFrame(), 1);
  for (int i = 0; i < 12; ++i) {
    clock.Advance(100);
    robot.ProcessMessages();
  }
  EXPECT_EQ(busy->GetFrame(), 1);  // once round
  busy->Stop();
  clock.Advance(1000);
  robot.ProcessMessages();
  EXPECT_EQ(busy->GetFrame(), 1);
  robot.Surface(*busy);
}

}  // namespace

// A form in a real X11 window, driven from outside the process with xdotool as a person would: a click on
// a button and text typed into an edit reach the handlers through the one dispatch, and the window's pixels,
// read back from the server, are the form's surface.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Clock.h"
#include "DCM32.h"
#include "Forms.h"
#include "InputPeer.h"
#include "RunProgram.h"
#include "StdCtrls.h"
#include "X11Backend.h"
#include "X11Loop.h"
#include "XvfbServer.h"

namespace {

using kestra::testing::LoopUntil;
using kestra::testing::LoopUntilShown;
using kestra::testing::TBackToHeadless;
using kestra::testing::TWindowShot;
using kestra::testing::TXvfbServer;

TEST(X11Form, ButtonAndEditDrivenWithXdotool) {
  KESTRA_ON_REAL_X11(server, restore);

  int clicks = 0;
  std::vector<std::string> changes;
  {
    auto form = std::make_unique<TForm>(nullptr);
    form->SetCaption("Kestra X11 form \xC3\xA4");
    form->SetBounds(40, 60, 320, 200);
    auto* button = new TButton(form.get());
    button->SetCaption("Press");
    button->SetBounds(20, 20, 100, 30);
    button->SetParent(form.get());
    button->OnClick = [&](TObject*) { ++clicks; };
    auto* edit = new TEdit(form.get());
    edit->SetBounds(20, 80, 200, 26);
    edit->SetParent(form.get());
    edit->OnChange = [&](TObject*) { changes.push_back(edit->GetText()); };
    form->Show();
    const std::string id = std::to_string(form->GetHandle());
    ASSERT_NE(form->GetHandle(), 0u);
    TX11Backend& backend = static_cast<TX11Backend&>(Application.Backend());
    ASSERT_TRUE(LoopUntilShown(*form));  // mapped, exposed and painted

    ASSERT_EQ(TXvfbServer::Xdotool({"mousemove", "--sync", "--window", id, "70", "35"}), 0);
    ASSERT_EQ(TXvfbServer::Xdotool({"click", "1"}), 0);
    EXPECT_TRUE(LoopUntil([&] { return clicks == 1; }));

    ASSERT_EQ(TXvfbServer::Xdotool({"mousemove", "--sync", "--window", id, "100", "92"}), 0);
    ASSERT_EQ(TXvfbServer::Xdotool({"click", "1"}), 0);
    EXPECT_TRUE(LoopUntil([&] { return edit->Focused(); }));
    ASSERT_EQ(TXvfbServer::Xdotool({"windowfocus", "--sync", id}), 0);
    ASSERT_EQ(TXvfbServer::Xdotool({"type", "--delay", "20", "Hi 42"}), 0);
    EXPECT_TRUE(LoopUntil([&] { return edit->GetText() == "Hi 42"; }));
    EXPECT_EQ(edit->GetText(), "Hi 42");
    EXPECT_EQ(changes.size(), 5u);
    EXPECT_EQ(clicks, 1);

    // What the server shows is what the form painted.
    ASSERT_TRUE(LoopUntilShown(*form));
    const TVemBitmap32* surface = form->WindowSurface();
    ASSERT_NE(surface, nullptr);
    // Where the server takes shared memory, the surface lives in it.
    if (backend.Display().HasShm()) {
      EXPECT_NE(surface->GetPixelStore(), nullptr);
    }
    int w = 0, h = 0;
    const std::vector<uint32_t> shown = backend.Display().Capture(form->GetHandle(), w, h);
    ASSERT_EQ(w, surface->GetWidth());
    ASSERT_EQ(h, surface->GetHeight());
    size_t wrong = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if ((shown[size_t(y) * size_t(w) + size_t(x)] & 0xFFFFFF) != (surface->GetPixelS(x, y) & 0xFFFFFF))
          ++wrong;
    EXPECT_EQ(wrong, 0u);
    // The form is not blank: the button's caption and the typed text are in it.
    size_t colours = 0;
    for (size_t i = 1; i < shown.size(); ++i) colours += shown[i] != shown[i - 1];
    EXPECT_GT(colours, 100u);
  }
  Application.ProcessMessages();
}

// What a person does with edit fields and drop lists, through the real server: select all and type over,
// double-click a word and type over it, drag over text and copy it, Shift+Home; type into an editable combo
// box with and without its list open; and, with the window moved down near the screen's bottom, a drop list
// that opens above its box, whole on the screen, scrolled with its bar.
TEST(X11Form, EditSelectionAndDropListsDrivenWithXdotool) {
  KESTRA_ON_REAL_X11(server, restore);
  {
    auto form = std::make_unique<TForm>(nullptr);
    form->SetCaption("Kestra X11 fields");
    form->SetBounds(40, 60, 420, 200);
    auto* edit = new TEdit(form.get());
    edit->SetBounds(20, 20, 200, 26);
    edit->SetParent(form.get());
    edit->SetText("192.168.10.100");
    auto* text = new TComboBox(form.get());
    text->SetBounds(240, 20, 150, 22);
    text->SetParent(form.get());
    text->GetItems().Add("apex");
    auto* filters = new TComboBox(form.get());
    filters->SetBounds(20, 120, 150, 22);
    filters->SetParent(form.get());
    filters->SetStyle(csDropDownList);
    filters->DropDownCount = 16;
    const std::string widest = "Filter 07 ______________________________ [F07]";
    for (int i = 0; i < 33; ++i)
      filters->GetItems().Add(i == 7 ? widest : "Filter " + std::to_string(i) + " [F]");
    form->Show();
    const std::string id = std::to_string(form->GetHandle());
    ASSERT_TRUE(LoopUntilShown(*form));  // mapped, exposed and painted
    const auto click = [&](const std::string& Window, int X, int Y, int Count = 1) {
      ASSERT_EQ(TXvfbServer::Xdotool(
                    {"mousemove", "--sync", "--window", Window, std::to_string(X), std::to_string(Y)}),
                0);
      ASSERT_EQ(TXvfbServer::Xdotool({"click", "--repeat", std::to_string(Count), "--delay", "40", "1"}), 0);
    };
    TCanvas& canvas = edit->GetCanvas();
    canvas.SetFont(edit->GetFont());
    const auto at = [&](const std::string& Before) { return 20 + 3 + canvas.TextWidth(Before); };

    // Select all, type over.
    click(id, 100, 33);
    ASSERT_TRUE(LoopUntil([&] { return edit->Focused(); }));
    ASSERT_EQ(TXvfbServer::Xdotool({"windowfocus", "--sync", id}), 0);
    ASSERT_EQ(TXvfbServer::Xdotool({"key", "ctrl+a"}), 0);
    ASSERT_EQ(TXvfbServer::Xdotool({"type", "--delay", "20", "10.9.9.9 old"}), 0);
    EXPECT_TRUE(LoopUntil([&] { return edit->GetText() == "10.9.9.9 old"; })) << edit->GetText();
    // A double click on a word, typed over.
    click(id, (at("10.9.9.9 ") + at("10.9.9.9 old")) / 2, 33, 2);
    ASSERT_TRUE(LoopUntil([&] { return edit->GetSelText() == "old"; })) << edit->GetSelText();
    ASSERT_EQ(TXvfbServer::Xdotool({"type", "--delay", "20", "new"}), 0);
    EXPECT_TRUE(LoopUntil([&] { return edit->GetText() == "10.9.9.9 new"; })) << edit->GetText();
    // A drag over the first four characters, copied and pasted at the end.
    ASSERT_EQ(TXvfbServer::Xdotool({"mousemove", "--sync", "--window", id, std::to_string(at("")), "33"}), 0);
    ASSERT_EQ(TXvfbServer::Xdotool({"mousedown", "1"}), 0);
    ASSERT_EQ(TXvfbServer::Xdotool({"mousemove", "--sync", "--window", id, std::to_string(at("10.9")), "33"}),
              0);
    ASSERT_EQ(TXvfbServer::Xdotool({"mouseup", "1"}), 0);
    ASSERT_TRUE(LoopUntil([&] { return edit->GetSelText() == "10.9"; })) << edit->GetSelText();
    ASSERT_EQ(TXvfbServer::Xdotool({"key", "ctrl+c", "End", "ctrl+v"}), 0);
    EXPECT_TRUE(LoopUntil([&] { return edit->GetText() == "10.9.9.9 new10.9"; })) << edit->GetText();
    ASSERT_EQ(TXvfbServer::Xdotool({"key", "shift+Home", "Delete"}), 0);
    EXPECT_TRUE(LoopUntil([&] { return edit->GetText().empty(); })) << edit->GetText();

    // The editable combo box: a press on its text places the caret, the arrow opens the list, and what is
    // typed while it is open goes to the text.
    click(id, 260, 31);
    ASSERT_TRUE(LoopUntil([&] { return text->Focused(); }));
    EXPECT_FALSE(text->GetDroppedDown());
    ASSERT_EQ(TXvfbServer::Xdotool({"type", "--delay", "20", "ab"}), 0);
    EXPECT_TRUE(LoopUntil([&] { return text->GetText() == "ab"; })) << text->GetText();
    click(id, 240 + 150 - 8, 31);
    ASSERT_TRUE(LoopUntil([&] { return text->GetDroppedDown(); }));
    ASSERT_EQ(TXvfbServer::Xdotool({"type", "--delay", "20", "c"}), 0);
    EXPECT_TRUE(LoopUntil([&] { return text->GetText() == "abc"; })) << text->GetText();
    EXPECT_TRUE(text->GetDroppedDown());
    ASSERT_EQ(TXvfbServer::Xdotool({"key", "Escape"}), 0);
    EXPECT_TRUE(LoopUntil([&] { return !text->GetDroppedDown(); }));
    EXPECT_EQ(text->GetText(), "abc");

    // The window dragged down near the bottom of the screen: the list opens above the box, whole.
    const int top = Screen.GetHeight() - 260;
    ASSERT_EQ(TXvfbServer::Xdotool({"windowmove", "--sync", id, "40", std::to_string(top)}), 0);
    ASSERT_TRUE(LoopUntil([&] { return form->GetTop() == top; })) << form->GetTop();
    click(id, 60, 131);
    ASSERT_TRUE(LoopUntil([&] { return filters->GetDroppedDown(); }));
    TWinControl* list = filters->GetListWindow();
    ASSERT_NE(list, nullptr);
    const TPoint box = filters->ClientToScreen(TPoint{0, 0});
    EXPECT_EQ(list->GetTop() + list->GetHeight(), box.Y);
    EXPECT_GE(list->GetTop(), 0);
    EXPECT_EQ((list->GetHeight() - 2) / filters->ListRowHeight(), 16);
    canvas.SetFont(filters->GetFont());
    EXPECT_GE(list->GetWidth(), canvas.TextWidth(widest) + HorzScrollBarHeight());
    // Where the server shows it.
    std::string geometry;
    testprocess::RunProgram({"xdotool", "getwindowgeometry", std::to_string(list->GetHandle())}, &geometry);
    EXPECT_NE(
        geometry.find("Position: " + std::to_string(list->GetLeft()) + "," + std::to_string(list->GetTop())),
        std::string::npos)
        << geometry;
    // The bar's lower arrow moves the rows by one; the first row shown is then the second entry.
    TScrollBar* bar = nullptr;
    for (int i = 0; i < list->GetControlCount() && bar == nullptr; ++i)
      bar = dynamic_cast<TScrollBar*>(list->GetControl(i));
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->GetPosition(), 0);
    const std::string listId = std::to_string(list->GetHandle());
    click(listId, list->GetWidth() - HorzScrollBarHeight() / 2 - 1, list->GetHeight() - 5);
    ASSERT_TRUE(LoopUntil([&] { return bar->GetPosition() == 1; })) << bar->GetPosition();
    ASSERT_TRUE(filters->GetDroppedDown());
    click(listId, 20, 1 + filters->ListRowHeight() / 2);
    EXPECT_TRUE(LoopUntil([&] { return !filters->GetDroppedDown(); }));
    EXPECT_EQ(filters->GetItemIndex(), 1);
  }
  Application.ProcessMessages();
}

// A host name longer than its field, edited through the real server: the field shows the caret at the end
// and each character typed there; a drag from the field's start held beyond its right edge scrolls until the
// whole name is selected, and a typed "Z" replaces it.
TEST(X11Form, LongTextScrollsInItsEditFieldDrivenWithXdotool) {
  KESTRA_ON_REAL_X11(server, restore);
  {
    auto form = std::make_unique<TForm>(nullptr);
    form->SetCaption("Kestra X11 long field");
    form->SetBounds(40, 60, 420, 120);
    auto* edit = new TEdit(form.get());
    constexpr int kLeft = 20, kTop = 20, kWidth = 200, kHeight = 24;
    edit->SetBounds(kLeft, kTop, kWidth, kHeight);
    edit->SetParent(form.get());
    const std::string host = "xray-unit-7.imaging.north-wing.dental-clinic.example-hospital";
    ASSERT_EQ(host.size(), 61u);
    edit->SetText(host);
    form->Show();
    const std::string id = std::to_string(form->GetHandle());
    ASSERT_TRUE(LoopUntilShown(*form));
    TCanvas& canvas = edit->GetCanvas();
    canvas.SetFont(edit->GetFont());
    ASSERT_GT(canvas.TextWidth(host), kWidth);
    const int line = canvas.TextHeight("Ag");
    // The caret's column in the field's text as the server shows it (black over a line's height), or -1.
    const auto caretShown = [&](const TWindowShot& Shot) {
      for (int x = kLeft + 3; x < kLeft + kWidth - 3; ++x) {
        int black = 0;
        for (int y = kTop; y < kTop + kHeight; ++y) black += Shot.At(x, y) == 0;
        if (black >= line) return x;
      }
      return -1;
    };
    const auto field = [&](const TWindowShot& Shot) {
      std::vector<uint32_t> pixels;
      for (int y = kTop; y < kTop + kHeight; ++y)
        for (int x = kLeft; x < kLeft + kWidth; ++x) pixels.push_back(Shot.At(x, y));
      return pixels;
    };

    ASSERT_EQ(TXvfbServer::Xdotool({"mousemove", "--sync", "--window", id, std::to_string(kLeft + 50), "32"}),
              0);
    ASSERT_EQ(TXvfbServer::Xdotool({"click", "1"}), 0);
    ASSERT_TRUE(LoopUntil([&] { return edit->Focused(); }));
    ASSERT_EQ(TXvfbServer::Xdotool({"windowfocus", "--sync", id}), 0);
    ASSERT_EQ(TXvfbServer::Xdotool({"key", "End"}), 0);
    ASSERT_TRUE(LoopUntil([&] { return edit->GetSelStart() == int(host.size()); }));
    TWindowShot before;
    ASSERT_TRUE(LoopUntilShown(*form, &before));
    EXPECT_GE(caretShown(before), 0);
    // Each character typed at the end shows.
    std::string typed = host;
    for (const char* c : {"a", "b", "c", "d", "e"}) {
      ASSERT_EQ(TXvfbServer::Xdotool({"type", c}), 0);
      typed += c;
      ASSERT_TRUE(LoopUntil([&] { return edit->GetText() == typed; })) << edit->GetText();
      TWindowShot after;
      ASSERT_TRUE(LoopUntilShown(*form, &after));
      EXPECT_NE(field(after), field(before)) << c;
      EXPECT_GE(caretShown(after), 0) << c;
      before = std::move(after);
    }

    // From the start (Home shows it) to 90 pixels past the right edge, held there until all is selected.
    ASSERT_EQ(TXvfbServer::Xdotool({"key", "Home"}), 0);
    ASSERT_TRUE(LoopUntil([&] { return edit->GetSelStart() == 0; }));
    ASSERT_TRUE(LoopUntilShown(*form));
    ASSERT_EQ(TXvfbServer::Xdotool({"mousemove", "--sync", "--window", id, std::to_string(kLeft + 3), "32"}),
              0);
    ASSERT_EQ(TXvfbServer::Xdotool({"mousedown", "1"}), 0);
    ASSERT_EQ(TXvfbServer::Xdotool(
                  {"mousemove", "--sync", "--window", id, std::to_string(kLeft + kWidth + 90), "32"}),
              0);
    EXPECT_TRUE(LoopUntil([&] { return edit->GetSelLength() == int(typed.size()); })) << edit->GetSelLength();
    ASSERT_EQ(TXvfbServer::Xdotool({"mouseup", "1"}), 0);
    ASSERT_EQ(TXvfbServer::Xdotool({"type", "Z"}), 0);
    EXPECT_TRUE(LoopUntil([&] { return edit->GetText() == "Z"; })) << edit->GetText();
  }
  Application.ProcessMessages();
}

// Two clicks on a control as the server reports them, sent to the form's window by another client with
// time stamps of the test's choosing: the program tells a double click by the stamps of the presses, however
// long it takes to get to them. A double click whose first press keeps the program busy for 700 ms stays one,
// two clicks made while the program was busy (handled back to back) stay two.
TEST(X11Form, DoubleClickIsToldByTheServersTimeStampsOfThePresses) {
  KESTRA_ON_REAL_X11(server, restore);
  auto peer = TXvfbServer::Retry([] { return std::make_unique<kestra::testing::TInputPeer>(); });

  struct Case {
    const char* name;
    std::uint32_t first;  // the server's time stamp of the first press
    std::uint32_t gap;    // to the second press's (modulo 2^32, as the server's clock wraps round)
    int handlingMs;       // how long the program is busy with the first press
    bool isDouble;
  };
  const Case cases[] = {
      {"800 ms apart, handled back to back", 100000, 800, 0, false},
      {"80 ms apart, handled 700 ms apart", 200000, 80, 700, true},
      {"80 ms apart across the wrap of the server's clock", 0xFFFFFFE0, 80, 0, true},
  };
  std::vector<std::string> log;
  int presses = 0;
  int handlingMs = 0;
  auto form = std::make_unique<TForm>(nullptr);
  form->SetCaption("Kestra X11 double click");
  form->SetBounds(40, 60, 240, 160);
  auto* target = new TCustomControl(form.get());
  target->SetBounds(20, 20, 100, 60);
  target->SetParent(form.get());
  target->OnMouseDown = [&](TObject*, TMouseButton, TShiftState Shift, int, int) {
    log.push_back((Shift & ssDouble) ? "down double" : "down");
    if (presses++ == 0) Sleep(handlingMs);
  };
  target->OnClick = [&](TObject*) { log.push_back("click"); };
  target->OnDblClick = [&](TObject*) { log.push_back("dblclick"); };
  form->Show();
  ASSERT_TRUE(LoopUntilShown(*form));

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    presses = 0;
    handlingMs = c.handlingMs;
    // Both clicks are on their way to the program before it handles the first.
    peer->Click(form->GetHandle(), 60, 50, c.first);
    peer->Click(form->GetHandle(), 60, 50, c.first + c.gap);
    EXPECT_TRUE(LoopUntil([&] { return presses == 2; }));
    EXPECT_EQ(log, c.isDouble ? (std::vector<std::string>{"down", "click", "dblclick", "down double"})
                              : (std::vector<std::string>{"down", "click", "down", "click"}));
  }
  form.reset();
  Application.ProcessMessages();
}

TEST(X11Form, EnvironmentChoosesTheBackendOnFirstUse) {
  static TXvfbServer server;
  KESTRA_NEED_X_SERVER(server);
  struct Restore {
    ~Restore() {
      unsetenv("KESTRA_UI");
      Application.SetBackend(nullptr);
    }
  } restore;
  struct Case {
    const char* Value;  // null: not set
    bool Headless;
  };
  for (const Case& c :
       {Case{"x11", false}, Case{"X11", false}, Case{"headless", true}, Case{nullptr, true}}) {
    if (c.Value != nullptr)
      setenv("KESTRA_UI", c.Value, 1);
    else
      unsetenv("KESTRA_UI");
    Application.SetBackend(nullptr);
    const bool headless = TXvfbServer::Retry([] { return Application.Backend().IsHeadless(); });
    EXPECT_EQ(headless, c.Headless) << (c.Value ? c.Value : "(not set)");
  }
}

}  // namespace

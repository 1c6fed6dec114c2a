// A form in a real X11 window, driven from outside the process with xdotool as a person would: a click on
// a button and text typed into an edit reach the handlers through the one dispatch, and the window's pixels,
// read back from the server, are the form's surface.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "DCM32.h"
#include "Forms.h"
#include "StdCtrls.h"
#include "X11Backend.h"
#include "X11Loop.h"
#include "XvfbServer.h"

namespace {

using kestra::testing::LoopUntil;
using kestra::testing::LoopUntilShown;
using kestra::testing::TBackToHeadless;
using kestra::testing::TXvfbServer;

int Xdotool(const std::vector<std::string>& Args) {
  std::vector<std::string> all = {"xdotool"};
  all.insert(all.end(), Args.begin(), Args.end());
  return TXvfbServer::Run(all);
}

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

    ASSERT_EQ(Xdotool({"mousemove", "--sync", "--window", id, "70", "35"}), 0);
    ASSERT_EQ(Xdotool({"click", "1"}), 0);
    EXPECT_TRUE(LoopUntil([&] { return clicks == 1; }));

    ASSERT_EQ(Xdotool({"mousemove", "--sync", "--window", id, "100", "92"}), 0);
    ASSERT_EQ(Xdotool({"click", "1"}), 0);
    EXPECT_TRUE(LoopUntil([&] { return edit->Focused(); }));
    ASSERT_EQ(Xdotool({"windowfocus", "--sync", id}), 0);
    ASSERT_EQ(Xdotool({"type", "--delay", "20", "Hi 42"}), 0);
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

// GoogleTest first: Xlib defines macros (None, Bool) that clash with its names.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xatom.h>
// clang-format on

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "EnvScope.h"
#include "TopLevelWindows.h"
#include "XvfbServer.h"

namespace {

// Only the exact value true turns a missing display into a failure.
bool UnderCI() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::strcmp(ci, "true") == 0;
}

// A display for the window tests: without one they are skipped, except under CI, where the test script
// provides one and its absence is a failure.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A server that resets when its last client leaves (the previous test's) refuses connections for a
    // moment.
    if (std::getenv("DISPLAY") != nullptr) {
      try {
        // The lambda throws when no connection opens, so Retry sees that attempt as failed; if
        // Retry lets the error through, the catch leaves dpy_ null for the check below.
        dpy_ = kestra::testing::TXvfbServer::Retry([] {
          Display* d = XOpenDisplay(nullptr);
          if (d == nullptr) throw std::runtime_error("no connection");
          return d;
        });
      } catch (const std::runtime_error&) {
      }
    }
    if (dpy_ == nullptr) {
      // FAIL returns from SetUp at once, so the skip below is reached only outside CI.
      if (UnderCI()) FAIL() << "no X display under CI";
      GTEST_SKIP() << "no X display";
    }
  }
  void TearDown() override {
    if (dpy_ != nullptr) XCloseDisplay(dpy_);
  }

  // Creates a 40 by 30 window under the root or under parent, then syncs so the server already has
  // it when TopLevelWindowExists looks.
  Window Make(Window parent = 0) {
    const Window w =
        XCreateSimpleWindow(dpy_, parent ? parent : DefaultRootWindow(dpy_), 0, 0, 40, 30, 0, 0, 0);
    XSync(dpy_, False);
    return w;
  }
  void SetWmName(Window w, const std::string& title) {
    XStoreName(dpy_, w, title.c_str());
    XSync(dpy_, False);
  }
  void SetNetWmName(Window w, const std::string& title) {
    // Stores the title as 8-bit UTF8_STRING data, replacing any earlier _NET_WM_NAME.
    XChangeProperty(dpy_, w, XInternAtom(dpy_, "_NET_WM_NAME", False),
                    XInternAtom(dpy_, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    XSync(dpy_, False);
  }
  void Destroy(Window w) {
    XDestroyWindow(dpy_, w);
    XSync(dpy_, False);
  }

  Display* dpy_ = nullptr;
};

}  // namespace

TEST_F(WindowTest, AWindowIsFoundByItsTitleInAnyCaseMappedOrNot) {
  // The pid in each title keeps apart the windows of test processes that share one display.
  const std::string title = "KESTRA_TWAIN_KB " + std::to_string(::getpid());
  EXPECT_FALSE(TopLevelWindowExists(title));
  const Window w = Make();  // never mapped
  SetWmName(w, title);
  EXPECT_TRUE(TopLevelWindowExists(title));
  EXPECT_TRUE(TopLevelWindowExists("kestra_twain_kb " + std::to_string(::getpid())));
  // Matching is on the whole title: a longer title, or one missing its first character, is no
  // match.
  EXPECT_FALSE(TopLevelWindowExists(title + "x"));
  EXPECT_FALSE(TopLevelWindowExists(title.substr(1)));
  XMapWindow(dpy_, w);
  XSync(dpy_, False);
  EXPECT_TRUE(TopLevelWindowExists(title));
  Destroy(w);
  EXPECT_FALSE(TopLevelWindowExists(title));
}

TEST_F(WindowTest, TheUtf8TitleComesBeforeTheOldName) {
  const std::string pid = std::to_string(::getpid());
  const Window w = Make();
  SetWmName(w, "old name " + pid);
  SetNetWmName(w, "**ZELCALIB***PRNV*** \xC3\x84 " + pid);
  EXPECT_TRUE(TopLevelWindowExists("**zelcalib***prnv*** \xC3\x84 " + pid));
  // Once _NET_WM_NAME is set, the WM_NAME title no longer matches; the case-insensitive match
  // folds the ASCII letters and compares the multi-byte character unchanged.
  EXPECT_FALSE(TopLevelWindowExists("old name " + pid));
  Destroy(w);
  EXPECT_FALSE(TopLevelWindowExists("**ZELCALIB***PRNV*** \xC3\x84 " + pid));
}

TEST_F(WindowTest, ALatin1OldNameIsReadAsText) {
  const std::string pid = std::to_string(::getpid());
  const Window w = Make();
  SetWmName(w, "Caf\xE9 " + pid);  // WM_NAME of type STRING is Latin-1
  // The single Latin-1 byte must be turned into its two-byte UTF-8 form before the titles are
  // compared.
  EXPECT_TRUE(TopLevelWindowExists("Caf\xC3\xA9 " + pid));
  Destroy(w);
}

TEST_F(WindowTest, AnUntitledFrameIsJudgedByItsChild) {
  const std::string title = ">>Kestra Win10 TWAIN<< " + std::to_string(::getpid());
  const Window frame = Make();
  const Window client = Make(frame);
  SetWmName(client, title);
  EXPECT_TRUE(TopLevelWindowExists(title));
  // Destroying the frame also destroys its child, so the title is gone.
  Destroy(frame);
  EXPECT_FALSE(TopLevelWindowExists(title));
}

TEST(Windows, WithoutADisplayNoWindowExists) {
  EnvScope env;
  env.Unset("DISPLAY");
  EXPECT_FALSE(TopLevelWindowExists(">>Kestra Win10 TWAIN<<"));
  // A display that cannot be reached answers false instead of raising.
  env.Set("DISPLAY", ":9999");  // no server there
  EXPECT_FALSE(TopLevelWindowExists(">>Kestra Win10 TWAIN<<"));
}

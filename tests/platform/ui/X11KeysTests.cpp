/*
 * Checks how the X11 layer turns what the server sends into the program's terms: keysyms into
 * virtual key codes, keysyms into UTF-8 text, and raw server events into the dispatch's TUiEvent.
 * Each table pairs an input with its expected output, and one loop checks every row, printing the
 * keysym in hex when a row fails. The event test reuses one TX11Event, resetting it before the key
 * and configure kinds, and ends with xeNone, which Translate must reject.
 */
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include "KeyCodes.h"
#include "X11Backend.h"
#include "X11Keys.h"

namespace {

using kestra::x11::KeySymToUtf8;
using kestra::x11::KeySymToVirtualKey;

// Lower and upper case letters share one virtual key, the capital letter; both Enter keys give
// VK_RETURN, and ISO_Left_Tab (Shift+Tab) gives VK_TAB. Keysyms with no virtual key, such as a
// dead key or a Unicode keysym, give 0.
TEST(X11Keys, VirtualKeyOfKeySymbols) {
  struct Case {
    unsigned long Sym;
    unsigned Vk;
  };
  const Case cases[] = {
      {XK_a, 'A'},
      {XK_A, 'A'},
      {XK_z, 'Z'},
      {XK_0, '0'},
      {XK_9, '9'},
      {XK_Return, VK_RETURN},
      {XK_KP_Enter, VK_RETURN},
      {XK_Tab, VK_TAB},
      {XK_ISO_Left_Tab, VK_TAB},
      {XK_Escape, VK_ESCAPE},
      {XK_BackSpace, VK_BACK},
      {XK_space, VK_SPACE},
      {XK_Left, VK_LEFT},
      {XK_Up, VK_UP},
      {XK_Right, VK_RIGHT},
      {XK_Down, VK_DOWN},
      {XK_Prior, VK_PRIOR},
      {XK_Next, VK_NEXT},
      {XK_Home, VK_HOME},
      {XK_End, VK_END},
      {XK_Insert, VK_INSERT},
      {XK_Delete, VK_DELETE},
      {XK_Shift_L, VK_SHIFT},
      {XK_Control_R, VK_CONTROL},
      {XK_Alt_L, VK_MENU},
      {XK_F1, VK_F1},
      {XK_F24, VK_F24},
      {XK_KP_0, VK_NUMPAD0},
      {XK_KP_9, VK_NUMPAD9},
      {XK_KP_Add, VK_ADD},
      {XK_KP_Subtract, VK_SUBTRACT},
      {XK_comma, VK_OEM_COMMA},
      {XK_minus, VK_OEM_MINUS},
      {XK_period, VK_OEM_PERIOD},
      {XK_dead_acute, 0},
      {0x01000416, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(KeySymToVirtualKey(c.Sym), c.Vk) << std::hex << c.Sym;
}

// A Unicode keysym (0x01000000 plus a code point) gives that code point's UTF-8, up to four bytes,
// but a surrogate gives empty text. Control keys give their control character, keypad digits and
// operators give their character, and cursor, function and modifier keys and KP_Separator give
// empty text.
TEST(X11Keys, TextOfKeySymbols) {
  struct Case {
    unsigned long Sym;
    const char* Text;
  };
  const Case cases[] = {
      {XK_a, "a"},
      {XK_A, "A"},
      {XK_exclam, "!"},
      {XK_adiaeresis, "\xC3\xA4"},       // a umlaut, Latin-1
      {0x01000416, "\xD0\x96"},          // Cyrillic Zhe as a Unicode symbol
      {0x0101F600, "\xF0\x9F\x98\x80"},  // beyond the basic plane
      {0x0100D800, ""},                  // a surrogate is no character
      {XK_Return, "\r"},
      {XK_Tab, "\t"},
      {XK_BackSpace, "\b"},
      {XK_Escape, "\x1B"},
      {XK_KP_5, "5"},
      {XK_KP_Multiply, "*"},
      {XK_KP_Divide, "/"},
      {XK_KP_Separator, ""},
      {XK_Left, ""},
      {XK_F5, ""},
      {XK_Shift_L, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(KeySymToUtf8(c.Sym), c.Text) << std::hex << c.Sym;
}

}  // namespace

namespace {

using kestra::x11::TX11Event;

TEST(X11Backend, ServerEventsBecomeDispatchEvents) {
  TX11Event in;
  in.Window = 42;
  in.Kind = TX11Event::xeButtonPress;
  in.Button = 2;
  in.X = 5;
  in.Y = 6;
  // Five mask bits set at once must each come through as its own modifier, Button1 as Left and
  // Button3 as Right.
  in.State = kestra::x11::kX11ShiftMask | kestra::x11::kX11ControlMask | kestra::x11::kX11AltMask |
             kestra::x11::kX11Button1Mask | kestra::x11::kX11Button3Mask;
  TUiEvent out;
  ASSERT_TRUE(TX11Backend::Translate(in, out));
  EXPECT_EQ(out.Window, 42u);
  EXPECT_EQ(out.Kind, TUiEventKind::ButtonPress);
  EXPECT_EQ(out.Button, TUiButton::Middle);
  EXPECT_EQ(out.X, 5);
  EXPECT_EQ(out.Y, 6);
  EXPECT_EQ(out.Modifiers,
            UiModifier::Shift | UiModifier::Ctrl | UiModifier::Alt | UiModifier::Left | UiModifier::Right);

  const std::pair<int, TUiButton> buttons[] = {
      {1, TUiButton::Left}, {2, TUiButton::Middle}, {3, TUiButton::Right}};
  // Only Kind and Button change here, so each release keeps the press's window, position and
  // modifiers.
  for (auto [x, ui] : buttons) {
    in.Button = x;
    in.Kind = TX11Event::xeButtonRelease;
    ASSERT_TRUE(TX11Backend::Translate(in, out));
    EXPECT_EQ(out.Kind, TUiEventKind::ButtonRelease);
    EXPECT_EQ(out.Button, ui) << x;
  }

  in = TX11Event{};
  // The reset clears the press's fields, so the key event is checked with only VirtualKey and Text
  // set, both passed through as they are.
  in.Kind = TX11Event::xeKeyDown;
  in.VirtualKey = 'Q';
  in.Text = "q";
  ASSERT_TRUE(TX11Backend::Translate(in, out));
  EXPECT_EQ(out.Kind, TUiEventKind::KeyDown);
  EXPECT_EQ(out.Key, 'Q');
  EXPECT_EQ(out.Text, "q");

  in = TX11Event{};
  in.Kind = TX11Event::xeConfigure;
  // The rectangle is left, top, right and bottom; X, Y, Width and Height must rebuild it, so 10,
  // 20, 110, 70 gives a width of 100 and a height of 50.
  in.Area = TRect{10, 20, 110, 70};
  ASSERT_TRUE(TX11Backend::Translate(in, out));
  EXPECT_EQ(out.Kind, TUiEventKind::Configure);
  EXPECT_EQ((TRect{out.X, out.Y, out.X + out.Width, out.Y + out.Height}), in.Area);

  in.Kind = TX11Event::xeWheel;
  // The delta passes through with its sign.
  in.WheelDelta = -120;
  ASSERT_TRUE(TX11Backend::Translate(in, out));
  EXPECT_EQ(out.Kind, TUiEventKind::Wheel);
  EXPECT_EQ(out.WheelDelta, -120);

  // An event of no kind yields no dispatch event, so Translate returns false.
  in.Kind = TX11Event::xeNone;
  EXPECT_FALSE(TX11Backend::Translate(in, out));
}

}  // namespace

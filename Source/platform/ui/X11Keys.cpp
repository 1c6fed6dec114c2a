/*
 * Translates X key symbols into virtual-key codes and into the UTF-8 text a key types.
 * KeySymToVirtualKey maps the letter, digit, keypad-digit and function-key ranges by offset, then
 * searches kKeys, and returns 0 when nothing matches. KeySymToUtf8 handles control keys first,
 * then Latin-1, keypad and Unicode symbols, and returns an empty string for any other symbol.
 */
#include "X11Keys.h"

#include <X11/keysym.h>

#include "Utf8.h"

namespace kestra::x11 {

namespace {

// One table row; several symbols may share a code, as both Shift keys give 0x10.
struct KeyPair {
  unsigned long Sym;
  unsigned Vk;
};

// Keys without a letter or digit of their own; letters, digits, keypad digits and function keys are ranges.
constexpr KeyPair kKeys[] = {
    {XK_BackSpace, 0x08},    {XK_Tab, 0x09},          {XK_ISO_Left_Tab, 0x09}, {XK_Clear, 0x0C},
    {XK_Return, 0x0D},       {XK_KP_Enter, 0x0D},     {XK_Shift_L, 0x10},      {XK_Shift_R, 0x10},
    {XK_Control_L, 0x11},    {XK_Control_R, 0x11},    {XK_Alt_L, 0x12},        {XK_Alt_R, 0x12},
    {XK_Meta_L, 0x12},       {XK_Meta_R, 0x12},       {XK_Pause, 0x13},        {XK_Caps_Lock, 0x14},
    {XK_Escape, 0x1B},       {XK_space, 0x20},        {XK_KP_Space, 0x20},     {XK_Prior, 0x21},
    {XK_KP_Prior, 0x21},     {XK_Next, 0x22},         {XK_KP_Next, 0x22},      {XK_End, 0x23},
    {XK_KP_End, 0x23},       {XK_Home, 0x24},         {XK_KP_Home, 0x24},      {XK_Left, 0x25},
    {XK_KP_Left, 0x25},      {XK_Up, 0x26},           {XK_KP_Up, 0x26},        {XK_Right, 0x27},
    {XK_KP_Right, 0x27},     {XK_Down, 0x28},         {XK_KP_Down, 0x28},      {XK_Select, 0x29},
    {XK_Print, 0x2C},        {XK_Execute, 0x2B},      {XK_Insert, 0x2D},       {XK_KP_Insert, 0x2D},
    {XK_Delete, 0x2E},       {XK_KP_Delete, 0x2E},    {XK_KP_Begin, 0x0C},     {XK_Help, 0x2F},
    {XK_Super_L, 0x5B},      {XK_Super_R, 0x5C},      {XK_Menu, 0x5D},         {XK_KP_Multiply, 0x6A},
    {XK_KP_Add, 0x6B},       {XK_KP_Separator, 0x6C}, {XK_KP_Subtract, 0x6D},  {XK_KP_Decimal, 0x6E},
    {XK_KP_Divide, 0x6F},    {XK_Num_Lock, 0x90},     {XK_Scroll_Lock, 0x91},  {XK_semicolon, 0xBA},
    {XK_equal, 0xBB},        {XK_comma, 0xBC},        {XK_minus, 0xBD},        {XK_period, 0xBE},
    {XK_slash, 0xBF},        {XK_grave, 0xC0},        {XK_bracketleft, 0xDB},  {XK_backslash, 0xDC},
    {XK_bracketright, 0xDD}, {XK_apostrophe, 0xDE},
};

}  // namespace

unsigned KeySymToVirtualKey(unsigned long KeySym) {
  // Lower- and upper-case letters give the same upper-case code: XK_b gives 1 + 'A' = 'B'.
  if (KeySym >= XK_a && KeySym <= XK_z) return unsigned(KeySym - XK_a) + 'A';
  if (KeySym >= XK_A && KeySym <= XK_Z) return unsigned(KeySym - XK_A) + 'A';
  if (KeySym >= XK_0 && KeySym <= XK_9) return unsigned(KeySym - XK_0) + '0';
  // Keypad digits start at 0x60: XK_KP_5 gives 5 + 0x60 = 0x65.
  if (KeySym >= XK_KP_0 && KeySym <= XK_KP_9) return unsigned(KeySym - XK_KP_0) + 0x60;
  // F-keys start at 0x70: XK_F12 gives 11 + 0x70 = 0x7B.
  if (KeySym >= XK_F1 && KeySym <= XK_F24) return unsigned(KeySym - XK_F1) + 0x70;
  // KP_F1 to KP_F4 share the codes of F1 to F4.
  if (KeySym >= XK_KP_F1 && KeySym <= XK_KP_F4) return unsigned(KeySym - XK_KP_F1) + 0x70;
  // A linear search where the first matching row wins.
  for (const KeyPair& k : kKeys)
    if (k.Sym == KeySym) return k.Vk;
  return 0;
}

std::string KeySymToUtf8(unsigned long KeySym) {
  switch (KeySym) {
    case XK_Return:
    case XK_KP_Enter:
      return "\r";
    case XK_Tab:
    case XK_ISO_Left_Tab:
      return "\t";
    case XK_BackSpace:
      return "\b";
    case XK_Escape:
      return "\x1B";
    case XK_KP_Space:
      return " ";
    default:
      break;
  }
  std::string text;
  // Key symbols in these ranges equal their Latin-1 code point, so XK_eacute (0xE9) gives U+00E9.
  if ((KeySym >= 0x20 && KeySym <= 0x7E) || (KeySym >= 0xA0 && KeySym <= 0xFF)) {
    Utf8Append(text, char32_t(KeySym));
  } else if (KeySym >= XK_KP_0 && KeySym <= XK_KP_9) {
    Utf8Append(text, char32_t('0' + (KeySym - XK_KP_0)));
  } else if (KeySym >= XK_KP_Multiply && KeySym <= XK_KP_Divide && KeySym != XK_KP_Separator) {
    Utf8Append(text, char32_t(KeySym - XK_KP_Multiply + '*'));  // * + , - . / in key-symbol order
  } else if (KeySym >= 0x01000100 && KeySym <= 0x0110FFFF) {
    // XK_KP_Separator aside, a Unicode symbol is 0x01000000 plus the code point: 0x010020AC gives
    // U+20AC.
    unsigned long cp = KeySym - 0x01000000;
    // Surrogate code points are dropped, so the string stays empty.
    if (cp < 0xD800 || cp > 0xDFFF) Utf8Append(text, char32_t(cp));
  }
  return text;
}

}  // namespace kestra::x11

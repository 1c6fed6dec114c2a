#pragma once

// Key symbols of the X server translated to the Windows virtual-key codes and the characters that the
// window layer hands to controls. No Xlib header is needed here: a key symbol is the server's 29-bit number.

#include <string>

namespace kestra::x11 {

// The virtual-key code of a key symbol taken without modifiers (column 0 of the key map: 'a' for the A key
// whether or not Shift is down); 0 for a symbol that has no virtual key.
unsigned KeySymToVirtualKey(unsigned long KeySym);

// The UTF-8 text that a key symbol types: Latin-1 symbols and the server's Unicode symbols (0x01000000 + code
// point) give their character, Return, Tab, BackSpace and Escape give CR, TAB, BS and ESC as the platform
// does; every other symbol (function keys, cursor keys, modifiers) gives "".
std::string KeySymToUtf8(unsigned long KeySym);

}  // namespace kestra::x11

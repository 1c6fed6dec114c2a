/*
 * Names the Windows virtual-key numbers that key events carry, so the dispatch and the controls
 * compare a key against a constant and not a bare number; only the codes listed here have names.
 */
#pragma once

#include <cstdint>

// Windows virtual-key codes: the key numbers that key events carry. Letters and digits are their upper-case
// ASCII codes ('A' = 65, '0' = 48).
inline constexpr std::uint16_t VK_BACK = 8;
inline constexpr std::uint16_t VK_TAB = 9;
inline constexpr std::uint16_t VK_RETURN = 13;
inline constexpr std::uint16_t VK_SHIFT = 16;
inline constexpr std::uint16_t VK_CONTROL = 17;
inline constexpr std::uint16_t VK_MENU = 18;  // Alt
inline constexpr std::uint16_t VK_PAUSE = 19;
inline constexpr std::uint16_t VK_CAPITAL = 20;
inline constexpr std::uint16_t VK_ESCAPE = 27;
inline constexpr std::uint16_t VK_SPACE = 32;
inline constexpr std::uint16_t VK_PRIOR = 33;  // Page Up
inline constexpr std::uint16_t VK_NEXT = 34;   // Page Down
inline constexpr std::uint16_t VK_END = 35;
inline constexpr std::uint16_t VK_HOME = 36;
inline constexpr std::uint16_t VK_LEFT = 37;
inline constexpr std::uint16_t VK_UP = 38;
inline constexpr std::uint16_t VK_RIGHT = 39;
inline constexpr std::uint16_t VK_DOWN = 40;
inline constexpr std::uint16_t VK_SELECT = 41;
inline constexpr std::uint16_t VK_PRINT = 42;
inline constexpr std::uint16_t VK_EXECUTE = 43;
inline constexpr std::uint16_t VK_SNAPSHOT = 44;
inline constexpr std::uint16_t VK_INSERT = 45;
inline constexpr std::uint16_t VK_DELETE = 46;
inline constexpr std::uint16_t VK_NUMPAD0 = 96;
// Only the ends of the keypad digit range are named; the keys between follow in order, so keypad 5
// is VK_NUMPAD0 + 5 = 101.
inline constexpr std::uint16_t VK_NUMPAD9 = 105;
inline constexpr std::uint16_t VK_MULTIPLY = 106;
inline constexpr std::uint16_t VK_ADD = 107;
inline constexpr std::uint16_t VK_SEPARATOR = 108;
inline constexpr std::uint16_t VK_SUBTRACT = 109;
inline constexpr std::uint16_t VK_DECIMAL = 110;
inline constexpr std::uint16_t VK_DIVIDE = 111;
inline constexpr std::uint16_t VK_F1 = 112;
// The function keys run on from VK_F1 in the same way: F12 is VK_F1 + 11 = 123, and F24 is VK_F1 +
// 23 = 135.
inline constexpr std::uint16_t VK_F24 = 135;
inline constexpr std::uint16_t VK_OEM_COMMA = 188;
inline constexpr std::uint16_t VK_OEM_MINUS = 189;
inline constexpr std::uint16_t VK_OEM_PERIOD = 190;

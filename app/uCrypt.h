#pragma once

#include <string>
#include <string_view>

// The cipher of the hand-off file name that the TWAIN data source stores in the settings ("CheckValue").
//
// Mode "E" turns Text into two lower-case hexadecimal digits per byte: a random starting byte, then one byte
// per character. Mode "D" turns such digits (either letter case) back into the text. Any other mode answers
// an empty text. The text is UTF-8 here and code page 1252 in the enciphered form, so a text that code page
// 1252 cannot hold enciphers to an empty text. Nothing raises: where the work cannot go on (an empty Text or
// a bad first pair in mode "D", an empty Key), the answer is what was made up to there.
//
// The starting byte of mode "E" comes from a generator of its own, never from the process's rand().
std::string HexCipher(std::string_view Mode, std::string_view Text, std::string_view Key);

// The data source's side of the hand-off name cipher: what it stores as "CheckValue" for the front end.
// A second, separate implementation, so that a fault in the front end's cipher shows in the whole-program
// tests instead of cancelling out.
//
// The enciphered form is two lower-case hexadecimal digits per byte: the starting byte, then for each byte
// c of the text in code page 1252 the byte a = ((a + c) mod 255) xor k, where a is the byte before and k
// the next byte of the key, used round and round.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Text (UTF-8) enciphered with Key from the starting byte Start. Empty when code page 1252 cannot hold the
// text; only the starting byte for an empty Key.
std::string StandInEncipher(std::string_view Text, std::string_view Key, uint8_t Start);
// The same from a random starting byte.
std::string StandInEncipher(std::string_view Text, std::string_view Key);

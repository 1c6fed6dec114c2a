#pragma once

// The one UTF-8 encoder and decoder of the tree.
//
// Decoding is strict: a byte that does not begin a well-formed sequence gives exactly one U+FFFD and decoding
// goes on at the next byte. So a bad sequence gives one U+FFFD per byte it spans: an overlong form such as
// "\xC0\x80" gives two, a surrogate encoded in UTF-8 ("\xED\xA0\x80") three, a code point above U+10FFFF
// ("\xF4\x90\x80\x80") four, a sequence cut short by the end of the text or by a byte that is no continuation
// one per byte present, and a stray continuation byte one. Text that is valid UTF-8 decodes unchanged.

#include <string>
#include <string_view>

inline constexpr char32_t kUtf8Replacement = 0xFFFD;

// Appends the UTF-8 form of C to Out; a surrogate or a value above U+10FFFF is written as U+FFFD.
void Utf8Append(std::string& Out, char32_t C);
std::string Utf8Encode(std::u32string_view Text);

// Appends the code points of Text to Out, by the rules above.
void Utf8AppendDecoded(std::string_view Text, std::u32string& Out);
std::u32string Utf8Decode(std::string_view Text);

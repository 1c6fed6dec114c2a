#pragma once

#include <string>
#include <string_view>

// Code-page conversion through iconv. An invalid or incomplete sequence raises EConvertError naming the byte
// offset in the input ("Invalid GBK text at byte 3").
std::string GbkToUtf8(std::string_view s);  // Windows code page 936
std::string Utf8ToGbk(std::string_view s);
std::string Cp1252ToUtf8(std::string_view s);
std::string Utf8ToCp1252(std::string_view s);

#pragma once

// Fitting text into a width: wrapping a message into lines, and shortening one line in its middle. Widths
// come from a measure, so that any font (or a test's own rule) can be used.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Graphics.h"

using TTextMeasure = std::function<int(std::string_view Text)>;

// The width of a text in Font, as a label in that font is sized.
TTextMeasure MeasureIn(const TFont& Font);

// Text split at its line breaks (CR, LF or CR LF), each part wrapped into lines no wider than MaxWidth:
// at blanks where it can be, and inside a word too long for a line of its own (after a "/" or "\" when
// one lies in the part that fits, as in a path; else between characters). A line always takes at least
// one character. Blanks at a wrap are dropped.
std::vector<std::string> WrapText(std::string_view Text, int MaxWidth, const TTextMeasure& Width);

// Text when it fits MaxWidth; otherwise its beginning and its end with "..." between, as much of both as
// fits (a long path keeps its first folders and its file name). Characters are never cut apart.
std::string ShortenMiddle(std::string_view Text, int MaxWidth, const TTextMeasure& Width);

#pragma once

#include <string_view>

// Whether a top-level window of any program, shown or not, carries the title Title (letter case ignored).
// The title is read from _NET_WM_NAME, else WM_NAME. A top-level window without a title of its own (a window
// manager's frame) is judged by the titles of its direct children. Without a display no window exists.
bool TopLevelWindowExists(std::string_view Title);

#pragma once

#include <string>
#include <string_view>

// Base + "/" + Relative (parts separated by "/"), where each part that does not exist as written is taken
// from the entry of its folder whose name equals it without regard to letter case, as the platform that
// named these files matches them. A part found in neither form stays as written.
std::string ResolveBelow(const std::string& Base, std::string_view Relative);

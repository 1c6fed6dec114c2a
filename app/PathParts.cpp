/*
 * Builds the path below Base one "/"-separated part at a time, and ResolveFileName supplies each
 * part's existing spelling before the next part is looked up.
 */
#include "PathParts.h"

#include "Files.h"

std::string ResolveBelow(const std::string& Base, std::string_view Relative) {
  std::string path = ExcludeTrailingPathDelimiter(Base);
  size_t pos = 0;
  while (pos < Relative.size()) {
    size_t end = Relative.find('/', pos);
    if (end == std::string_view::npos) end = Relative.size();
    const std::string part(Relative.substr(pos, end - pos));
    const std::string found = ResolveFileName(path, part);
    // A part that was not found is kept as written, and later parts are looked up below that
    // literal path.
    path = found.empty() ? path + "/" + part : found;
    pos = end + 1;
  }
  return path;
}

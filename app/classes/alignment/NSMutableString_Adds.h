#pragma once
// Indented appends for the alignment report: 4 spaces per level (none for a level of 0 or less).
#include <string>
#include <string_view>

namespace tonkara {

// Appends 4 x level spaces, then `text`.
void appendString(std::string& target, std::string_view text, int level);
// The same, then a line feed.
void appendLine(std::string& target, std::string_view text, int level);

} // namespace tonkara

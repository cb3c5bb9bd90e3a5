#pragma once
// Text clean-up of OpenCL info strings (device names, versions, platform versions).
#include <string>
#include <vector>

namespace tonkara {

// The text up to its first NUL, with white space and line ends removed at both ends.
std::string OCLWTrimmed(const std::string& text);
// Every run of spaces replaced by one space, then trimmed as above.
std::string OCLWCollapsedAndTrimmed(const std::string& text);
// The text split at every single space (empty pieces kept, as a plain split gives them).
std::vector<std::string> OCLWSplitAtSpaces(const std::string& text);

} // namespace tonkara

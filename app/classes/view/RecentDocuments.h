#pragma once
// The list of recently opened documents (projects), newest first, kept in the user defaults under
// "TonkaraRecentDocuments" as an array of absolute paths. At most `maximumCount` entries; a
// document noted again moves to the front. Main thread.
#include <string>
#include <vector>

namespace tonkara::RecentDocuments {

constexpr const char* defaultsKey = "TonkaraRecentDocuments";
constexpr std::size_t maximumCount = 10;

// The recent documents that still exist, newest first.
std::vector<std::string> recentDocumentPaths();
// Puts `path` (made absolute) at the front; an empty path is ignored.
void noteNewRecentDocument(const std::string& path);
void clearRecentDocuments();

} // namespace tonkara::RecentDocuments

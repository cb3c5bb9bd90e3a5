/*
 * Keeps a newest-first list of document paths in the user defaults. Reading and noting both go
 * through stored(), which skips entries that are not non-empty strings. Nothing is cached in
 * memory, so each call works on the defaults as they are then.
 */
#include "app/classes/view/RecentDocuments.h"
#include "platform/foundation/UserDefaults.h"
#include <algorithm>
#include <filesystem>

namespace tonkara::RecentDocuments {

using platform::Value;
namespace fs = std::filesystem;

namespace {
std::vector<std::string> stored() {
    std::vector<std::string> paths;
    const Value v = platform::userDefaultsValueForKey(defaultsKey);
    if (!v.isArray()) return paths;
    for (const Value& e : v.asArray())
        if (e.isString() && !e.toString().empty()) paths.push_back(e.toString());
    return paths;
}

void store(const std::vector<std::string>& paths) {
    Value::Array a;
    for (const auto& p : paths) a.push_back(Value(p));
    platform::setUserDefaultsValueForKey(Value(a), defaultsKey);
}
} // namespace

std::vector<std::string> recentDocumentPaths() {
    std::vector<std::string> paths = stored();
    std::error_code ec;
    // Missing files are hidden from the result only; the stored list keeps them, so a document
    // that comes back shows up again.
    std::erase_if(paths, [&ec](const std::string& p) { return !fs::exists(p, ec); });
    return paths;
}

void noteNewRecentDocument(const std::string& path) {
    if (path.empty()) return;
    std::error_code ec;
    fs::path abs = fs::absolute(path, ec);
    // Normalising makes spellings comparable: "/a/./b/../c/" becomes "/a/c" once the slash is
    // trimmed, so the erase below finds the earlier entry.
    std::string p = (ec ? fs::path(path) : abs).lexically_normal().string();
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    std::vector<std::string> paths = stored();
    std::erase(paths, p);
    paths.insert(paths.begin(), p);
    if (paths.size() > maximumCount) paths.resize(maximumCount);
    store(paths);
}

void clearRecentDocuments() { platform::setUserDefaultsValueForKey(Value(), defaultsKey); }

} // namespace tonkara::RecentDocuments

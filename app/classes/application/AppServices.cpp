/*
 * Wraps the platform's modal alert and builds the paths of the work folder. Each WorkFolder path
 * runs through entry() and tmpDirectory() down to applicationTemporaryFolder(), and an empty text
 * from there is passed up unchanged. A caller can therefore test any of these paths for emptiness
 * instead of asking for the folder first.
 */
#include "app/classes/application/AppServices.h"

#include "app/classes/application/base/StringFormat.h"
#include "platform/foundation/FileSystem.h"
#include "platform/ui/Alert.h"

namespace tonkara {

int runAlertPanel(const std::string& title, const std::string& message, const std::string& defaultButton,
                  const std::string& alternateButton, const std::string& otherButton) {
    return platform::ui::Alert::run(title, message, defaultButton, alternateButton, otherButton);
}

int runLocalizedAlertPanel(const std::string& titleKey, const std::string& messageKey, const std::string& defaultKey,
                           const std::string& alternateKey, const std::string& otherKey) {
    // An empty key stays empty and is not looked up, so a button that was left out stays left out.
    auto text = [](const std::string& key) { return key.empty() ? key : platform::localizedStringForKey(key); };
    return runAlertPanel(text(titleKey), text(messageKey), text(defaultKey), text(alternateKey), text(otherKey));
}

std::string applicationTemporaryFolder() { return platform::applicationTemporaryDirectory(); }

std::string tmpDirectory() {
    const std::string base = applicationTemporaryFolder();
    // Without this test an empty base would turn into "/tonkara-hdr", a folder at the root of the
    // disk.
    return base.empty() ? base : base + "/tonkara-hdr";
}

namespace WorkFolder {
namespace {
std::string entry(const std::string& name) {
    const std::string dir = tmpDirectory();
    return dir.empty() ? dir : dir + "/" + name;
}
} // namespace
std::string bracketed() { return entry("bracketed"); }
std::string stack() { return entry("stack"); }
// At least three digits, padded with zeros: 7 gives "007.txt".
std::string alignmentReport(int n) { return entry(stringWithFormat("%03d.txt", {n})); }
std::string exportFile() { return entry("tonkaraexport"); }
std::string batch() { return entry("tmp_tnkara"); }
std::string dualIsoExposure(const std::string& baseName, int which) {
    // Any `which` other than 1 gives the second name.
    return entry(stringWithFormat(which == 1 ? "%@_1.tif" : "%@_2.tif", {baseName}));
}
} // namespace WorkFolder

bool pathIsInside(const std::string& path, const std::string& folder) {
    // A lone "/" is kept, so the root folder does not become an empty text.
    auto trim = [](std::string s) {
        while (s.size() > 1 && s.back() == '/') s.pop_back();
        return s;
    };
    const std::string p = trim(path), f = trim(folder);
    if (f.empty() || p.empty()) return false;
    // The character after the prefix must be a slash: "/a/bc" starts with "/a/b" but is not inside
    // it. The root is excepted because its own slash is already part of the prefix. Components
    // such as ".." are not resolved.
    return p == f || (p.size() > f.size() && p.compare(0, f.size(), f) == 0 && (p[f.size()] == '/' || f == "/"));
}

} // namespace tonkara

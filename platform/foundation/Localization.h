#pragma once
// Bundles (a resource folder per library and one for the program) and their "Localizable.strings"
// tables.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Parses the text of a .strings file: "key" = "value"; pairs, /* */ and // comments, the escapes
// \" \\ \n \t \r \UXXXX \uXXXX; UTF-8, or UTF-16 (LE/BE) with a byte-order mark. Answers nullopt
// with `error` set when the text is malformed.
std::optional<std::map<std::string, std::string>> parseStringsTable(const std::string& bytes,
                                                                   std::string* error = nullptr);

class Bundle {
public:
    // Bundles by name: "Tonkara-HDR" (the program), "Plexa", "Workflow". The resource folder is
    // $TONKARA_RESOURCE_DIR/<name>, else <binary dir>/../share/tonkara-hdr/<name> (build and
    // installed trees alike), else the configured install prefix.
    static Bundle& named(const std::string& name);
    static Bundle& main() { return named("Tonkara-HDR"); }

    const std::string& name() const { return name_; }
    const std::string& resourcePath() const { return resourcePath_; }
    // Absolute path of a resource, or "" when it does not exist.
    std::string pathForResource(const std::string& name, const std::string& extension = "") const;
    // Info entries ("CFBundleName", "CFBundleShortVersionString", "LineCount", ...) from the
    // bundle's Info.plist when present.
    std::string infoString(const std::string& key) const;

    // The text for `key` in table `table` ("Localizable"), or `key` itself when none exists.
    std::string localizedString(const std::string& key, const std::string& table = "Localizable") const;

    explicit Bundle(std::string name, std::string resourcePath);
private:
    std::string name_;
    std::string resourcePath_;
    mutable std::mutex mutex_; // guards the lazily loaded tables and info below
    mutable std::map<std::string, std::map<std::string, std::string>> tables_;
    mutable bool infoLoaded_ = false;
    mutable std::map<std::string, std::string> info_;
};

// The program's helper: the main bundle's "Localizable" text for `key`, or the key itself.
std::string localizedStringForKey(const std::string& key, const std::string& bundleName = "Tonkara-HDR");

} // namespace platform

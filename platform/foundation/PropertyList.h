#pragma once
// Reading and writing property lists (XML and binary) through libplist.
#include "platform/foundation/Value.h"
#include <string>

namespace platform {

enum class PlistFormat { Xml, Binary };

struct PlistResult {
    Value value;            // Null on failure
    std::string error;      // empty on success: says what went wrong and where
    bool ok() const { return error.empty(); }
};

// Parses XML or binary (detected from the bytes). Never throws; damaged, truncated or hostile
// (nested more than 512 levels) data gives an error. Reals are read the same under any locale.
PlistResult plistFromData(const Bytes& data);
// The same for a file; the error names the path.
PlistResult readPlistFile(const std::string& path);
// Serialises; an Uid inside is only legal in binary form and keyed archives. Null entries of
// arrays and dictionaries have no property-list form and are left out; a Null `v` answers empty
// bytes. Invalid UTF-8 in strings becomes U+FFFD. XML keeps dates to the whole second, binary
// exactly. Never throws.
Bytes plistToData(const Value& v, PlistFormat format = PlistFormat::Xml);
// Writes to a temporary file beside `path` and renames it over `path` (atomically), so a failed
// write never leaves a half-written description. Answers false with `error` set on failure.
bool writePlistFile(const Value& v, const std::string& path, PlistFormat format = PlistFormat::Xml,
                    std::string* error = nullptr);

} // namespace platform

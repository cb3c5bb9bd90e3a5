#pragma once
// Hostile binary property lists, for the tests of every reader that parses them (property list
// files, user defaults, keyed archives, macro files).
#include "platform/foundation/Value.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace hostile {

// A file of tests/platform/data: "nul-key.bplist" (53 bytes, {"a\0": "v"} with the key in UTF-16,
// which makes libplist abort) and "expansion-bomb.bplist" (203 bytes of shared references, 2^41
// objects once expanded).
inline std::string fixturePath(const std::string& name) {
    return (std::filesystem::path(__FILE__).parent_path() / "data" / name).string();
}
inline platform::Bytes fixture(const std::string& name) {
    std::ifstream in(fixturePath(name), std::ios::binary);
    return platform::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A key that a binary list stores in UTF-16 (it is not ASCII), and that plantNulKey turns into
// "Z\0rich".
inline const char* const kNulKeyCarrier = "Z\xC3\xBCrich";

// Replaces the "ü" of kNulKeyCarrier in a binary list by U+0000; false when the key is not there.
inline bool plantNulKey(platform::Bytes& binary) {
    const platform::Bytes utf16 = {0x00, 'Z', 0x00, 0xFC, 0x00, 'r'};
    auto at = std::search(binary.begin(), binary.end(), utf16.begin(), utf16.end());
    if (at == binary.end()) return false;
    at[3] = 0x00;
    return true;
}

} // namespace hostile

/*
 * Looks up translated strings and Info values for named resource bundles, reading each file on
 * first use and serving later calls from memory. Bundle::named finds a directory once per name and
 * keeps the Bundle for the life of the process. A lookup then goes through pathForResource, the
 * file read and, for strings tables, decodeToUtf8 and StringsParser. Both caches in a Bundle are
 * filled and read under its mutex_. Missing or unreadable files end as empty caches, so callers
 * get the key or an empty string back instead of an error.
 */
#include "platform/foundation/Localization.h"

#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Surrogates and values above U+10FFFF become U+FFFD first, so the branches below only see
// encodable code points. U+20AC, for example, takes the three-byte branch and gives E2 82 AC.
void appendUtf8(std::string& out, char32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Collects UTF-16 code units (from the file or from \u escapes) into UTF-8, pairing surrogates;
// a lone surrogate becomes U+FFFD.
class Utf16Sink {
public:
    explicit Utf16Sink(std::string& out) : out_(out) {}
    void unit(char16_t u) {
        if (high_) {
            if (u >= 0xDC00 && u <= 0xDFFF) {
                // Each half carries ten bits. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                // U+1F600.
                appendUtf8(out_, 0x10000 + ((char32_t(high_) - 0xD800) << 10) + (u - 0xDC00));
                high_ = 0;
                return;
            }
            // The waiting high surrogate has no partner, so it is written as U+FFFD and the
            // current unit is then handled on its own.
            flush();
        }
        // A low surrogate arriving here has no high one before it; it goes on to appendUtf8, which
        // replaces it.
        if (u >= 0xD800 && u <= 0xDBFF)
            high_ = u;
        else
            appendUtf8(out_, u);
    }
    // Must run at the end of input and before anything is written to the output directly, or a
    // waiting high surrogate would be lost or land after later text.
    void flush() {
        if (high_) appendUtf8(out_, 0xFFFD);
        high_ = 0;
    }
private:
    std::string& out_;
    // Zero means nothing is waiting, which is unambiguous because a high surrogate is at least
    // 0xD800.
    char16_t high_ = 0;
};

// The byte order mark alone picks the encoding. Without a UTF-16 mark the bytes are taken as UTF-8
// and copied as they are, minus a UTF-8 mark if there is one. Little-endian FF FE 41 00 gives "A".
bool decodeToUtf8(const std::string& bytes, std::string& text, std::string* error) {
    auto b = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    bool le = bytes.size() >= 2 && b(0) == 0xFF && b(1) == 0xFE;
    bool be = bytes.size() >= 2 && b(0) == 0xFE && b(1) == 0xFF;
    if (!le && !be) {
        text = bytes.size() >= 3 && b(0) == 0xEF && b(1) == 0xBB && b(2) == 0xBF ? bytes.substr(3) : bytes;
        return true;
    }
    if (bytes.size() % 2 != 0) {
        if (error) *error = "UTF-16 text with an odd number of bytes";
        return false;
    }
    text.clear();
    text.reserve(bytes.size());
    Utf16Sink sink(text);
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
        sink.unit(le ? char16_t(b(i) | (b(i + 1) << 8)) : char16_t((b(i) << 8) | b(i + 1)));
    sink.flush();
    return true;
}

// Recursive-descent reader with a single cursor, p_, that only moves forward, so one instance
// serves one parse. It keeps a reference to the text, which must outlive it. A helper that returns
// false has already recorded the error through fail, so parse just gives up.
class StringsParser {
public:
    StringsParser(const std::string& text, std::string* error) : t_(text), error_(error) {}

    std::optional<std::map<std::string, std::string>> parse() {
        std::map<std::string, std::string> table;
        for (;;) {
            if (!skipSpace()) return std::nullopt;
            // The text may end only here, between entries; an empty or comment-only file therefore
            // yields an empty table, not a failure.
            if (p_ >= t_.size()) return table;
            std::string key, value;
            if (!token(key)) return std::nullopt;
            if (!skipSpace()) return std::nullopt;
            if (p_ < t_.size() && t_[p_] == ';') { // "key"; stands for "key" = "key";
                ++p_;
                table[key] = key;
                continue;
            }
            if (p_ >= t_.size() || t_[p_] != '=') {
                fail("expected '=' after a key");
                return std::nullopt;
            }
            ++p_;
            if (!skipSpace()) return std::nullopt;
            if (!token(value)) return std::nullopt;
            if (!skipSpace()) return std::nullopt;
            if (p_ >= t_.size() || t_[p_] != ';') {
                fail("expected ';' after a value");
                return std::nullopt;
            }
            ++p_;
            // A repeated key replaces the earlier entry, as it does in the short form above.
            table[std::move(key)] = std::move(value);
        }
    }

private:
    const std::string& t_;
    std::string* error_;
    size_t p_ = 0;

    // Records what went wrong and where; answers false.
    bool fail(const std::string& why) {
        // The line is counted from the start only when an error is reported. An unterminated
        // comment leaves p_ at its opening, so that line is named; an unterminated string has run
        // p_ to the end of the text.
        if (error_) {
            int line = 1;
            for (size_t i = 0; i < p_ && i < t_.size(); ++i)
                if (t_[i] == '\n') ++line;
            *error_ = why + " (line " + std::to_string(line) + ")";
        }
        return false;
    }

    // Skips white space and comments; false (error set) on an unterminated comment.
    bool skipSpace() {
        while (p_ < t_.size()) {
            char c = t_[p_];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
                ++p_;
            } else if (t_.compare(p_, 2, "//") == 0) {
                while (p_ < t_.size() && t_[p_] != '\n') ++p_;
            } else if (t_.compare(p_, 2, "/*") == 0) {
                size_t end = t_.find("*/", p_ + 2);
                if (end == std::string::npos) return fail("unterminated comment");
                p_ = end + 2;
            } else {
                break;
            }
        }
        return true;
    }

    static bool isBareChar(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '$' || c == '+' || c == '/' || c == ':' || c == '.' || c == '-';
    }

    // Reads a quoted string or a bare word. Since '/' is a bare character, the loop also checks
    // for comment openings: a/b is one word, while a//b stops after a.
    bool token(std::string& out) {
        if (p_ >= t_.size()) return fail("unexpected end of text");
        if (t_[p_] == '"') return quoted(out);
        size_t start = p_;
        while (p_ < t_.size() && isBareChar(t_[p_]) && t_.compare(p_, 2, "//") != 0 &&
               t_.compare(p_, 2, "/*") != 0)
            ++p_;
        if (p_ == start) return fail(std::string("unexpected character '") + t_[p_] + "'");
        out.assign(t_, start, p_ - start);
        return true;
    }

    // Needs exactly `digits` digits and leaves p_ after the last one; 00e9 gives 0xE9.
    bool hex(size_t digits, char32_t& value) {
        value = 0;
        for (size_t i = 0; i < digits; ++i, ++p_) {
            if (p_ >= t_.size()) return fail("unterminated escape");
            char c = t_[p_];
            int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (d < 0) return fail("bad hexadecimal digit in an escape");
            value = value * 16 + static_cast<char32_t>(d);
        }
        return true;
    }

    // Appends to `out`, so callers pass an empty string. Unicode escapes go through the sink,
    // letting two neighbouring ones form a pair, while everything else is written directly.
    bool quoted(std::string& out) {
        ++p_; // opening quote
        Utf16Sink units(out);
        while (p_ < t_.size()) {
            char c = t_[p_++];
            if (c == '"') {
                units.flush();
                return true;
            }
            if (c != '\\') {
                // Flushing first puts the U+FFFD of an unpaired escape before this byte.
                // Multi-byte UTF-8 passes through byte by byte, as none of its bytes can equal a
                // quote or backslash.
                units.flush();
                out += c;
                continue;
            }
            // A backslash as the very last character has nothing to escape and falls to the
            // unterminated-string error.
            if (p_ >= t_.size()) break;
            char e = t_[p_++];
            if (e == 'U' || e == 'u') {
                char32_t v;
                if (!hex(4, v)) return false;
                units.unit(static_cast<char16_t>(v));
                continue;
            }
            units.flush();
            switch (e) {
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case 'a': out += '\a'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'v': out += '\v'; break;
            default: out += e; break; // \" \\ \' and any other character stand for themselves
            }
        }
        return fail("unterminated string");
    }
};

bool isDirectory(const std::string& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string executableDirectory() {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    // readlink writes no terminating zero, so the length has to come from its result.
    std::string path(buf, static_cast<size_t>(n));
    auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Tries the environment override, then a path relative to the executable, then the install
// location. An override lacking this bundle's directory falls through to the next candidate.
std::string findResourcePath(const std::string& name) {
    if (const char* env = std::getenv("TONKARA_RESOURCE_DIR"); env && *env) {
        std::string p = std::string(env) + "/" + name;
        if (isDirectory(p)) return p;
    }
    if (std::string exe = executableDirectory(); !exe.empty()) {
        std::string p = exe + "/../share/tonkara-hdr/" + name;
        if (isDirectory(p)) return p;
    }
#ifdef TONKARA_INSTALL_RESOURCE_DIR
    // The last candidate is returned without a check; if it does not exist, pathForResource simply
    // finds nothing in it.
    return std::string(TONKARA_INSTALL_RESOURCE_DIR) + "/" + name;
#else
    return "/usr/share/tonkara-hdr/" + name;
#endif
}

std::string infoText(const Value& v) {
    switch (v.type()) {
    case Value::Type::String: return v.toString();
    case Value::Type::Integer: return std::to_string(v.toInt());
    case Value::Type::Bool: return v.toBool() ? "1" : "0";
    case Value::Type::Real: {
        char buf[32];
        // Seventeen significant digits let a double be read back exactly, at the price of forms
        // like 0.10000000000000001 for 0.1. The longest result fits the buffer.
        std::snprintf(buf, sizeof buf, "%.17g", v.toDouble());
        return buf;
    }
    default: return {};
    }
}

} // namespace

std::optional<std::map<std::string, std::string>> parseStringsTable(const std::string& bytes, std::string* error) {
    std::string text;
    if (!decodeToUtf8(bytes, text, error)) return std::nullopt;
    return StringsParser(text, error).parse();
}

Bundle& Bundle::named(const std::string& name) {
    static std::mutex mutex;
    // The map holds pointers and is never destroyed, so returned references stay valid even while
    // other static objects are torn down.
    static auto* bundles = new std::map<std::string, std::unique_ptr<Bundle>>; // live for the process
    std::lock_guard lock(mutex);
    auto& slot = (*bundles)[name];
    if (!slot) slot = std::make_unique<Bundle>(name, findResourcePath(name));
    return *slot;
}

Bundle::Bundle(std::string name, std::string resourcePath)
    : name_(std::move(name)), resourcePath_(std::move(resourcePath)) {}

// Accepts the extension with or without its dot and answers an empty string when nothing exists at
// the path. It takes no lock, which lets infoString and localizedString call it while holding
// mutex_.
std::string Bundle::pathForResource(const std::string& name, const std::string& extension) const {
    if (name.empty() || resourcePath_.empty()) return {};
    std::string path = resourcePath_ + "/" + name;
    if (!extension.empty()) path += (extension.front() == '.' ? "" : ".") + extension;
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? path : std::string();
}

std::string Bundle::infoString(const std::string& key) const {
    std::lock_guard lock(mutex_);
    if (!infoLoaded_) {
        // Set before the read, so a missing or broken file is tried and logged once, not on every
        // call.
        infoLoaded_ = true;
        if (std::string path = pathForResource("Info", "plist"); !path.empty()) {
            PlistResult r = readPlistFile(path);
            if (!r.ok())
                logf("Bundle %s: cannot read %s: %s", name_.c_str(), path.c_str(), r.error.c_str());
            for (const auto& [k, v] : r.value.asDictionary()) info_[k] = infoText(v);
        }
    }
    auto it = info_.find(key);
    return it == info_.end() ? std::string() : it->second;
}

std::string Bundle::localizedString(const std::string& key, const std::string& table) const {
    std::lock_guard lock(mutex_);
    auto it = tables_.find(table);
    if (it == tables_.end()) {
        std::map<std::string, std::string> entries;
        if (std::string path = pathForResource(table, "strings"); !path.empty()) {
            std::string error;
            auto bytes = readFile(path, &error);
            std::optional<std::map<std::string, std::string>> parsed;
            if (bytes) parsed = parseStringsTable(std::string(bytes->begin(), bytes->end()), &error);
            if (parsed)
                entries = std::move(*parsed);
            else
                logf("Bundle %s: cannot read %s: %s", name_.c_str(), path.c_str(), error.c_str());
        }
        // The table is stored even when empty, which keeps a missing file from being looked for
        // again.
        it = tables_.emplace(table, std::move(entries)).first;
    }
    auto found = it->second.find(key);
    // An untranslated key is shown as itself, whereas an entry with an empty value is returned as
    // empty.
    return found == it->second.end() ? key : found->second;
}

std::string localizedStringForKey(const std::string& key, const std::string& bundleName) {
    return Bundle::named(bundleName).localizedString(key);
}

} // namespace platform

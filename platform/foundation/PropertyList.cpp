#include "platform/foundation/PropertyList.h"

#include <plist/plist.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Nesting deeper than this is refused rather than risking the stack on hostile files.
constexpr int kMaxDepth = 512;

struct PlistFree {
    void operator()(plist_t p) const { plist_free(p); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

// libplist reads and writes reals with strtod/printf, which follow the locale; a program under a
// comma-decimal locale would read "0.5" as 0. Hold the C locale on this thread meanwhile.
class CLocaleScope {
public:
    CLocaleScope() {
        static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        if (c) previous_ = uselocale(c);
    }
    ~CLocaleScope() {
        if (previous_) uselocale(previous_);
    }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;
private:
    locale_t previous_ = static_cast<locale_t>(nullptr);
};

// ---- Single-object binary lists: libplist's public setters cannot make a date outside the
// 32-bit second range or with sub-microsecond parts, nor an integer above INT64_MAX; its getters
// cannot tell those apart either. A one-object binary list carries them exactly.

constexpr std::size_t kHeaderSize = 8; // "bplist00"; the single object follows it

void putBigEndian(Bytes& out, std::uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

plist_t singleObjectNode(const Bytes& object) {
    Bytes b = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    b.insert(b.end(), object.begin(), object.end());
    const std::uint64_t offsetTable = b.size();
    b.push_back(static_cast<std::uint8_t>(kHeaderSize)); // offset of object 0
    b.insert(b.end(), 6, 0);
    b.push_back(1); // offset size
    b.push_back(1); // reference size
    putBigEndian(b, 1, 8); // objects
    putBigEndian(b, 0, 8); // top object
    putBigEndian(b, offsetTable, 8);
    plist_t node = nullptr;
    plist_from_bin(reinterpret_cast<const char*>(b.data()), static_cast<std::uint32_t>(b.size()), &node);
    return node;
}

// The binary form of one node alone (the node may sit inside a tree).
Bytes nodeAsBinary(plist_t node) {
    char* out = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(node, &out, &length);
    Bytes b;
    if (out) b.assign(out, out + length);
    plist_to_bin_free(out);
    return b;
}

plist_t newDateNode(double secondsSinceReferenceDate) {
    std::uint64_t bits;
    std::memcpy(&bits, &secondsSinceReferenceDate, sizeof bits);
    Bytes object = {0x33};
    putBigEndian(object, bits, 8);
    return singleObjectNode(object);
}

double dateNodeSeconds(plist_t node) {
    const Bytes b = nodeAsBinary(node);
    if (b.size() >= kHeaderSize + 9 && b[kHeaderSize] == 0x33) {
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits = bits << 8 | b[kHeaderSize + 1 + i];
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    std::int32_t sec = 0, usec = 0; // not expected; the public getter is exact enough for 1933-2069
    plist_get_date_val(node, &sec, &usec);
    return sec + (sec < 0 ? -usec : usec) / 1e6;
}

plist_t newUnsignedNode(std::uint64_t v) {
    Bytes object = {0x14};
    putBigEndian(object, 0, 8);
    putBigEndian(object, v, 8);
    return singleObjectNode(object);
}

// An integer node holding bits above INT64_MAX is either negative (8-byte form) or a large
// unsigned number (16-byte form).
bool integerNodeIsUnsigned(plist_t node) {
    const Bytes b = nodeAsBinary(node);
    return b.size() > kHeaderSize && b[kHeaderSize] == 0x14;
}

// Plist strings are Unicode: invalid UTF-8 would be mangled by libplist's UTF-16 conversion
// (and make invalid XML), so each invalid byte becomes U+FFFD first.
std::string validUtf8(const std::string& s) {
    auto sequenceLength = [&](std::size_t i) -> std::size_t {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n;
        std::uint32_t cp;
        if (c < 0x80) return 1;
        else if (c >= 0xC2 && c <= 0xDF) n = 2, cp = c & 0x1F;
        else if (c >= 0xE0 && c <= 0xEF) n = 3, cp = c & 0x0F;
        else if (c >= 0xF0 && c <= 0xF4) n = 4, cp = c & 0x07;
        else return 0;
        if (i + n > s.size()) return 0;
        for (std::size_t k = 1; k < n; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return 0;
            cp = cp << 6 | (d & 0x3F);
        }
        const bool overlong = (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000);
        if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
        return n;
    };
    std::size_t i = 0;
    while (i < s.size() && sequenceLength(i) > 0) i += sequenceLength(i);
    if (i == s.size()) return s;
    std::string out = s.substr(0, i);
    while (i < s.size()) {
        if (const std::size_t n = sequenceLength(i)) {
            out.append(s, i, n);
            i += n;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

// ---- Value -> libplist. Null entries have no property-list form and are left out.

plist_t toNode(const Value& v) {
    switch (v.type()) {
    case Value::Type::Null: return nullptr;
    case Value::Type::Bool: return plist_new_bool(v.toBool());
    case Value::Type::Integer:
        if (v.toInt() < 0 && v == Value(v.toUInt())) return newUnsignedNode(v.toUInt());
        return plist_new_uint(v.toUInt());
    case Value::Type::Real: return plist_new_real(v.toDouble());
    case Value::Type::String: return plist_new_string(validUtf8(v.toString()).c_str());
    case Value::Type::Data: {
        const Bytes& d = v.toData();
        return plist_new_data(reinterpret_cast<const char*>(d.data()), d.size());
    }
    case Value::Type::Date: return newDateNode(v.toDate().secondsSinceReferenceDate);
    case Value::Type::Uid: return plist_new_uid(v.toUid().value);
    case Value::Type::Array: {
        plist_t a = plist_new_array();
        for (const Value& item : v.asArray())
            if (plist_t n = toNode(item)) plist_array_append_item(a, n);
        return a;
    }
    case Value::Type::Dictionary: {
        plist_t d = plist_new_dict();
        for (const auto& [key, item] : v.asDictionary())
            if (plist_t n = toNode(item)) plist_dict_set_item(d, validUtf8(key).c_str(), n);
        return d;
    }
    }
    return nullptr;
}

// ---- libplist -> Value

bool fromNode(plist_t node, int depth, Value& out, std::string& error) {
    if (depth > kMaxDepth) {
        error = "property list is nested more than " + std::to_string(kMaxDepth) + " levels deep";
        return false;
    }
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        std::uint8_t b = 0;
        plist_get_bool_val(node, &b);
        out = Value(b != 0);
        return true;
    }
    case PLIST_UINT: {
        std::uint64_t bits = 0;
        plist_get_uint_val(node, &bits);
        if (bits > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) && !integerNodeIsUnsigned(node))
            out = Value(static_cast<long long>(bits));
        else
            out = Value(static_cast<unsigned long long>(bits));
        return true;
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        out = Value(d);
        return true;
    }
    case PLIST_STRING:
    case PLIST_KEY: {
        std::uint64_t length = 0;
        const char* s = plist_get_string_ptr(node, &length);
        out = Value(std::string(s ? s : "", s ? length : 0));
        return true;
    }
    case PLIST_DATA: {
        std::uint64_t length = 0;
        const char* p = plist_get_data_ptr(node, &length);
        const auto* b = reinterpret_cast<const std::uint8_t*>(p);
        out = Value(p ? Bytes(b, b + length) : Bytes());
        return true;
    }
    case PLIST_DATE: out = Value(Date{dateNodeSeconds(node)}); return true;
    case PLIST_UID: {
        std::uint64_t u = 0;
        plist_get_uid_val(node, &u);
        out = Value(Uid{u});
        return true;
    }
    case PLIST_ARRAY: {
        const std::uint32_t n = plist_array_get_size(node);
        Value::Array items;
        items.reserve(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            Value item;
            if (!fromNode(plist_array_get_item(node, i), depth + 1, item, error)) return false;
            items.push_back(std::move(item));
        }
        out = Value(std::move(items));
        return true;
    }
    case PLIST_DICT: {
        Value::Dictionary d;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        bool ok = true;
        while (ok) {
            char* key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, it, &key, &item);
            if (!item) {
                std::free(key);
                break;
            }
            Value v;
            ok = fromNode(item, depth + 1, v, error);
            if (ok && key) d.set(key, std::move(v));
            std::free(key);
        }
        std::free(it);
        if (ok) out = Value(std::move(d));
        return ok;
    }
    default: error = "property list holds an object of unknown type"; return false;
    }
}

bool hasPrefix(const Bytes& b, const char* prefix) {
    const std::size_t n = std::strlen(prefix);
    return b.size() >= n && std::memcmp(b.data(), prefix, n) == 0;
}

// Starts like an XML document: optional byte-order mark and white space, then '<'.
bool looksLikeXml(const Bytes& b) {
    std::size_t i = hasPrefix(b, "\xEF\xBB\xBF") ? 3 : 0;
    while (i < b.size() && (b[i] == ' ' || b[i] == '\t' || b[i] == '\r' || b[i] == '\n')) ++i;
    return i < b.size() && b[i] == '<';
}

// libplist parses nested containers recursively, so a hostile file nested a hundred thousand
// levels deep would overflow the stack inside it. These scans refuse such files beforehand.

bool xmlNestingWithinLimit(const Bytes& b) {
    auto at = [&](std::size_t i, const char* s) {
        const std::size_t n = std::strlen(s);
        return i + n <= b.size() && std::memcmp(b.data() + i, s, n) == 0;
    };
    auto skipPast = [&](std::size_t i, const char* end) {
        const std::size_t n = std::strlen(end);
        for (; i + n <= b.size(); ++i)
            if (std::memcmp(b.data() + i, end, n) == 0) return i + n;
        return b.size();
    };
    int depth = 0;
    for (std::size_t i = 0; i < b.size();) {
        if (b[i] != '<') {
            ++i;
            continue;
        }
        if (at(i, "<!--")) i = skipPast(i, "-->");
        else if (at(i, "<![CDATA[")) i = skipPast(i, "]]>");
        else {
            const bool closing = at(i, "</");
            const std::size_t name = i + (closing ? 2 : 1);
            const std::size_t end = skipPast(i, ">");
            const bool container = at(name, "array") || at(name, "dict");
            const bool selfClosing = end >= 2 && b[end - 2] == '/';
            if (container && !selfClosing) depth += closing ? -1 : 1;
            if (depth > kMaxDepth) return false;
            i = end;
        }
    }
    return true;
}

// libplist copies an object once per reference to it, so a few hundred bytes of shared
// references would expand to billions of nodes. Without shared containers a list expands to at
// most one object per byte (each one is a reference of at least a byte), whatever its size: so
// this many objects more are allowed, for lists with some shared containers, and no list of this
// program comes near (its writer never shares a container). A 200-byte list at the bound reads in
// tens of milliseconds and 16 MB.
constexpr std::uint64_t kObjectsFromSharing = std::uint64_t(1) << 16;

struct BinaryLayout {
    explicit BinaryLayout(const Bytes& data) : b(data), maxExpanded(data.size() + kObjectsFromSharing) {}
    const Bytes& b;
    const std::uint64_t maxExpanded;
    unsigned offsetSize = 0, refSize = 0;
    std::uint64_t objects = 0, top = 0, table = 0;
    struct Measure {
        int height = -1; // -1 unknown, -2 being measured
        std::uint64_t expanded = 0; // objects of the subtree once shared references are copied
    };
    std::vector<Measure> measured;
    std::string error;

    std::uint64_t read(std::uint64_t at, unsigned bytes) const {
        std::uint64_t v = 0;
        for (unsigned k = 0; k < bytes; ++k) v = v << 8 | b[at + k];
        return v;
    }

    bool damaged() {
        error = "truncated or inconsistent";
        return false;
    }

    bool readTrailer() {
        if (b.size() < kHeaderSize + 32) return damaged();
        const std::uint64_t t = b.size() - 32;
        offsetSize = b[t + 6];
        refSize = b[t + 7];
        objects = read(t + 8, 8);
        top = read(t + 16, 8);
        table = read(t + 24, 8);
        if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8) return damaged();
        if (objects == 0 || top >= objects || table < kHeaderSize || table > t) return damaged();
        if (objects > (t - table) / offsetSize) return damaged();
        measured.assign(objects, Measure{});
        return true;
    }

    std::uint64_t offsetOf(std::uint64_t index) const { return read(table + index * offsetSize, offsetSize); }

    // The element count of the object at `at` and where its contents begin; false when damaged.
    bool countOf(std::uint64_t at, std::uint64_t& count, std::uint64_t& contents) const {
        count = b[at] & 0xF;
        contents = at + 1;
        if (count != 0xF) return true;
        if (contents >= table || b[contents] >> 4 != 0x1) return false;
        const unsigned bytes = 1u << (b[contents] & 0xF);
        if (bytes > 8 || contents + 1 + bytes > table) return false;
        count = read(contents + 1, bytes);
        contents += 1 + bytes;
        return true;
    }

    // Children of a container object (a dictionary's keys first); false when damaged.
    bool children(std::uint64_t index, std::vector<std::uint64_t>& out) const {
        out.clear();
        const std::uint64_t at = offsetOf(index);
        if (at < kHeaderSize || at >= table) return false;
        const unsigned type = b[at] >> 4;
        if (type != 0xA && type != 0xB && type != 0xC && type != 0xD) return true;
        std::uint64_t count, refs;
        if (!countOf(at, count, refs)) return false;
        if (type == 0xD) {
            if (count > std::numeric_limits<std::uint64_t>::max() / 2) return false;
            count *= 2;
        }
        if (count > (table - refs) / refSize) return false;
        for (std::uint64_t k = 0; k < count; ++k) {
            const std::uint64_t child = read(refs + k * refSize, refSize);
            if (child >= objects) return false;
            out.push_back(child);
        }
        return true;
    }

    // libplist reads a key with strlen, and aborts when a NUL makes it shorter than stored.
    bool keyHoldsNul(std::uint64_t index) const {
        const std::uint64_t at = offsetOf(index);
        if (at < kHeaderSize || at >= table) return false; // damaged: found as a child
        const unsigned type = b[at] >> 4;
        if (type != 0x5 && type != 0x6) return false; // not a string: libplist refuses the list
        std::uint64_t count, chars;
        if (!countOf(at, count, chars)) return false;
        const unsigned width = type == 0x6 ? 2 : 1;
        if (count > (table - chars) / width) return false; // runs past the objects: libplist refuses
        for (std::uint64_t i = 0; i < count; ++i)
            if (b[chars + i * width] == 0 && (width == 1 || b[chars + i * width + 1] == 0)) return true;
        return false;
    }

    // Measures the object's subtree: its height (at most kMaxDepth below `level`) and its expanded
    // object count (at most maxExpanded). False, with `error` set, when the subtree is too
    // deep, too large, cyclic or damaged. Each object is measured once.
    bool measure(std::uint64_t index, int level) {
        Measure& m = measured[index];
        if (level > kMaxDepth) return tooDeep();
        if (m.height == -2) return damaged();
        if (m.height >= 0) return level + m.height > kMaxDepth ? tooDeep() : true;
        m.height = -2;
        std::vector<std::uint64_t> kids;
        if (!children(index, kids)) return damaged();
        const bool dictionary = b[offsetOf(index)] >> 4 == 0xD;
        int height = 0;
        std::uint64_t expanded = 1;
        for (std::size_t k = 0; k < kids.size(); ++k) {
            if (dictionary && k < kids.size() / 2 && keyHoldsNul(kids[k])) {
                error = "a dictionary key holds a NUL character";
                return false;
            }
            if (!measure(kids[k], level + 1)) return false;
            const Measure& c = measured[kids[k]];
            height = std::max(height, c.height + 1);
            // Both at most the bound, so the sum cannot overflow.
            expanded += c.expanded;
            if (expanded > maxExpanded) {
                error = "shared references expand it to more than " + std::to_string(maxExpanded) + " objects";
                return false;
            }
        }
        measured[index] = {height, expanded};
        return true;
    }

    bool tooDeep() {
        error = "nested more than " + std::to_string(kMaxDepth) + " levels deep";
        return false;
    }
};

// Empty when libplist can read the list safely, else what is wrong with it.
std::string binaryListRefusal(const Bytes& b) {
    BinaryLayout layout(b);
    if (layout.readTrailer()) layout.measure(layout.top, 0);
    return layout.error;
}

bool readWholeFile(const std::string& path, Bytes& out, std::string& error) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = "cannot open \"" + path + "\": " + std::strerror(errno);
        return false;
    }
    out.clear();
    std::uint8_t buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    const bool failed = std::ferror(f);
    const int err = errno;
    std::fclose(f);
    if (failed) {
        error = "cannot read \"" + path + "\": " + std::strerror(err);
        return false;
    }
    return true;
}

// A temporary file beside `path`, renamed over it once completely written and synced. A file
// already there keeps its permission bits.
bool replaceFileAtomically(const std::string& path, const Bytes& data, std::string& error) {
    static std::atomic<unsigned> counter{0};
    struct stat existing {};
    const bool hadFile = ::stat(path.c_str(), &existing) == 0;
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = path + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter++);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        error = "cannot create a temporary file beside \"" + path + "\": " + std::strerror(errno);
        return false;
    }
    auto fail = [&](const char* what) {
        error = std::string(what) + " \"" + path + "\": " + std::strerror(errno);
        if (fd >= 0) ::close(fd);
        ::unlink(temp.c_str());
        return false;
    };
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail("cannot write");
        done += static_cast<std::size_t>(n);
    }
    if (hadFile && ::fchmod(fd, existing.st_mode & 07777) != 0) return fail("cannot set the permissions of");
    if (::fsync(fd) != 0) return fail("cannot write");
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0) return fail("cannot write");
    if (::rename(temp.c_str(), path.c_str()) != 0) return fail("cannot replace");
    return true;
}

} // namespace

PlistResult plistFromData(const Bytes& data) {
    PlistResult r;
    if (data.empty()) {
        r.error = "not a property list: the data is empty";
        return r;
    }
    if (data.size() > std::numeric_limits<std::uint32_t>::max()) {
        r.error = "property list too large (" + std::to_string(data.size()) + " bytes)";
        return r;
    }
    const bool binary = hasPrefix(data, "bplist00");
    if (!binary && !looksLikeXml(data)) {
        r.error = hasPrefix(data, "bplist") ? "unsupported binary property list version"
                                           : "not a property list: neither XML nor binary (\"bplist00\") data";
        return r;
    }
    if (binary) {
        if (const std::string why = binaryListRefusal(data); !why.empty()) {
            r.error = "damaged binary property list: " + why + " (" + std::to_string(data.size()) + " bytes)";
            return r;
        }
    } else if (!xmlNestingWithinLimit(data)) {
        r.error = "XML property list nested more than " + std::to_string(kMaxDepth) + " levels deep";
        return r;
    }
    plist_t root = nullptr;
    {
        CLocaleScope cLocale;
        const auto* bytes = reinterpret_cast<const char*>(data.data());
        const auto length = static_cast<std::uint32_t>(data.size());
        if (binary) plist_from_bin(bytes, length, &root);
        else plist_from_xml(bytes, length, &root);
    }
    PlistPtr owner(root);
    if (!root) {
        r.error = binary ? "damaged binary property list: truncated or inconsistent (" + std::to_string(data.size()) + " bytes)"
                         : "malformed XML property list: not well-formed, truncated or with unknown elements";
        return r;
    }
    Value v;
    if (!fromNode(root, 0, v, r.error)) return r;
    r.value = std::move(v);
    return r;
}

PlistResult readPlistFile(const std::string& path) {
    PlistResult r;
    Bytes data;
    if (!readWholeFile(path, data, r.error)) return r;
    r = plistFromData(data);
    if (!r.ok()) r.error = "\"" + path + "\": " + r.error;
    return r;
}

Bytes plistToData(const Value& v, PlistFormat format) {
    PlistPtr root(toNode(v));
    if (!root) return {};
    CLocaleScope cLocale;
    char* out = nullptr;
    std::uint32_t length = 0;
    Bytes b;
    if (format == PlistFormat::Binary) {
        plist_to_bin(root.get(), &out, &length);
        if (out) b.assign(out, out + length);
        plist_to_bin_free(out);
    } else {
        plist_to_xml(root.get(), &out, &length);
        if (out) b.assign(out, out + length);
        plist_to_xml_free(out);
    }
    return b;
}

bool writePlistFile(const Value& v, const std::string& path, PlistFormat format, std::string* error) {
    std::string why;
    const Bytes data = plistToData(v, format);
    bool ok = !data.empty();
    if (!ok) why = "nothing to write to \"" + path + "\": the value has no property-list form";
    else ok = replaceFileAtomically(path, data, why);
    if (error) *error = ok ? std::string() : why;
    return ok;
}

} // namespace platform

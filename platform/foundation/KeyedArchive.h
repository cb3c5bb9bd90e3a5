#pragma once
// Keyed archives in the standard layout: a binary property list with "$archiver" = "NSKeyedArchiver",
// "$version" = 100000, "$top" = {"root": UID} and "$objects" = ["$null", ...], where every object is a
// dictionary whose "$class" UID names a class entry {"$classname", "$classes"}. Plain values use the
// usual encodings (NSString and NSNumber inline, NSArray/NSDictionary with "NS.objects"/"NS.keys",
// NSData, NSDate with "NS.time"), so archives stay readable by any keyed-archive reader.
#include "platform/foundation/Value.h"
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>

namespace platform {

class KeyedArchiver;
class KeyedUnarchiver;

// An object that can be written to and read from a keyed archive.
class Coding {
public:
    virtual ~Coding() = default;
    // The class name stored in the archive, and its chain of base class names ("$classes").
    virtual std::string archiveClassName() const = 0;
    virtual std::vector<std::string> archiveClassChain() const { return {archiveClassName(), "NSObject"}; }
    virtual void encodeWithCoder(KeyedArchiver& coder) const = 0;
    // Called on an object made by the class resolver, after it was registered for its UID, so that
    // objects referring back to it (cycles) get this same object.
    virtual void initWithCoder(KeyedUnarchiver& coder) = 0;
};

class KeyedArchiver {
public:
    KeyedArchiver();
    // Scalars and plain values of the current object.
    void encodeBool(bool v, const std::string& key);
    void encodeInt64(std::int64_t v, const std::string& key);
    void encodeInt32(std::int32_t v, const std::string& key) { encodeInt64(v, key); }
    void encodeFloat(float v, const std::string& key);
    void encodeDouble(double v, const std::string& key);
    void encodeString(const std::string& v, const std::string& key);
    // A plain value (string, number, data, date, array, dictionary); Null writes a "$null" reference.
    // A Uid inside is taken as an object reference made by referenceForObject (a dictionary or
    // array that mixes objects and plain values); a Uid this archiver never made writes "$null".
    void encodeValue(const Value& v, const std::string& key);
    // An object; the same object encoded twice is stored once and referenced twice. nullptr writes
    // a "$null" reference.
    void encodeObject(const Coding* object, const std::string& key);
    void encodeObject(const std::shared_ptr<const Coding>& object, const std::string& key) {
        encodeObject(object.get(), key);
    }
    // An array of objects (written as NSArray of references).
    void encodeObjects(const std::vector<const Coding*>& objects, const std::string& key);
    // Archives `object` (once, as encodeObject does) without a key and answers its reference, to be
    // placed inside a Value handed to encodeValue. nullptr answers the "$null" reference (Uid 0).
    Uid referenceForObject(const Coding* object);

    // Finishes with `root` as "$top"/"root" and answers the binary property list. Keys encoded
    // outside any encodeWithCoder go into "$top" beside "root". The archiver then starts afresh.
    Bytes archiveRootObject(const Coding* root);
    Value archiveRootValue(const Value& root); // the archive as a Value (for tests and nesting)

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

// Makes an empty object of a class name read from an archive, or nullptr for an unknown class
// (the object then reads as nullptr).
using ClassResolver = std::function<std::shared_ptr<Coding>(const std::string& className,
                                                           const std::vector<std::string>& classChain)>;

struct KeyedArchiveError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads are made against the object whose initWithCoder runs, else against "$top". A damaged
// archive (a reference out of range, an object without a class, plain containers that contain
// themselves, nesting deeper than 512 levels) raises KeyedArchiveError from the read that meets it.
class KeyedUnarchiver {
public:
    // Fails with KeyedArchiveError when the bytes are not a keyed archive.
    KeyedUnarchiver(const Bytes& archive, ClassResolver resolver);
    KeyedUnarchiver(const Value& archive, ClassResolver resolver);

    // Reads of the current object. Absent keys give the fallback (0, false, empty, Null, nullptr).
    bool containsValueForKey(const std::string& key) const;
    bool decodeBool(const std::string& key) const;
    std::int64_t decodeInt64(const std::string& key) const;
    std::int32_t decodeInt32(const std::string& key) const { return static_cast<std::int32_t>(decodeInt64(key)); }
    float decodeFloat(const std::string& key) const;
    double decodeDouble(const std::string& key) const;
    std::string decodeString(const std::string& key) const;
    // Plain values; an object of any other class inside (or under `key`) comes back as its Uid,
    // for decodeObjectForReference.
    Value decodeValue(const std::string& key);
    std::shared_ptr<Coding> decodeObject(const std::string& key); // objects (shared identity kept)
    std::vector<std::shared_ptr<Coding>> decodeObjects(const std::string& key);
    std::shared_ptr<Coding> decodeObjectForReference(Uid reference); // nullptr for "$null"
    std::string classNameForKey(const std::string& key) const;  // "" when not an object

    std::shared_ptr<Coding> decodeRootObject();
    Value decodeRootValue();

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

} // namespace platform

/*
 * Writes and reads object graphs in the NSKeyedArchiver property list layout: a flat "$objects"
 * array whose entries refer to one another by index, and a "$top" dictionary that holds the root.
 * While writing, an object's encodeWithCoder calls back into the archiver, which fills the entry
 * dictionary on top of a stack; while reading, initWithCoder calls back into the unarchiver, which
 * looks keys up in the entry on top of its own stack. Both sides register an object before
 * handling its contents, so shared and circular references resolve to one object. Plain values
 * take a separate path that refuses cycles and bounds how far shared parts may expand.
 */
#include "platform/foundation/KeyedArchive.h"

#include "platform/foundation/PropertyList.h"

#include <unordered_set>

namespace platform {

namespace {

constexpr int kMaxDepth = 512; // bounds the stack used by hostile archives
const char* const kNull = "$null";

// Keys of an object's own entries that begin with "$" would clash with "$class"; they are stored
// with one more "$", as keyed archivers do.
std::string storedKey(const std::string& key) { return !key.empty() && key[0] == '$' ? "$" + key : key; }

bool isOneOf(const std::string& name, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (name == n) return true;
    return false;
}

// Replaces an archiver's state when an archive is finished, or abandoned by an exception.
// (Named with its type at each use: clang 14 deduces no aggregate templates.)
template <typename Ptr> struct StartAfresh {
    // Refers to the archiver's own pointer, so the destructor can put an empty Impl in its place.
    // The result is built before the destructor runs.
    Ptr& impl;
    ~StartAfresh() { impl = std::make_shared<typename Ptr::element_type>(); }
};

// Turns a parse failure into the exception type used for damaged archives, so callers of the
// unarchiver handle a single kind of error.
Value parseArchive(const Bytes& archive) {
    PlistResult r = plistFromData(archive);
    if (!r.ok()) throw KeyedArchiveError("not a keyed archive: " + r.error);
    return std::move(r.value);
}

} // namespace

// ---- Archiver

struct KeyedArchiver::Impl {
    // Slot 0 is taken by "$null" from the start, so Uid 0 means null on both the writing and the
    // reading side.
    Value::Array objects{Value(kNull)};
    // Keyed by address, so an object met twice is written once. Objects must therefore stay alive
    // until the archive is finished: a new object at a reused address would be taken for the old
    // one.
    std::unordered_map<const Coding*, std::uint64_t> objectUids;
    // Indices handed out for Coding objects, which lets plain() tell a reference made in this
    // archive from a stray number.
    std::unordered_set<std::uint64_t> objectReferences;
    std::unordered_map<std::string, std::uint64_t> classUids;
    std::unordered_map<std::string, std::uint64_t> stringUids;
    // Receives what is encoded while no object is being written; finish adds the root beside it.
    Value::Dictionary top;
    std::vector<Value::Dictionary> stack; // entries of the objects being encoded, innermost last

    // The reference is good only until the stack changes. The encode methods below therefore
    // compute the Uid first, since encoding a nested object pushes onto the stack and may move its
    // elements, and call current() afterwards.
    Value::Dictionary& current() { return stack.empty() ? top : stack.back(); }

    std::uint64_t append(Value v) {
        objects.push_back(std::move(v));
        return objects.size() - 1;
    }

    // The class's own name must lead the chain: name "A" with chain {"NSObject"} is stored as
    // {"A", "NSObject"}. Entries are shared by name, so the chain given at the first call for a
    // name is the one kept.
    Uid classEntry(const std::string& name, std::vector<std::string> chain) {
        if (auto it = classUids.find(name); it != classUids.end()) return Uid{it->second};
        if (chain.empty() || chain.front() != name) chain.insert(chain.begin(), name);
        Value::Array classes(chain.begin(), chain.end());
        const std::uint64_t uid = append(Value{{"$classes", Value(std::move(classes))}, {"$classname", name}});
        classUids.emplace(name, uid);
        return Uid{uid};
    }

    // Equal strings share one entry, dictionary keys included.
    Uid string(const std::string& s) {
        if (auto it = stringUids.find(s); it != stringUids.end()) return Uid{it->second};
        const std::uint64_t uid = append(Value(s));
        stringUids.emplace(s, uid);
        return Uid{uid};
    }

    Uid uidsArray(Value::Array refs) {
        return Uid{append(Value{{"$class", classEntry("NSArray", {"NSArray", "NSObject"})},
                                {"NS.objects", Value(std::move(refs))}})};
    }

    // Children are appended before their container, so a container refers to indices that exist
    // already. The array ["a", "a"] in a fresh archive gives 1 for "a", 2 for the NSArray class
    // entry and 3 for the array, whose references are 1 and 1.
    Uid plain(const Value& v) {
        switch (v.type()) {
        case Value::Type::Null: return Uid{0};
        // A Uid that was not handed out by this archiver for an object would point at an arbitrary
        // entry, so it is written as null.
        case Value::Type::Uid: return objectReferences.count(v.toUid().value) ? v.toUid() : Uid{0};
        case Value::Type::String: return string(v.toString());
        case Value::Type::Date:
            return Uid{append(Value{{"$class", classEntry("NSDate", {"NSDate", "NSObject"})},
                                    {"NS.time", v.toDate().secondsSinceReferenceDate}})};
        case Value::Type::Array: {
            Value::Array refs;
            refs.reserve(v.count());
            for (const Value& item : v.asArray()) refs.emplace_back(plain(item));
            return uidsArray(std::move(refs));
        }
        case Value::Type::Dictionary: {
            Value::Array keys, refs;
            for (const auto& [k, item] : v.asDictionary()) {
                // A null item is dropped together with its key, whereas a null in an array keeps
                // its place as Uid 0.
                if (item.isNull()) continue;
                keys.emplace_back(string(k));
                refs.emplace_back(plain(item));
            }
            return Uid{append(Value{{"$class", classEntry("NSDictionary", {"NSDictionary", "NSObject"})},
                                    {"NS.keys", Value(std::move(keys))},
                                    {"NS.objects", Value(std::move(refs))}})};
        }
        default: return Uid{append(v)}; // numbers, booleans and data are stored inline
        }
    }

    // Returns the index of the object's entry and writes the entry on the first meeting. An object
    // that refers to itself gets slot 1 in a fresh archive, its class entry slot 2, and its own
    // field then stores Uid 1.
    Uid object(const Coding* o, KeyedArchiver& coder) {
        if (!o) return Uid{0};
        if (auto it = objectUids.find(o); it != objectUids.end()) return Uid{it->second};
        // Known before its entries are written, so that objects referring back to it find it.
        const std::uint64_t uid = append(Value());
        objectUids.emplace(o, uid);
        objectReferences.insert(uid);
        Value::Dictionary entries;
        entries.set("$class", classEntry(o->archiveClassName(), o->archiveClassChain()));
        stack.push_back(std::move(entries));
        // Pops on an exception too, so the stack is balanced however encodeWithCoder ends.
        struct Pop {
            std::vector<Value::Dictionary>& s;
            ~Pop() { s.pop_back(); }
        };
        {
            Pop pop{stack};
            o->encodeWithCoder(coder);
            // Must come before the pop, which destroys the entries. The slot is addressed by index
            // because nested objects may have made `objects` reallocate.
            objects[uid] = Value(std::move(stack.back()));
        }
        return Uid{uid};
    }

    // Moves the tables out, which leaves this Impl unusable for another archive; both callers hold
    // a StartAfresh for that reason.
    Value finish(Uid root) {
        top.set("root", root);
        return Value{{"$version", 100000}, {"$archiver", "NSKeyedArchiver"}, {"$top", Value(std::move(top))},
                     {"$objects", Value(std::move(objects))}};
    }
};

KeyedArchiver::KeyedArchiver() : impl_(std::make_shared<Impl>()) {}

// Numbers and booleans are stored directly in the current entries, while strings, values and
// objects get a slot of their own and leave a reference here. An own key "$class" becomes
// "$$class" and so cannot overwrite the class reference.
void KeyedArchiver::encodeBool(bool v, const std::string& key) { impl_->current().set(storedKey(key), v); }
void KeyedArchiver::encodeInt64(std::int64_t v, const std::string& key) {
    impl_->current().set(storedKey(key), static_cast<long long>(v));
}
void KeyedArchiver::encodeFloat(float v, const std::string& key) { impl_->current().set(storedKey(key), v); }
void KeyedArchiver::encodeDouble(double v, const std::string& key) { impl_->current().set(storedKey(key), v); }
void KeyedArchiver::encodeString(const std::string& v, const std::string& key) {
    const Uid uid = impl_->string(v);
    impl_->current().set(storedKey(key), uid);
}
void KeyedArchiver::encodeValue(const Value& v, const std::string& key) {
    const Uid uid = impl_->plain(v);
    impl_->current().set(storedKey(key), uid);
}
// The object's whole subtree is encoded before the reference is set; its keys land in its own
// entries, and the key given here in those of the enclosing object.
void KeyedArchiver::encodeObject(const Coding* object, const std::string& key) {
    const Uid uid = impl_->object(object, *this);
    impl_->current().set(storedKey(key), uid);
}
// A null pointer becomes Uid 0 in the list, so the positions of the other objects are kept.
void KeyedArchiver::encodeObjects(const std::vector<const Coding*>& objects, const std::string& key) {
    Value::Array refs;
    refs.reserve(objects.size());
    for (const Coding* o : objects) refs.emplace_back(impl_->object(o, *this));
    const Uid uid = impl_->uidsArray(std::move(refs));
    impl_->current().set(storedKey(key), uid);
}
// Encodes the object if this archive does not have it yet. The Uid may be placed inside a Value
// given to encodeValue, where plain() recognizes it; it has no meaning in the next archive.
Uid KeyedArchiver::referenceForObject(const Coding* object) { return impl_->object(object, *this); }

// Anything encoded earlier outside an object goes into this archive's "$top" too. Afterwards the
// archiver is empty again, also when encodeWithCoder throws.
Bytes KeyedArchiver::archiveRootObject(const Coding* root) {
    StartAfresh<decltype(impl_)> afresh{impl_};
    const Uid uid = impl_->object(root, *this);
    return plistToData(impl_->finish(uid), PlistFormat::Binary);
}

// Answers the archive as a Value tree and leaves turning it into bytes to the caller.
Value KeyedArchiver::archiveRootValue(const Value& root) {
    StartAfresh<decltype(impl_)> afresh{impl_};
    const Uid uid = impl_->plain(root);
    return impl_->finish(uid);
}

// ---- Unarchiver

struct KeyedUnarchiver::Impl {
    Value archive; // owns everything the pointers below point into
    const Value::Array* objects = nullptr;
    const Value::Dictionary* top = nullptr;
    ClassResolver resolver;
    std::vector<const Value::Dictionary*> stack; // entries of the objects being read
    std::unordered_map<std::uint64_t, std::shared_ptr<Coding>> decoded; // nullptr: unknown class
    // Finished containers and wrapped values by index, so a shared part is decoded once.
    std::unordered_map<std::uint64_t, Value> plainDecoded;
    // Entries whose decoding has begun but not ended; meeting one again means that the value
    // contains itself.
    std::unordered_set<std::uint64_t> plainInProgress;
    // Plain values share the decoded values of objects referred to more than once, so a small
    // archive could answer a value of billions once walked (described, compared, written). Without
    // shared parts a value holds at most as many values as the archive; this many more are allowed.
    static constexpr std::uint64_t kValuesFromSharing = std::uint64_t(1) << 16;
    std::uint64_t maxPlainValues = 0;
    std::unordered_map<std::uint64_t, std::uint64_t> plainValues; // per object, shared parts counted each time
    // Counts nested plain values and nested objects together, since both use the same call stack.
    int depth = 0;

    // Mirrors the archiver: keys are looked up in the innermost object being read, or in "$top"
    // when none is.
    const Value::Dictionary& current() const { return stack.empty() ? *top : *stack.back(); }
    const Value& stored(const std::string& key) const { return current().get(storedKey(key)); }

    // Counts one level for the life of a scope; level 513 raises. A constructor that throws gets
    // no destructor call, so the count is taken back by hand before the throw.
    struct Deeper {
        int& d;
        explicit Deeper(int& depth) : d(depth) {
            if (++d > kMaxDepth) {
                --d;
                throw KeyedArchiveError("keyed archive nests objects more than " + std::to_string(kMaxDepth) +
                                        " levels deep");
            }
        }
        ~Deeper() { --d; }
    };

    // The bounds check for indices taken from the archive: with 5 objects, 4 is the last valid
    // index and 5 raises.
    const Value& entry(Uid uid) const {
        if (uid.value >= objects->size())
            throw KeyedArchiveError("keyed archive refers to object " + std::to_string(uid.value) + " of " +
                                    std::to_string(objects->size()));
        return (*objects)[uid.value];
    }

    // The class name and chain of a dictionary entry; raises for a missing or damaged class.
    std::pair<std::string, std::vector<std::string>> classOf(Uid uid, const Value& e) const {
        const Value& ref = e["$class"];
        if (ref.type() != Value::Type::Uid)
            throw KeyedArchiveError("keyed archive object " + std::to_string(uid.value) + " has no $class");
        const Value& c = entry(ref.toUid());
        const std::string name = c["$classname"].toString();
        if (name.empty())
            throw KeyedArchiveError("keyed archive object " + std::to_string(uid.value) + " has a damaged class entry");
        std::vector<std::string> chain;
        for (const Value& n : c["$classes"].asArray())
            if (n.isString()) chain.push_back(n.toString());
        // A class entry without a usable "$classes" list still gives the resolver a chain, made of
        // the name alone.
        if (chain.empty()) chain.push_back(name);
        return {name, chain};
    }

    // The references of an NSArray's or NSDictionary's list entry; raises when one is not a Uid.
    std::vector<Uid> references(Uid owner, const Value& list) const {
        std::vector<Uid> refs;
        refs.reserve(list.count());
        for (const Value& r : list.asArray()) {
            if (r.type() != Value::Type::Uid)
                throw KeyedArchiveError("keyed archive object " + std::to_string(owner.value) +
                                        " lists something that is not a reference");
            refs.push_back(r.toUid());
        }
        return refs;
    }

    // Counts the value itself and everything nested in it, but not dictionary keys: [1, [2, 3]]
    // gives 5, namely two arrays and three numbers.
    static std::uint64_t valuesIn(const Value& v) {
        std::uint64_t n = 1;
        for (const Value& item : v.asArray()) n += valuesIn(item);
        for (const auto& [key, item] : v.asDictionary()) n += valuesIn(item);
        return n;
    }

    // A reference without a recorded count is null, which plain() answers before it counts
    // anything, and null is one value.
    std::uint64_t plainValuesOf(Uid uid) const {
        auto it = plainValues.find(uid.value);
        return it == plainValues.end() ? 1 : it->second;
    }

    // `values` and `more` are each at most the bound, so the sum cannot overflow.
    std::uint64_t added(Uid uid, std::uint64_t values, std::uint64_t more) const {
        if (values + more > maxPlainValues)
            throw KeyedArchiveError("keyed archive object " + std::to_string(uid.value) +
                                    " expands to more than " + std::to_string(maxPlainValues) +
                                    " values through shared references");
        return values + more;
    }

    // Decodes one entry into a self-contained Value, following references recursively. Null,
    // cached and inline entries are answered at once; the others are decoded by class name,
    // counted and cached.
    Value plain(Uid uid) {
        if (uid.value == 0) return Value();
        if (auto it = plainDecoded.find(uid.value); it != plainDecoded.end()) return it->second;
        const Value& e = entry(uid);
        if (!e.isDictionary()) { // inline string, number, data
            // An inline entry may itself be a nested list, so its full size is recorded for the
            // containers that refer to it.
            if (!plainValues.count(uid.value)) plainValues[uid.value] = added(uid, 0, valuesIn(e));
            return e;
        }
        const std::string name = classOf(uid, e).first;
        // insert reports false when the index is already there, which happens only for an entry
        // still being decoded further up the call chain. Without this check a list holding itself
        // would recurse until the depth limit.
        if (!plainInProgress.insert(uid.value).second)
            throw KeyedArchiveError("keyed archive object " + std::to_string(uid.value) + " (" + name +
                                    ") contains itself");
        // Removes the mark on return and on exceptions alike, so two siblings may refer to the
        // same entry; only an enclosing entry is refused.
        struct Done {
            std::unordered_set<std::uint64_t>& s;
            std::uint64_t u;
            ~Done() { s.erase(u); }
        } done{plainInProgress, uid.value};
        Deeper deeper(depth);
        Value v;
        // The container itself counts as one value, before its items are added.
        std::uint64_t values = 1;
        if (isOneOf(name, {"NSArray", "NSMutableArray"})) {
            Value::Array items;
            for (Uid r : references(uid, e["NS.objects"])) {
                items.push_back(plain(r));
                // Ten references to one array of 100 numbers add 10 times 101, or 1010 values,
                // although the archive stores that array once. Checking after each item ends an
                // oversized expansion early instead of at the end.
                values = added(uid, values, plainValuesOf(r));
            }
            v = Value(std::move(items));
        } else if (isOneOf(name, {"NSDictionary", "NSMutableDictionary"})) {
            const auto keys = references(uid, e["NS.keys"]);
            const auto refs = references(uid, e["NS.objects"]);
            // Keys and objects are paired by position, so lists of unequal length cannot be
            // matched up.
            if (keys.size() != refs.size())
                throw KeyedArchiveError("keyed archive dictionary " + std::to_string(uid.value) +
                                        " has different numbers of keys and objects");
            Value::Dictionary d;
            for (std::size_t i = 0; i < keys.size(); ++i) {
                // Keys go through plain() as well, so a key may be an inline string or an NSString
                // entry.
                const Value key = plain(keys[i]);
                if (!key.isString())
                    throw KeyedArchiveError("keyed archive dictionary " + std::to_string(uid.value) +
                                            " has a key that is not a string");
                d.set(key.toString(), plain(refs[i]));
                values = added(uid, values, plainValuesOf(refs[i]));
            }
            v = Value(std::move(d));
        } else if (name == "NSDate") {
            v = Value(Date{e["NS.time"].toDouble()});
        } else if (isOneOf(name, {"NSData", "NSMutableData"})) {
            v = Value(e["NS.data"].toData());
        } else if (isOneOf(name, {"NSString", "NSMutableString"})) {
            v = Value(e["NS.string"].toString());
        } else {
            // The object is not created here. The caller can pass the Uid on to
            // decodeObjectForReference, the counterpart of the archiver's referenceForObject.
            v = Value(uid); // an object of another class: its reference
        }
        // Recorded once the value is complete, so containers that refer to it later count its full
        // size.
        plainValues[uid.value] = values;
        plainDecoded.emplace(uid.value, v);
        return v;
    }

    // Creates the object through the resolver, then lets it read its own entries. An object
    // reached again through a cycle is handed out before its initWithCoder has returned, so
    // initWithCoder should not rely on the contents of the objects it decodes.
    std::shared_ptr<Coding> object(Uid uid, KeyedUnarchiver& coder) {
        if (uid.value == 0) return nullptr;
        if (auto it = decoded.find(uid.value); it != decoded.end()) return it->second;
        const Value& e = entry(uid);
        if (!e.isDictionary()) return nullptr; // a plain inline value is no object
        auto [name, chain] = classOf(uid, e);
        // A null answer is remembered too, so the resolver is asked once for each such entry.
        std::shared_ptr<Coding> o = resolver ? resolver(name, chain) : nullptr;
        // Registered before its entries are read, so that references back to it (cycles) get it.
        decoded.emplace(uid.value, o);
        if (!o) return nullptr;
        Deeper deeper(depth);
        // The pointer stays valid because the archive is not changed once the constructor has
        // filled it in.
        stack.push_back(&e.asDictionary());
        struct Pop {
            std::vector<const Value::Dictionary*>& s;
            ~Pop() { s.pop_back(); }
        } pop{stack};
        // The decode calls made in here read from the entry just pushed; objects nested in it push
        // theirs on top and pop them before returning.
        o->initWithCoder(coder);
        return o;
    }

    // A stored scalar: inline (encodeInt64 and friends) or a reference to a plain value.
    Value scalar(const std::string& key) {
        const Value& v = stored(key);
        return v.type() == Value::Type::Uid ? plain(v.toUid()) : v;
    }
};

KeyedUnarchiver::KeyedUnarchiver(const Bytes& archive, ClassResolver resolver)
    : KeyedUnarchiver(parseArchive(archive), std::move(resolver)) {}

// The shape is checked before anything is stored: a dictionary with the right "$archiver", a
// non-empty "$objects" array and a "$top" dictionary. The other methods count on these.
KeyedUnarchiver::KeyedUnarchiver(const Value& archive, ClassResolver resolver) : impl_(std::make_shared<Impl>()) {
    if (!archive.isDictionary()) throw KeyedArchiveError("not a keyed archive: not a dictionary");
    if (archive["$archiver"].toString() != "NSKeyedArchiver")
        throw KeyedArchiveError("not a keyed archive: no \"$archiver\" = \"NSKeyedArchiver\"");
    if (!archive["$objects"].isArray() || archive["$objects"].count() == 0 || !archive["$top"].isDictionary())
        throw KeyedArchiveError("not a keyed archive: \"$objects\" or \"$top\" missing");
    impl_->archive = archive;
    // Both pointers must be taken from the member copy and not from the parameter, which may be
    // gone once the constructor returns.
    impl_->objects = &impl_->archive["$objects"].asArray();
    impl_->top = &impl_->archive["$top"].asDictionary();
    // An archive with 1000 values in "$objects" may expand to 1000 + 65536 = 66536 values for one
    // decoded entry.
    impl_->maxPlainValues = Impl::valuesIn(impl_->archive["$objects"]) + Impl::kValuesFromSharing;
    impl_->resolver = std::move(resolver);
}

bool KeyedUnarchiver::containsValueForKey(const std::string& key) const {
    return impl_->current().contains(storedKey(key));
}
// These methods are const although scalar() fills the caches: the constness of the shared pointer
// does not extend to the Impl behind it.
bool KeyedUnarchiver::decodeBool(const std::string& key) const { return impl_->scalar(key).toBool(); }
std::int64_t KeyedUnarchiver::decodeInt64(const std::string& key) const { return impl_->scalar(key).toInt(); }
float KeyedUnarchiver::decodeFloat(const std::string& key) const { return impl_->scalar(key).toFloat(); }
double KeyedUnarchiver::decodeDouble(const std::string& key) const { return impl_->scalar(key).toDouble(); }
std::string KeyedUnarchiver::decodeString(const std::string& key) const { return impl_->scalar(key).toString(); }
Value KeyedUnarchiver::decodeValue(const std::string& key) { return impl_->scalar(key); }

// A value stored inline under the key is no object and gives null, as do a null reference and a
// class the resolver does not know.
std::shared_ptr<Coding> KeyedUnarchiver::decodeObject(const std::string& key) {
    const Value& v = impl_->stored(key);
    return v.type() == Value::Type::Uid ? impl_->object(v.toUid(), *this) : nullptr;
}

// Positions are kept: an item that is null or of an unknown class appears as a null pointer. A key
// holding no reference, or the null one, gives an empty list.
std::vector<std::shared_ptr<Coding>> KeyedUnarchiver::decodeObjects(const std::string& key) {
    std::vector<std::shared_ptr<Coding>> out;
    const Value& v = impl_->stored(key);
    if (v.type() != Value::Type::Uid || v.toUid().value == 0) return out;
    const Value& list = impl_->entry(v.toUid());
    for (Uid r : impl_->references(v.toUid(), list["NS.objects"])) out.push_back(impl_->object(r, *this));
    return out;
}

std::shared_ptr<Coding> KeyedUnarchiver::decodeObjectForReference(Uid reference) {
    return impl_->object(reference, *this);
}

// Looks up the class name without creating the object or asking the resolver. The index checks
// come before entry(), which would raise, so a reference out of range gives an empty name.
std::string KeyedUnarchiver::classNameForKey(const std::string& key) const {
    const Value& v = impl_->stored(key);
    if (v.type() != Value::Type::Uid || v.toUid().value >= impl_->objects->size()) return {};
    const Value& e = impl_->entry(v.toUid());
    const Value& c = e["$class"];
    if (c.type() != Value::Type::Uid || c.toUid().value >= impl_->objects->size()) return {};
    return impl_->entry(c.toUid())["$classname"].toString();
}

// Gives null when the root is stored inline or its class is unknown, so a caller must check the
// answer even for a well-formed archive.
std::shared_ptr<Coding> KeyedUnarchiver::decodeRootObject() {
    const Value& root = impl_->top->get("root");
    return root.type() == Value::Type::Uid ? impl_->object(root.toUid(), *this) : nullptr;
}

// A root stored inline is answered as it stands; a reference is decoded under the cycle, depth and
// size limits of plain().
Value KeyedUnarchiver::decodeRootValue() {
    const Value& root = impl_->top->get("root");
    return root.type() == Value::Type::Uid ? impl_->plain(root.toUid()) : root;
}

} // namespace platform

/*
 * Converts platform::Value trees into shared, immutable objects and back. PXValue::make chooses
 * the class for a value, and the containers' fromValue calls it again for each element, so nesting
 * is followed to any depth; toValue walks the same tree in the other direction. A null value is a
 * null reference throughout, which is why the helpers for equality, class name and description
 * accept one.
 */
#include "engine/PXValue.h"
#include "engine/PXBoxedValue.h"
#include <cstdio>

namespace plexa {

// Two nulls are equal, a null and an object are not. The same object on both sides is equal
// without isEqual being asked.
bool isEqualObject(const PXRef& a, const PXRef& b) {
    if (!a || !b) return !a && !b;
    return a == b || a->isEqual(*b);
}

std::string className(const PXRef& v) { return v ? v->objectClass().name() : "nil"; }
std::string describe(const PXRef& v) { return v ? v->description() : "<null>"; }

PXValue::PXValue(platform::Value leaf) : value_(std::move(leaf)) {}

PXRef PXValue::make(const platform::Value& v) {
    using T = platform::Value::Type;
    switch (v.type()) {
    case T::Null: return nullptr;
    case T::Dictionary: return PXDictionary::fromValue(v);
    case T::Array: return PXArray::fromValue(v);
    default: return std::make_shared<const PXValue>(v);
    }
}

std::shared_ptr<const PXValue> PXValue::number(double d) { return std::make_shared<const PXValue>(platform::Value(d)); }
std::shared_ptr<const PXValue> PXValue::integer(long long i) { return std::make_shared<const PXValue>(platform::Value(i)); }
std::shared_ptr<const PXValue> PXValue::string(std::string s) {
    return std::make_shared<const PXValue>(platform::Value(std::move(s)));
}
std::shared_ptr<const PXValue> PXValue::data(platform::Bytes bytes) {
    return std::make_shared<const PXValue>(platform::Value(std::move(bytes)));
}

// Booleans, integers and reals all report the number class, so the class alone does not tell them
// apart.
const PXClass& PXValue::objectClass() const {
    using T = platform::Value::Type;
    switch (value_.type()) {
    case T::Bool: case T::Integer: case T::Real: return PXClass::NSNumber();
    case T::String: return PXClass::NSString();
    case T::Data: return PXClass::NSData();
    case T::Date: return PXClass::NSDate();
    default: return PXClass::NSObject();
    }
}

bool PXValue::isEqual(const PXObject& other) const {
    auto o = dynamic_cast<const PXValue*>(&other);
    return o && o->value_ == value_;
}

std::shared_ptr<const PXDictionary> PXDictionary::make(std::vector<Entry> entries) {
    return std::make_shared<const PXDictionary>(std::move(entries));
}

// A value that is not a dictionary gives an empty dictionary, not null. A null element keeps its
// key, with a null reference as its value.
std::shared_ptr<const PXDictionary> PXDictionary::fromValue(const platform::Value& dict) {
    std::vector<Entry> entries;
    if (dict.isDictionary()) {
        entries.reserve(dict.count());
        for (auto& [k, v] : dict.asDictionary()) entries.emplace_back(k, PXValue::make(v));
    }
    return make(std::move(entries));
}

// Linear search; the first match wins if a key occurs twice, as make does not check for that. A
// null result means either a missing key or a null entry.
PXRef PXDictionary::objectForKey(std::string_view key) const {
    for (auto& [k, v] : entries_)
        if (k == key) return v;
    return nullptr;
}

// Passes no completeness flag, so the caller is not told about parts that could not be converted.
platform::Value PXDictionary::valueForKey(std::string_view key) const { return toValue(objectForKey(key)); }

// Returns a changed copy and leaves this dictionary as it is. From {a, b, c}, a new value for b
// keeps its place in the middle, a null one gives {a, c}, and an unknown key goes to the end.
std::shared_ptr<const PXDictionary> PXDictionary::with(std::string_view key, PXRef v) const {
    std::vector<Entry> entries;
    entries.reserve(entries_.size() + 1);
    bool replaced = false;
    for (auto& e : entries_) {
        if (e.first == key) {
            replaced = true;
            // Copied, not moved: the loop goes on and a repeated key would need the value again.
            if (v) entries.emplace_back(e.first, v);
        } else {
            entries.push_back(e);
        }
    }
    if (!replaced && v) entries.emplace_back(std::string(key), std::move(v));
    return make(std::move(entries));
}

// Entry order does not matter: {a = 1, b = 2} equals {b = 2, a = 1}, since each key is looked up
// in the other dictionary.
bool PXDictionary::isEqual(const PXObject& other) const {
    auto o = dynamic_cast<const PXDictionary*>(&other);
    if (!o || o->entries_.size() != entries_.size()) return false;
    for (auto& [k, v] : entries_)
        if (!isEqualObject(v, o->objectForKey(k))) return false;
    return true;
}

std::string PXDictionary::description() const {
    std::string s = "{";
    for (auto& [k, v] : entries_) s += "\n    " + k + " = " + describe(v) + ";";
    return s + (entries_.empty() ? "}" : "\n}");
}

std::shared_ptr<const PXArray> PXArray::make(std::vector<PXRef> items) {
    return std::make_shared<const PXArray>(std::move(items));
}

std::shared_ptr<const PXArray> PXArray::fromValue(const platform::Value& array) {
    std::vector<PXRef> items;
    if (array.isArray()) {
        items.reserve(array.count());
        for (auto& v : array.asArray()) items.push_back(PXValue::make(v));
    }
    return make(std::move(items));
}

// Compares position by position, so unlike in a dictionary the order counts.
bool PXArray::isEqual(const PXObject& other) const {
    auto o = dynamic_cast<const PXArray*>(&other);
    if (!o || o->items_.size() != items_.size()) return false;
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (!isEqualObject(items_[i], o->items_[i])) return false;
    return true;
}

std::string PXArray::description() const {
    std::string s = "(";
    for (std::size_t i = 0; i < items_.size(); ++i) s += (i ? ", " : "") + describe(items_[i]);
    return s + ")";
}

// `complete` is only ever set to false here, so the caller must set it to true before the call. A
// null reference converts to a null value and does not count as incomplete.
platform::Value toValue(const PXRef& v, bool* complete) {
    if (!v) return {};
    if (auto leaf = dynamic_cast<const PXValue*>(v.get())) return leaf->value();
    if (auto d = dynamic_cast<const PXDictionary*>(v.get())) {
        platform::Value out = platform::Value::dictionary();
        for (auto& [k, e] : d->entries()) {
            platform::Value ev = toValue(e, complete);
            if (!ev.isNull()) out.set(k, std::move(ev));
        }
        return out;
    }
    if (auto a = dynamic_cast<const PXArray*>(v.get())) {
        platform::Value out = platform::Value::array();
        for (auto& e : a->items()) {
            platform::Value ev = toValue(e, complete);
            // Nulls are left out, which moves later items forward: [1, null, 3] comes back as [1,
            // 3].
            if (!ev.isNull()) out.append(std::move(ev));
        }
        return out;
    }
    // Reached for an object that is neither leaf, dictionary nor array; its container then omits
    // it, and this flag is the only trace.
    if (complete) *complete = false;
    return {};
}

} // namespace plexa

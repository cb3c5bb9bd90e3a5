#pragma once
// The property-list shaped values of the engine: numbers, strings, data and dates (PXValue, a
// platform::Value leaf), dictionaries (PXDictionary) and arrays (PXArray) whose entries are any
// values, engine objects of the program included (a job dictionary carries the photographs).
// Conversions to and from platform::Value are deep; objects that have no property-list form are
// left out of the platform::Value.
#include "engine/PXObject.h"
#include "platform/foundation/Value.h"
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plexa {

class PXDictionary;
class PXArray;

// A number (bool, integer, real), string, data or date.
class PXValue final : public PXObject {
public:
    // A leaf value; a dictionary or array Value gives a PXDictionary or PXArray, Null gives nullptr.
    static PXRef make(const platform::Value& v);
    static std::shared_ptr<const PXValue> number(double d);
    static std::shared_ptr<const PXValue> integer(long long i);
    static std::shared_ptr<const PXValue> string(std::string s);
    static std::shared_ptr<const PXValue> data(platform::Bytes bytes);

    const platform::Value& value() const { return value_; }
    const PXClass& objectClass() const override;
    bool isEqual(const PXObject& other) const override;
    std::string description() const override { return value_.description(); }

    explicit PXValue(platform::Value leaf); // use make()
private:
    platform::Value value_;
    [[no_unique_address]] PXMonitorLevel pxMonitorLevel_{this}; // after value_: the class depends on it
};

class PXDictionary final : public PXObject {
public:
    using Entry = std::pair<std::string, PXRef>;
    PXDictionary() = default;
    explicit PXDictionary(std::vector<Entry> entries) : entries_(std::move(entries)) {}
    static std::shared_ptr<const PXDictionary> make(std::vector<Entry> entries = {});
    // Deep conversion of a dictionary Value (an empty dictionary for any other Value).
    static std::shared_ptr<const PXDictionary> fromValue(const platform::Value& dict);

    std::size_t count() const { return entries_.size(); }
    const std::vector<Entry>& entries() const { return entries_; }
    PXRef objectForKey(std::string_view key) const; // nullptr when absent
    template <typename T> std::shared_ptr<const T> objectForKey(std::string_view key) const {
        return std::dynamic_pointer_cast<const T>(objectForKey(key));
    }
    // The entry as a platform::Value (deep; Null when absent or without a property-list form).
    platform::Value valueForKey(std::string_view key) const;
    std::string stringForKey(std::string_view key) const { return valueForKey(key).toString(); }
    // A copy with `key` set to `v` (nullptr removes it); the receiver is not changed.
    std::shared_ptr<const PXDictionary> with(std::string_view key, PXRef v) const;
    std::shared_ptr<const PXDictionary> with(std::string_view key, const platform::Value& v) const {
        return with(key, PXValue::make(v));
    }

    const PXClass& objectClass() const override { return PXClass::NSDictionary(); }
    bool isEqual(const PXObject& other) const override;
    std::string description() const override;
private:
    std::vector<Entry> entries_;
    [[no_unique_address]] PXMonitorLevel pxMonitorLevel_{this};
};

class PXArray final : public PXObject {
public:
    PXArray() = default;
    explicit PXArray(std::vector<PXRef> items) : items_(std::move(items)) {}
    static std::shared_ptr<const PXArray> make(std::vector<PXRef> items = {});
    static std::shared_ptr<const PXArray> fromValue(const platform::Value& array);

    std::size_t count() const { return items_.size(); }
    const std::vector<PXRef>& items() const { return items_; }
    PXRef objectAtIndex(std::size_t i) const { return i < items_.size() ? items_[i] : nullptr; }

    const PXClass& objectClass() const override { return PXClass::NSArray(); }
    bool isEqual(const PXObject& other) const override;
    std::string description() const override;
private:
    std::vector<PXRef> items_;
    [[no_unique_address]] PXMonitorLevel pxMonitorLevel_{this};
};

// Deep conversion to a platform::Value; `complete` (when given) is cleared when some object had no
// property-list form and was left out.
platform::Value toValue(const PXRef& v, bool* complete = nullptr);

} // namespace plexa

#pragma once
// Value: the property-list value (dictionary, array, string, integer, real, bool, data, date, plus the
// UID of keyed archives). Copies are cheap: containers and data share their storage and are copied on
// the first write (copy-on-write), so a Value handed between threads is never changed under a reader.
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform {

class Value;
using Bytes = std::vector<std::uint8_t>;

// A point in time: seconds since 2001-01-01 00:00:00 UTC (the property-list epoch).
struct Date {
    double secondsSinceReferenceDate = 0;
    static Date now();
    static Date fromUnixTime(double seconds);
    double unixTime() const;
    bool operator==(const Date&) const = default;
};

// A keyed-archive object reference.
struct Uid {
    std::uint64_t value = 0;
    bool operator==(const Uid&) const = default;
};

class Value {
public:
    enum class Type { Null, Bool, Integer, Real, String, Data, Date, Array, Dictionary, Uid };
    using Array = std::vector<Value>;
    // Keys kept in insertion order; lookups are linear below a few dozen keys and indexed above.
    class Dictionary;

    Value();                                   // Null ("nil")
    Value(std::nullptr_t);
    Value(bool b);
    Value(int i);
    Value(long i);
    Value(long long i);
    Value(unsigned i);
    Value(unsigned long i);
    Value(unsigned long long i);
    Value(double d);
    Value(float f);
    Value(const char* s);
    Value(std::string s);
    Value(std::string_view s);
    Value(Bytes data);
    Value(Date d);
    Value(Uid u);
    Value(Array a);
    Value(Dictionary d);
    Value(std::initializer_list<std::pair<std::string, Value>> dict); // a dictionary literal
    static Value array(std::initializer_list<Value> items = {});
    static Value dictionary();

    Type type() const;
    bool isNull() const { return type() == Type::Null; }
    bool isNumber() const { return type() == Type::Integer || type() == Type::Real || type() == Type::Bool; }
    bool isString() const { return type() == Type::String; }
    bool isArray() const { return type() == Type::Array; }
    bool isDictionary() const { return type() == Type::Dictionary; }
    bool isData() const { return type() == Type::Data; }
    explicit operator bool() const { return !isNull(); }

    // Typed reads. Numbers convert among themselves (bool, integer, real), as NSNumber does:
    // integers keep their 64 bits between toInt and toUInt, reals truncate and saturate (NaN
    // gives 0); any other type answers the fallback.
    bool toBool(bool fallback = false) const;
    std::int64_t toInt(std::int64_t fallback = 0) const;
    std::uint64_t toUInt(std::uint64_t fallback = 0) const;
    double toDouble(double fallback = 0) const;
    float toFloat(float fallback = 0) const { return static_cast<float>(toDouble(fallback)); }
    std::string toString(std::string fallback = {}) const; // strings only
    const Bytes& toData() const;                           // empty for non-data
    Date toDate() const;
    Uid toUid() const;
    bool isRealNumber() const { return type() == Type::Real; }

    // Containers. Reads on the wrong type answer an empty container or Null; writes on a Null value
    // (or any other non-container) turn it into an empty container first.
    const Array& asArray() const;
    Array& mutableArray();
    const Dictionary& asDictionary() const;
    Dictionary& mutableDictionary();
    std::size_t count() const;                   // elements of an array or dictionary, else 0
    const Value& operator[](std::size_t index) const; // Null when out of range
    const Value& operator[](std::string_view key) const; // Null when absent or not a dictionary
    Value& at(std::string_view key);             // inserts Null when absent
    void set(std::string_view key, Value v);     // Null removes the key, as nil does
    void remove(std::string_view key);
    bool contains(std::string_view key) const;
    void append(Value v);

    bool operator==(const Value& other) const;   // deep; Integer 1 == Real 1.0 as numbers compare
    bool operator!=(const Value& other) const { return !(*this == other); }
    bool identical(const Value& other) const;    // same shared storage (or equal scalars)

    std::string description() const;             // debugging text in the old-style plist form

private:
    struct Storage;
    std::shared_ptr<Storage> s_;
    template <typename T> static std::shared_ptr<Storage> store(T&& x); // defined in Value.cpp
    void detach();
    friend class Dictionary;
};

class Value::Dictionary {
public:
    using Entry = std::pair<std::string, Value>;
    Dictionary() = default;
    Dictionary(std::initializer_list<Entry> entries);
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);
    const Value& get(std::string_view key) const;   // Null when absent
    Value& operator[](std::string_view key);        // inserts Null when absent
    void set(std::string_view key, Value v);        // replaces in place, appends when new; Null removes
    bool remove(std::string_view key);
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    std::vector<std::string> keys() const;
    std::vector<std::string> sortedKeys() const;
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }
    // Mutable iteration may change values, never keys (the key index would go stale).
    auto begin() { return entries_.begin(); }
    auto end() { return entries_.end(); }
    bool operator==(const Dictionary& other) const; // order-independent
private:
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view k) const noexcept { return std::hash<std::string_view>{}(k); }
    };
    std::vector<Entry> entries_;
    // Key -> position in entries_, kept only while the dictionary is larger than kIndexedSize.
    std::unordered_map<std::string, std::size_t, KeyHash, std::equal_to<>> index_;
    static constexpr std::size_t kIndexedSize = 24;
    void rebuildIndex();
};

} // namespace platform

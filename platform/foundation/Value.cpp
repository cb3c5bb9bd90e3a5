/*
 * Holds a property-list value of varying type behind a shared pointer, with conversions, container
 * access, comparison and a text form. Constructors wrap their argument in a new Storage, while
 * Null is an empty pointer; copying a value only shares its Storage. Reads check the type first
 * and answer a fallback or a static empty object on a mismatch. Container writes pass through
 * mutableArray or mutableDictionary, which give this value storage of its own before handing out a
 * reference, so other copies keep their contents. Dictionary keeps its entries in a vector for
 * order and adds a key index once it grows large; the two must change together.
 */
#include "platform/foundation/Value.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <ctime>
#include <limits>
#include <variant>

namespace platform {

namespace {

// Seconds from 1970-01-01 to 2001-01-01 (UTC).
constexpr double kReferenceDateUnixTime = 978307200.0;

// An integer as its 64 bits; `isUnsigned` marks values above INT64_MAX, which only unsigned
// constructors (and property lists holding such numbers) make.
struct Integer {
    std::uint64_t bits = 0;
    bool isUnsigned = false;
    std::int64_t asSigned() const { return static_cast<std::int64_t>(bits); }
    double asDouble() const { return isUnsigned ? static_cast<double>(bits) : static_cast<double>(asSigned()); }
};

Integer makeSigned(long long i) { return {static_cast<std::uint64_t>(i), false}; }
// The flag is set only above INT64_MAX, so 5u and 5 are both stored as {5, false}. Equality relies
// on this single form, as it compares the bits and the flag.
Integer makeUnsigned(unsigned long long u) {
    return {u, u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())};
}

// Exact comparison of an integer with a real: 2^53 + 1 must not equal 2^53.
bool integerEqualsReal(const Integer& i, double r) {
    // NaN, infinities and fractions equal no integer. Dropping them here also keeps them out of
    // the casts below.
    if (!std::isfinite(r) || std::trunc(r) != r) return false;
    // The range is tested before each cast because casting a double that does not fit the integer
    // type is undefined. -2^63 is included, since it is INT64_MIN, but 2^63 is not. The integer is
    // never turned into a double: 9007199254740993 would round to 9007199254740992 and match
    // wrongly.
    constexpr double two63 = 9223372036854775808.0;
    if (i.isUnsigned) return r >= two63 && r < 2 * two63 && static_cast<std::uint64_t>(r) == i.bits;
    return r >= -two63 && r < two63 && static_cast<std::int64_t>(r) == i.asSigned();
}

std::int64_t saturatingInt(double d) {
    // NaN fails every ordered comparison, so it must be caught before the limits or it would reach
    // the cast.
    if (std::isnan(d)) return 0;
    // This literal rounds to 2^63 as a double, the first value that does not fit, so >= stops
    // exactly the reals that would overflow the cast.
    if (d >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
    if (d <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(d);
}

std::uint64_t saturatingUInt(double d) {
    // Negative reals clamp to 0, so -1.0 gives 0 here, although an Integer -1 read by toUInt gives
    // 2^64 - 1.
    if (std::isnan(d) || d <= 0) return 0;
    if (d >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(d);
}

} // namespace

// The alternatives follow the order of Value::Type, so the index is the type.
struct Value::Storage {
    // std::monostate only holds index 0 for Type::Null. A new type must be added at the same
    // position here and in Value::Type, because type() casts the index without a check.
    std::variant<std::monostate, bool, Integer, double, std::string, Bytes, Date, Array, Dictionary, Uid> v;
};

namespace {

// Lookups return references, so a miss needs a Null object that outlives the call; this one is
// shared by them all.
const Value& nullValue() {
    static const Value v;
    return v;
}

} // namespace

// Callers convert to the exact type of an alternative first (float to double, const char* to
// std::string, integers to Integer), so the assignment selects the intended one.
template <typename T> std::shared_ptr<Value::Storage> Value::store(T&& x) {
    auto s = std::make_shared<Storage>();
    s->v = std::forward<T>(x);
    return s;
}

// ---- Date

Date Date::now() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    return fromUnixTime(std::chrono::duration<double>(since).count());
}

// Moves the origin from 1970 to 2001: Unix time 978307201.5 becomes 1.5, and earlier moments
// become negative.
Date Date::fromUnixTime(double seconds) { return Date{seconds - kReferenceDateUnixTime}; }

double Date::unixTime() const { return secondsSinceReferenceDate + kReferenceDateUnixTime; }

// ---- Value construction

Value::Value() = default;
Value::Value(std::nullptr_t) {}
Value::Value(bool b) : s_(store(b)) {}
Value::Value(int i) : s_(store(makeSigned(i))) {}
Value::Value(long i) : s_(store(makeSigned(i))) {}
Value::Value(long long i) : s_(store(makeSigned(i))) {}
Value::Value(unsigned i) : s_(store(makeUnsigned(i))) {}
Value::Value(unsigned long i) : s_(store(makeUnsigned(i))) {}
Value::Value(unsigned long long i) : s_(store(makeUnsigned(i))) {}
Value::Value(double d) : s_(store(d)) {}
Value::Value(float f) : s_(store(static_cast<double>(f))) {}
// A null pointer makes a Null value, not an empty string.
Value::Value(const char* s) : s_(s ? store(std::string(s)) : nullptr) {}
Value::Value(std::string s) : s_(store(std::move(s))) {}
Value::Value(std::string_view s) : s_(store(std::string(s))) {}
Value::Value(Bytes data) : s_(store(std::move(data))) {}
Value::Value(Date d) : s_(store(d)) {}
Value::Value(Uid u) : s_(store(u)) {}
Value::Value(Array a) : s_(store(std::move(a))) {}
Value::Value(Dictionary d) : s_(store(std::move(d))) {}
Value::Value(std::initializer_list<std::pair<std::string, Value>> dict) {
    Dictionary d;
    // Going through set means that a pair with a Null value adds no entry, and a repeated key
    // keeps its first position but takes the last value.
    for (const auto& [k, v] : dict) d.set(k, v);
    s_ = store(std::move(d));
}

Value Value::array(std::initializer_list<Value> items) { return Value(Array(items)); }
Value Value::dictionary() { return Value(Dictionary()); }

Value::Type Value::type() const { return s_ ? static_cast<Type>(s_->v.index()) : Type::Null; }

// Copies the storage only if another Value shares it. The copy is one level deep: nested
// containers stay shared until they are written themselves, so changing one element of a large
// tree does not duplicate the whole tree.
void Value::detach() {
    if (s_ && s_.use_count() > 1) s_ = std::make_shared<Storage>(*s_);
}

// ---- Typed reads

bool Value::toBool(bool fallback) const {
    switch (type()) {
    case Type::Bool: return std::get<bool>(s_->v);
    case Type::Integer: return std::get<Integer>(s_->v).bits != 0;
    // Tests the real itself, not its truncated value: 0.5 is true here although toInt gives 0.
    case Type::Real: return std::get<double>(s_->v) != 0;
    default: return fallback;
    }
}

std::int64_t Value::toInt(std::int64_t fallback) const {
    switch (type()) {
    case Type::Bool: return std::get<bool>(s_->v) ? 1 : 0;
    // Reinterprets the bits and does not saturate: an Integer of 2^63 reads as INT64_MIN, while a
    // Real of 2^63 gives INT64_MAX.
    case Type::Integer: return std::get<Integer>(s_->v).asSigned();
    case Type::Real: return saturatingInt(std::get<double>(s_->v));
    default: return fallback;
    }
}

std::uint64_t Value::toUInt(std::uint64_t fallback) const {
    switch (type()) {
    case Type::Bool: return std::get<bool>(s_->v) ? 1 : 0;
    case Type::Integer: return std::get<Integer>(s_->v).bits; // two's complement, as NSNumber does
    case Type::Real: return saturatingUInt(std::get<double>(s_->v));
    default: return fallback;
    }
}

double Value::toDouble(double fallback) const {
    switch (type()) {
    case Type::Bool: return std::get<bool>(s_->v) ? 1 : 0;
    case Type::Integer: return std::get<Integer>(s_->v).asDouble();
    case Type::Real: return std::get<double>(s_->v);
    default: return fallback;
    }
}

std::string Value::toString(std::string fallback) const {
    // Numbers are not formatted here; they answer the fallback like any other non-string. Use
    // description() for text.
    return type() == Type::String ? std::get<std::string>(s_->v) : fallback;
}

const Bytes& Value::toData() const {
    static const Bytes empty;
    return type() == Type::Data ? std::get<Bytes>(s_->v) : empty;
}

Date Value::toDate() const { return type() == Type::Date ? std::get<Date>(s_->v) : Date{}; }
Uid Value::toUid() const { return type() == Type::Uid ? std::get<Uid>(s_->v) : Uid{}; }

// ---- Containers

const Value::Array& Value::asArray() const {
    static const Array empty;
    return type() == Type::Array ? std::get<Array>(s_->v) : empty;
}

// A write on any other type replaces it with an empty container, as assigning one would.
Value::Array& Value::mutableArray() {
    if (type() != Type::Array) s_ = store(Array{});
    else detach();
    return std::get<Array>(s_->v);
}

const Value::Dictionary& Value::asDictionary() const {
    static const Dictionary empty;
    return type() == Type::Dictionary ? std::get<Dictionary>(s_->v) : empty;
}

Value::Dictionary& Value::mutableDictionary() {
    if (type() != Type::Dictionary) s_ = store(Dictionary{});
    else detach();
    // Both branches above leave a Dictionary that this value alone owns, so std::get cannot fail.
    return std::get<Dictionary>(s_->v);
}

std::size_t Value::count() const {
    switch (type()) {
    case Type::Array: return std::get<Array>(s_->v).size();
    case Type::Dictionary: return std::get<Dictionary>(s_->v).size();
    default: return 0;
    }
}

const Value& Value::operator[](std::size_t index) const {
    const Array& a = asArray();
    return index < a.size() ? a[index] : nullValue();
}

const Value& Value::operator[](std::string_view key) const { return asDictionary().get(key); }

// A Null inserted here stays as an entry, so contains() is then true, unlike after set() with
// Null. The reference is valid only until the dictionary next gains or loses an entry.
Value& Value::at(std::string_view key) { return mutableDictionary()[key]; }

void Value::set(std::string_view key, Value v) {
    // Handled before mutableDictionary, so that setting Null on a value that is not a dictionary
    // leaves it as it is.
    if (v.isNull()) {
        remove(key);
        return;
    }
    mutableDictionary().set(key, std::move(v));
}

void Value::remove(std::string_view key) {
    // Checking first avoids copying shared storage, or replacing a non-dictionary with an empty
    // one, when there is nothing to remove.
    if (contains(key)) mutableDictionary().remove(key);
}

bool Value::contains(std::string_view key) const { return asDictionary().contains(key); }

// Unlike a dictionary's set, this keeps a Null as an element. On a value that is not an array, the
// old content is dropped and the result has one element.
void Value::append(Value v) { mutableArray().push_back(std::move(v)); }

// ---- Comparison

bool Value::operator==(const Value& other) const {
    // Values sharing storage need no deep walk. Two Nulls also end here, as both pointers are
    // empty.
    if (s_ == other.s_) return true;
    const Type a = type(), b = other.type();
    if (isNumber() && other.isNumber()) {
        if (a == Type::Real && b == Type::Real) return std::get<double>(s_->v) == std::get<double>(other.s_->v);
        // A bool takes part as 0 or 1, so true equals Integer 1 and Real 1.0. The lambda must not
        // be given a Real, which is why the two-reals case returns first and the mixed cases pass
        // only the other side.
        auto asInteger = [](const Value& v) {
            return v.type() == Type::Bool ? makeSigned(std::get<bool>(v.s_->v) ? 1 : 0) : std::get<Integer>(v.s_->v);
        };
        if (a == Type::Real) return integerEqualsReal(asInteger(other), std::get<double>(s_->v));
        if (b == Type::Real) return integerEqualsReal(asInteger(*this), std::get<double>(other.s_->v));
        const Integer x = asInteger(*this), y = asInteger(other);
        // -1 and 2^64 - 1 have the same 64 bits; only the flag tells them apart.
        return x.bits == y.bits && x.isUnsigned == y.isUnsigned;
    }
    if (a != b) return false;
    switch (a) {
    case Type::Null: return true;
    case Type::String: return std::get<std::string>(s_->v) == std::get<std::string>(other.s_->v);
    case Type::Data: return std::get<Bytes>(s_->v) == std::get<Bytes>(other.s_->v);
    case Type::Date: return std::get<Date>(s_->v) == std::get<Date>(other.s_->v);
    case Type::Uid: return std::get<Uid>(s_->v) == std::get<Uid>(other.s_->v);
    // Elements are compared with this same operator, so numbers inside containers also match
    // across types: an array of 1 equals an array of 1.0.
    case Type::Array: return std::get<Array>(s_->v) == std::get<Array>(other.s_->v);
    case Type::Dictionary: return std::get<Dictionary>(s_->v) == std::get<Dictionary>(other.s_->v);
    default: return false;
    }
}

bool Value::identical(const Value& other) const {
    if (s_ == other.s_) return true;
    const Type t = type();
    // Types that can be large count as identical only when they share storage, even if their
    // contents match. The scalars left must have the same type, so Integer 1 and Real 1.0 are
    // equal but not identical.
    if (t != other.type() || t == Type::Array || t == Type::Dictionary || t == Type::Data || t == Type::String)
        return false;
    return *this == other;
}

// ---- Description (old-style property-list text)

namespace {

void quoteString(std::string& out, const std::string& s) {
    // An empty string is quoted, as it would otherwise leave no trace in the output. The parameter
    // is unsigned char because std::isalnum is undefined for negative values.
    const bool plain = !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '_' || c == '.' || c == '/' || c == '$' || c == ':' || c == '-';
    });
    if (plain) {
        out += s;
        return;
    }
    out += '"';
    for (char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        default: out += c;
        }
    }
    out += '"';
}

// Appends to one shared string while recursing. The caller has already written the padding and any
// key, so only inner lines and the closing bracket are padded here, four spaces a level.
void describe(std::string& out, const Value& v, int indent) {
    const std::string pad(static_cast<std::size_t>(indent) * 4, ' ');
    switch (v.type()) {
    case Value::Type::Null: out += "<null>"; break;
    case Value::Type::Bool: out += v.toBool() ? "1" : "0"; break;
    case Value::Type::Integer: {
        // A negative toInt can mean a true negative or a huge unsigned number. Rebuilding from
        // toUInt settles it: -1 becomes 2^64 - 1 with the unsigned flag and no longer equals v, so
        // it prints as -1.
        const bool bigUnsigned = v.toInt() < 0 && v == Value(v.toUInt()); // above INT64_MAX
        out += bigUnsigned ? std::to_string(v.toUInt()) : std::to_string(v.toInt());
        break;
    }
    case Value::Type::Real: {
        char buf[32];
        // Writes the shortest digits that read back as the same double, at most 24 characters.
        // There is no terminating zero, hence the append up to r.ptr. A Real 1.0 prints as 1, like
        // an Integer.
        auto r = std::to_chars(buf, buf + sizeof buf, v.toDouble());
        out.append(buf, r.ptr);
        break;
    }
    case Value::Type::String: quoteString(out, v.toString()); break;
    case Value::Type::Data: {
        static const char* hex = "0123456789abcdef";
        out += '<';
        const Bytes& d = v.toData();
        for (std::size_t i = 0; i < d.size(); ++i) {
            // A space goes before every fifth byte, so 01 02 03 04 05 prints as <01020304 05>.
            if (i && i % 4 == 0) out += ' ';
            out += hex[d[i] >> 4];
            out += hex[d[i] & 15];
        }
        out += '>';
        break;
    }
    case Value::Type::Date: {
        // Years 1 to 9999 as a calendar date; a read file may hold any double (NaN, 1e300),
        // which has no time_t and is shown as its seconds.
        const double unix = std::floor(v.toDate().unixTime());
        // Written as a negated range so that NaN, which fails both comparisons, takes this branch
        // and never reaches the time_t cast. The floor above puts half a second before 1970 at
        // 23:59:59, where a plain cast would round up to midnight.
        if (!(unix >= -62135596800.0 && unix <= 253402300799.0)) {
            char buf[32];
            auto r = std::to_chars(buf, buf + sizeof buf, v.toDate().secondsSinceReferenceDate);
            out += "(date ";
            out.append(buf, r.ptr);
            out += " s from 2001-01-01 00:00:00 +0000)";
            break;
        }
        std::time_t t = static_cast<std::time_t>(unix);
        std::tm tm{};
        gmtime_r(&t, &tm);
        char buf[40];
        std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S +0000", &tm);
        out += buf;
        break;
    }
    case Value::Type::Uid: out += "{value = " + std::to_string(v.toUid().value) + "}"; break;
    case Value::Type::Array: {
        out += "(\n";
        const auto& a = v.asArray();
        for (std::size_t i = 0; i < a.size(); ++i) {
            out += pad + "    ";
            describe(out, a[i], indent + 1);
            // Commas separate array elements, with none after the last, whereas each dictionary
            // entry below ends with a semicolon.
            out += i + 1 < a.size() ? ",\n" : "\n";
        }
        out += pad + ")";
        break;
    }
    case Value::Type::Dictionary: {
        out += "{\n";
        for (const auto& [k, x] : v.asDictionary()) {
            out += pad + "    ";
            quoteString(out, k);
            out += " = ";
            describe(out, x, indent + 1);
            out += ";\n";
        }
        out += pad + "}";
        break;
    }
    }
}

} // namespace

std::string Value::description() const {
    std::string out;
    describe(out, *this, 0);
    return out;
}

// ---- Dictionary

Value::Dictionary::Dictionary(std::initializer_list<Entry> entries) {
    for (const auto& [k, v] : entries) set(k, v);
}

const Value* Value::Dictionary::find(std::string_view key) const {
    // A non-empty index covers every entry, so a miss in it is final. An empty one means the
    // dictionary is small enough to scan.
    if (!index_.empty()) {
        auto it = index_.find(key);
        return it == index_.end() ? nullptr : &entries_[it->second].second;
    }
    for (const auto& e : entries_)
        if (e.first == key) return &e.second;
    return nullptr;
}

Value* Value::Dictionary::find(std::string_view key) {
    // The const overload does the search. The entry belongs to this non-const object, so the const
    // may be cast away.
    return const_cast<Value*>(static_cast<const Dictionary*>(this)->find(key));
}

const Value& Value::Dictionary::get(std::string_view key) const {
    const Value* v = find(key);
    return v ? *v : nullValue();
}

Value& Value::Dictionary::operator[](std::string_view key) {
    if (Value* v = find(key)) return *v;
    entries_.emplace_back(std::string(key), Value());
    // The 25th entry makes the size exceed kIndexedSize and builds the index for all entries; from
    // the 26th on, only the new position is added.
    if (!index_.empty()) index_.emplace(entries_.back().first, entries_.size() - 1);
    else if (entries_.size() > kIndexedSize) rebuildIndex();
    return entries_.back().second;
}

void Value::Dictionary::set(std::string_view key, Value v) {
    if (v.isNull()) {
        remove(key);
        return;
    }
    (*this)[key] = std::move(v);
}

bool Value::Dictionary::remove(std::string_view key) {
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.first == key; });
    if (it == entries_.end()) return false;
    entries_.erase(it);
    rebuildIndex(); // positions after the removed entry moved
    return true;
}

void Value::Dictionary::rebuildIndex() {
    index_.clear();
    // Leaves the index empty at 24 entries or fewer, which sends find back to scanning after
    // removals shrink the dictionary.
    if (entries_.size() <= kIndexedSize) return;
    index_.reserve(entries_.size());
    for (std::size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].first, i);
}

std::vector<std::string> Value::Dictionary::keys() const {
    std::vector<std::string> k;
    k.reserve(entries_.size());
    for (const auto& e : entries_) k.push_back(e.first);
    return k;
}

std::vector<std::string> Value::Dictionary::sortedKeys() const {
    auto k = keys();
    // Sorts by byte value, not by language rules: "B" comes before "a".
    std::sort(k.begin(), k.end());
    return k;
}

bool Value::Dictionary::operator==(const Dictionary& other) const {
    // Keys are unique on both sides, so with equal sizes, finding each key of one in the other
    // proves that neither has extras. A Null entry still differs from an absent key.
    if (size() != other.size()) return false;
    for (const auto& [k, v] : entries_) {
        const Value* o = other.find(k);
        if (!o || !(*o == v)) return false;
    }
    return true;
}

} // namespace platform

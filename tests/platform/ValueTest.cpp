/*
 * Pins down how Value behaves as a variant type: copies share storage until one is written,
 * numbers convert among themselves, null stands for absence, and equality compares content. Reads
 * with [] answer null for what is not there, while writes through set, at and the mutable
 * accessors first separate the value from its other holders. Each test builds its own values and
 * shares no state with the others.
 */
#include "platform/foundation/Value.h"
#include "ValuePrinter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using platform::Bytes;
using platform::Date;
using platform::Value;

namespace {

// Mixes a string, an array and a nested dictionary so that sharing can be tested at depth. Each
// call builds a new value, so comparing two calls tests content and not shared storage.
Value sampleDictionary() {
    return Value{{"name", "first"}, {"list", Value::array({1, 2})}, {"inner", Value{{"x", 1.5}}}};
}

} // namespace

TEST(ValueTest, CopiesAreIsolatedOnWrite) {
    const Value original = sampleDictionary();
    Value copy = original;
    EXPECT_TRUE(copy.identical(original)); // shared until written

    copy.set("name", "second");
    // at() hands out a reference into copy, so the nested array has to be separated from
    // original's as well, not just the top level.
    copy.at("list").append(3);
    copy.at("inner").set("x", 9);
    EXPECT_FALSE(copy.identical(original));
    EXPECT_EQ(original["name"].toString(), "first");
    EXPECT_EQ(original["list"].count(), 2u);
    EXPECT_EQ(original["inner"]["x"].toDouble(), 1.5);
    EXPECT_EQ(copy["list"].count(), 3u);
    EXPECT_EQ(copy["inner"]["x"].toInt(), 9);

    // A nested value taken out and changed leaves its container alone, and vice versa.
    Value list = original["list"];
    list.append(4);
    EXPECT_EQ(original["list"].count(), 2u);
    Value container = original;
    // The clearing may reach neither list, which has 3 entries after its own append, nor original,
    // which still has 2.
    container.at("list").mutableArray().clear();
    EXPECT_EQ(list.count(), 3u);
    EXPECT_EQ(original["list"].count(), 2u);
}

TEST(ValueTest, NumbersConvertAmongThemselves) {
    constexpr auto i64max = std::numeric_limits<std::int64_t>::max();
    constexpr auto i64min = std::numeric_limits<std::int64_t>::min();
    constexpr auto u64max = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        Value v;
        std::int64_t i;
        std::uint64_t u;
        double d;
        bool b;
    };
    // Integers wrap between signed and unsigned: -7 becomes 2^64 - 7. Reals are cut towards zero
    // and then held to the range asked for, so -1.7 gives -1 signed but 0 unsigned. NaN gives 0 as
    // an integer yet counts as true.
    const Case cases[] = {
        {Value(true), 1, 1, 1.0, true},
        {Value(false), 0, 0, 0.0, false},
        {Value(-7), -7, static_cast<std::uint64_t>(-7), -7.0, true},
        {Value(i64min), i64min, static_cast<std::uint64_t>(i64min), -9223372036854775808.0, true},
        {Value(u64max), -1, u64max, 18446744073709551615.0, true}, // two's complement, as NSNumber
        {Value(-1.7), -1, 0, -1.7, true},
        {Value(2.9f), 2, 2, static_cast<double>(2.9f), true},
        {Value(1e30), i64max, u64max, 1e30, true}, // saturates, no overflow
        {Value(-1e30), i64min, 0, -1e30, true},
        {Value(1e300), i64max, u64max, 1e300, true},
        {Value(std::nan("")), 0, 0, std::nan(""), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v.description());
        EXPECT_TRUE(c.v.isNumber());
        EXPECT_EQ(c.v.toInt(), c.i);
        EXPECT_EQ(c.v.toUInt(), c.u);
        // NaN is unequal to itself, so EXPECT_EQ would fail even on the right answer.
        if (std::isnan(c.d)) EXPECT_TRUE(std::isnan(c.v.toDouble()));
        else EXPECT_EQ(c.v.toDouble(), c.d);
        EXPECT_EQ(c.v.toBool(), c.b);
    }
    // Other types answer the fallback, strings included: no parsing.
    EXPECT_EQ(Value("5").toInt(42), 42);
    EXPECT_EQ(Value().toDouble(2.5), 2.5);
    EXPECT_TRUE(Value(Bytes{1}).toBool(true));
    EXPECT_EQ(Value(5).toString("none"), "none");
    EXPECT_EQ(Value(5).type(), Value::Type::Integer);
    EXPECT_EQ(Value(5.0).type(), Value::Type::Real);
}

TEST(ValueTest, NullRemovesKeyAndNeverCreatesOne) {
    Value d{{"a", 1}, {"b", 2}, {"gone", Value()}};
    EXPECT_FALSE(d.contains("gone")); // a literal's nil entry is left out
    d.set("a", Value());
    EXPECT_FALSE(d.contains("a"));
    EXPECT_EQ(d.count(), 1u);
    // The underlying dictionary follows the same rule as Value::set, so a null cannot be stored by
    // going around it.
    d.mutableDictionary().set("b", nullptr);
    EXPECT_EQ(d.count(), 0u);
    EXPECT_TRUE(d.isDictionary());

    Value nothing;
    // There is nothing to remove, so this must not turn the null into an empty dictionary.
    nothing.set("k", Value());
    EXPECT_TRUE(nothing.isNull());
    nothing.set("k", 1); // a write turns Null into the container
    EXPECT_EQ(nothing["k"].toInt(), 1);
}

TEST(ValueTest, KeysKeepInsertionOrderSmallAndLarge) {
    // Both below and well above the size where lookups switch to an index.
    for (int n : {5, 100}) {
        SCOPED_TRACE(n);
        Value d = Value::dictionary();
        // Inserts downwards so that insertion order differs from sorted order: k4, k3, k2, k1, k0
        // for n = 5.
        for (int i = n - 1; i >= 0; --i) d.set("k" + std::to_string(i), i);
        d.set("k3", 333);       // replacing keeps the position
        d.remove("k" + std::to_string(n - 1)); // the first one
        d.set("k0", Value());   // the last one
        d.set("new", -1);

        std::vector<std::string> expected;
        // For n = 5 this expects k3, k2, k1, new: k4 and k0 are gone, and k3 kept its place when
        // its value was replaced.
        for (int i = n - 2; i >= 1; --i) expected.push_back("k" + std::to_string(i));
        expected.push_back("new");
        EXPECT_EQ(d.asDictionary().keys(), expected);
        // Removing the first entry moves the later ones up, so an index with old positions would
        // answer a neighbour's value here.
        for (int i = 1; i <= n - 2; ++i) EXPECT_EQ(d["k" + std::to_string(i)].toInt(), i == 3 ? 333 : i);
        EXPECT_TRUE(d["k0"].isNull());
        EXPECT_EQ(d["new"].toInt(), -1);
    }
}

TEST(ValueTest, EqualityIsDeepAndNumeric) {
    EXPECT_EQ(sampleDictionary(), sampleDictionary());
    EXPECT_EQ((Value{{"a", 1}, {"b", 2}}), (Value{{"b", 2}, {"a", 1}})); // dictionary order is not content
    EXPECT_NE(Value::array({1, 2}), Value::array({2, 1}));
    // Lacks the "inner" entry, while the entries it does have are equal.
    EXPECT_NE(sampleDictionary(), Value(Value{{"name", "first"}, {"list", Value::array({1, 2})}}));

    EXPECT_EQ(Value(1), Value(1.0));
    EXPECT_EQ(Value(true), Value(1));
    EXPECT_NE(Value(1), Value(1.5));
    // Both hold the same 64 bits, and toInt answers -1 for both, so the comparison has to take the
    // sign into account.
    EXPECT_NE(Value(-1), Value(std::numeric_limits<std::uint64_t>::max()));
    // Converting the integer to double would round it to 9007199254740992 and make the two equal,
    // so the comparison must be exact.
    EXPECT_NE(Value(9007199254740993LL), Value(9007199254740992.0)); // 2^53 + 1 is no double
    EXPECT_NE(Value(std::nan("")), Value(std::nan("")));
    EXPECT_NE(Value("1"), Value(1));
    EXPECT_NE(Value("ab"), Value(Bytes{'a', 'b'}));
    EXPECT_EQ(Value(), Value(nullptr));
    EXPECT_NE(Value(), Value(0));
    EXPECT_EQ(Value(Date{12.5}), Value(Date{12.5}));
}

TEST(ValueTest, ReadsOnTheWrongTypeAreHarmless) {
    const Value s("text");
    // Answering null rather than failing lets lookups be chained, as in original["inner"]["x"],
    // without a check at each step.
    EXPECT_TRUE(s["key"].isNull());
    EXPECT_TRUE(s[3].isNull());
    EXPECT_TRUE(s.asArray().empty());
    EXPECT_EQ(s.count(), 0u);
    EXPECT_TRUE(Value::array({1})[1].isNull());
    EXPECT_TRUE(s.toData().empty());
    EXPECT_FALSE(static_cast<bool>(Value()));
}

TEST(ValueTest, DatesCountFromTheReferenceDate) {
    // 978307200 is the Unix time of 2001-01-01 00:00:00 UTC, where these dates have their zero;
    // -1.5 therefore becomes 978307198.5.
    EXPECT_EQ(Date::fromUnixTime(978307200).secondsSinceReferenceDate, 0);
    EXPECT_EQ(Date{-1.5}.unixTime(), 978307198.5);
    const double now = Date::now().unixTime();
    EXPECT_GT(now, 1.6e9); // after 2020
    EXPECT_LT(now, 4.1e9);
}

// A read file may hold any double as a date; those without a calendar date show their seconds.
TEST(ValueTest, DatesDescribeThemselvesWhateverTheyHold) {
    // Fractions round down and not towards zero: -1.5 shows second 58, not 59. 252423993599 is the
    // last second of the year 9999; one more switches to the form in seconds, which also covers
    // infinity and NaN.
    const std::pair<double, const char*> cases[] = {
        {0, "2001-01-01 00:00:00 +0000"},
        {-1.5, "2000-12-31 23:59:58 +0000"},
        {-12622780800.0, "1601-01-01 00:00:00 +0000"},
        {252423993599.0, "9999-12-31 23:59:59 +0000"},
        {252423993600.0, "(date 252423993600 s from 2001-01-01 00:00:00 +0000)"},
        {1e300, "(date 1e+300 s from 2001-01-01 00:00:00 +0000)"},
        {-1e300, "(date -1e+300 s from 2001-01-01 00:00:00 +0000)"},
        {std::numeric_limits<double>::infinity(), "(date inf s from 2001-01-01 00:00:00 +0000)"},
        {std::numeric_limits<double>::quiet_NaN(), "(date nan s from 2001-01-01 00:00:00 +0000)"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(Value(Date{seconds}).description(), text) << seconds;
}

/*
 * Tests the reading and writing of property lists in XML and binary form, in memory and through
 * files. A nested sample is written and read back in each format, then compared by value, type and
 * key order. Other tests hand the reader cut, damaged or hand-built bytes and expect an error
 * text. The hand-built binary lists share one layout: the magic, the objects, a table with the
 * offset of each object, and a 32-byte trailer that tells how to read the table.
 */
#include "platform/foundation/PropertyList.h"
#include "HostilePlists.h"
#include "ValuePrinter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>
#include <clocale>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include <sys/stat.h>

using platform::Bytes;
using platform::Date;
using platform::PlistFormat;
using platform::Value;
namespace fs = std::filesystem;

namespace {

// Everything a description file or a setting may hold. Dates have whole seconds: the XML form
// keeps no fractions.
Value nestedSample() {
    Bytes data(300);
    // The values wrap at 256, so 37 * 7 = 259 is stored as 3. Over 300 bytes all 256 byte values
    // occur, and the length itself no longer fits in one byte.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
    return Value{
        {"string", "Grüße, \"quoted\" <&> — 日本語 🎞"},
        {"empty string", ""},
        {"key <&> ü", "odd key"},
        {"int", 42},
        {"negative", -5},
        {"int64 max", std::numeric_limits<std::int64_t>::max()},
        {"int64 min", std::numeric_limits<std::int64_t>::min()},
        {"uint64 max", std::numeric_limits<std::uint64_t>::max()},
        {"real", 0.1},
        {"tiny", -2.5e-300},
        {"single", 3.25f},
        {"true", true},
        {"false", false},
        {"data", data},
        {"no data", Bytes{}},
        {"date", Date{86400.0 * 365}},
        {"old date", Date{-3.0e9}},  // 1905, outside 32-bit seconds
        {"far date", Date{3.0e9}},   // 2096
        {"slices", Value{{"0001x0001", Value{{"Average", 12.75}, {"Max", 65534}, {"L2CNoLumYCC", true}}},
                         {"0002x0001", Value{{"Average", 0.0}, {"Max", 0}}}}},
        {"list", Value::array({1, "two", Value::array({3.5, Value::array()}), Value::dictionary()})},
    };
}

// A folder for one test, removed with its content when the object goes out of scope. The process
// id and the test's name keep parallel runs apart. Create it inside a running test, since
// current_test_info() is null elsewhere.
struct TempFolder {
    fs::path path;
    TempFolder() {
        path = fs::path(testing::TempDir()) / ("plist-test-" + std::to_string(::getpid()) + "-" +
                                               testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an interrupted run with the same process id may have left, so that the
        // folder starts empty.
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempFolder() { fs::remove_all(path); }
};

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Walks both values side by side, dictionaries by key and arrays by index. ASSERT_EQ leaves just
// the current call, so a mismatch ends that branch while its siblings are still compared.
void expectSameTypes(const Value& a, const Value& b) {
    ASSERT_EQ(a.type(), b.type()) << a.description();
    for (const auto& [k, v] : a.asDictionary()) expectSameTypes(v, b[k]);
    for (std::size_t i = 0; i < a.count() && a.isArray(); ++i) expectSameTypes(a[i], b[i]);
}

} // namespace

class PlistRoundTrip : public testing::TestWithParam<PlistFormat> {};

TEST_P(PlistRoundTrip, NestedValueComesBackEqualInTypeAndOrder) {
    const Value sample = nestedSample();
    const Bytes bytes = platform::plistToData(sample, GetParam());
    ASSERT_FALSE(bytes.empty());
    // Both sides are booleans: the magic has to be present for the binary format and absent for
    // XML. The size is tested first because begin() + 8 needs eight bytes.
    EXPECT_EQ(bytes.size() >= 8 && std::string(bytes.begin(), bytes.begin() + 8) == "bplist00",
              GetParam() == PlistFormat::Binary);

    const auto r = platform::plistFromData(bytes);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.value, sample);
    expectSameTypes(sample, r.value); // true stays a boolean, 1 stays an integer
    EXPECT_EQ(r.value.asDictionary().keys(), sample.asDictionary().keys());
    // The integer limits are checked by number as well: a detour through double would round the
    // unsigned maximum up to 2^64.
    EXPECT_EQ(r.value["uint64 max"].toUInt(), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(r.value["int64 min"].toInt(), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(r.value["negative"].toInt(), -5);
}

INSTANTIATE_TEST_SUITE_P(Formats, PlistRoundTrip, testing::Values(PlistFormat::Xml, PlistFormat::Binary),
                         [](const auto& info) { return info.param == PlistFormat::Xml ? "Xml" : "Binary"; });

TEST(PropertyListTest, BinaryKeepsFractionalDatesAndUids) {
    const Value v{{"when", Date{-1.5}}, {"now", Date{7.0e8 + 0.123456789}}, {"ref", platform::Uid{7}}};
    const auto r = platform::plistFromData(platform::plistToData(v, PlistFormat::Binary));
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.value["when"].toDate().secondsSinceReferenceDate, -1.5);
    // Exact comparison is right here, since both sides compute the same double and the binary form
    // stores a date as a full double.
    EXPECT_EQ(r.value["now"].toDate().secondsSinceReferenceDate, 7.0e8 + 0.123456789);
    EXPECT_EQ(r.value["ref"].toUid().value, 7u);
}

TEST(PropertyListTest, BadBytesGiveAnErrorNeverAValue) {
    const Bytes xml = platform::plistToData(nestedSample(), PlistFormat::Xml);
    const Bytes binary = platform::plistToData(nestedSample(), PlistFormat::Binary);
    struct Case {
        const char* what;
        Bytes bytes;
    };
    std::vector<Case> cases = {
        {"empty", {}},
        {"text", bytesOf("hello, this is not a property list")},
        {"binary garbage", Bytes{0x00, 0xff, 0x13, 0x37, 0x80, 0x01}},
        {"magic only", bytesOf("bplist00")},
        {"magic and garbage", bytesOf("bplist00 this is not the rest of a binary list, not at all")},
        {"XML cut in half", Bytes(xml.begin(), xml.begin() + xml.size() / 2)},
        {"XML unknown element", bytesOf("<plist><dict><key>a</key><thing>1</thing></dict></plist>")},
    };
    // Binary lists cut anywhere, and XML cut in many places.
    for (std::size_t n = 0; n < binary.size(); n += 1) cases.push_back({"binary cut", Bytes(binary.begin(), binary.begin() + n)});
    // Stops 12 bytes before the end, because a cut that loses nothing but trailing whitespace
    // would leave a complete list. The step of 97 keeps the number of cases down.
    for (std::size_t n = 1; n < xml.size() - 12; n += 97) cases.push_back({"XML cut", Bytes(xml.begin(), xml.begin() + n)});

    for (const Case& c : cases) {
        // The length tells the many cuts apart, as they share one label.
        SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(c.bytes.size()));
        const auto r = platform::plistFromData(c.bytes);
        EXPECT_FALSE(r.ok());
        EXPECT_FALSE(r.error.empty());
        EXPECT_TRUE(r.value.isNull());
    }
    EXPECT_NE(platform::plistFromData({}).error.find("empty"), std::string::npos);
    EXPECT_NE(platform::plistFromData(bytesOf("garbage")).error.find("neither XML nor binary"), std::string::npos);
}

TEST(PropertyListTest, HostileNestingIsRefusedNotFollowed) {
    // Deep enough to overflow the stack of a recursive parser.
    const int depth = 200000;
    std::string xml = "<plist>";
    for (int i = 0; i < depth; ++i) xml += "<array>";
    for (int i = 0; i < depth; ++i) xml += "</array>";
    xml += "</plist>";
    auto r = platform::plistFromData(bytesOf(xml));
    EXPECT_FALSE(r.ok());
    EXPECT_NE(r.error.find("nested"), std::string::npos) << r.error;

    // The same in binary: object i is an array holding object i + 1.
    Bytes b = bytesOf("bplist00");
    // Each array but the last takes 5 bytes, the marker A1 and a 4-byte big-endian reference, so
    // object i starts at 8 + 5 * i. The last such reference, to object 199999, is written 00 03 0D
    // 3F.
    std::vector<std::uint64_t> offsets;
    for (int i = 0; i < depth; ++i) {
        offsets.push_back(b.size());
        if (i + 1 < depth) {
            b.push_back(0xA1);
            for (int k = 3; k >= 0; --k) b.push_back(static_cast<std::uint8_t>((i + 1) >> (8 * k)));
        } else {
            // An empty array ends the chain.
            b.push_back(0xA0);
        }
    }
    const std::uint64_t table = b.size();
    for (std::uint64_t o : offsets)
        for (int k = 3; k >= 0; --k) b.push_back(static_cast<std::uint8_t>(o >> (8 * k)));
    Bytes trailer(32, 0);
    // Offsets and references are four bytes wide. Bytes 8 to 15 take the object count and bytes 24
    // to 31 the position of the offset table, both big-endian. Bytes 16 to 23 stay zero, which
    // makes object 0 the top object.
    trailer[6] = 4;
    trailer[7] = 4;
    for (int k = 0; k < 8; ++k) {
        trailer[8 + k] = static_cast<std::uint8_t>(std::uint64_t(depth) >> (8 * (7 - k)));
        trailer[24 + k] = static_cast<std::uint8_t>(table >> (8 * (7 - k)));
    }
    b.insert(b.end(), trailer.begin(), trailer.end());
    r = platform::plistFromData(b);
    EXPECT_FALSE(r.ok());

    // Shallow nesting of the same shapes reads.
    EXPECT_TRUE(platform::plistFromData(bytesOf("<plist><array><array><dict/></array></array></plist>")).ok());
}

// A binary list whose object i (of `levels`) is an array holding object i + 1 `refs` times, the
// last object the integer 7: refs^levels leaves once the shared references are copied.
Bytes sharedArrays(int levels, int refs) {
    // References and offsets are single bytes here, so each offset has to stay below 256. At most
    // 14 refs are possible, because 15 in the low half of the marker announces a separate length.
    // With 16 levels of 2 refs the table starts at 8 + 16 * 3 + 2 = 58.
    Bytes b = bytesOf("bplist00");
    std::vector<std::uint64_t> offsets;
    for (int i = 0; i < levels; ++i) {
        offsets.push_back(b.size());
        b.push_back(static_cast<std::uint8_t>(0xA0 | refs));
        b.insert(b.end(), refs, static_cast<std::uint8_t>(i + 1));
    }
    offsets.push_back(b.size());
    // The marker 0x10 stands for an integer of one byte, here 7.
    b.insert(b.end(), {0x10, 7});
    const std::uint64_t table = b.size();
    for (std::uint64_t o : offsets) b.push_back(static_cast<std::uint8_t>(o));
    Bytes trailer(32, 0);
    trailer[6] = trailer[7] = 1;
    // Sets just the lowest bytes of the big-endian object count and table position, which is
    // enough while both stay below 256.
    trailer[15] = static_cast<std::uint8_t>(offsets.size());
    trailer[31] = static_cast<std::uint8_t>(table);
    b.insert(b.end(), trailer.begin(), trailer.end());
    return b;
}

TEST(PropertyListTest, HostileBinaryListsAreRefusedBeforeLibplistReadsThem) {
    struct Case {
        const char* what;
        Bytes bytes;
        const char* error;
    };
    const Bytes nulKey = hostile::fixture("nul-key.bplist"); // {"a\0": "v"}, the key in UTF-16
    // The edits further down rely on the fixture's exact layout, so a changed file stops the test
    // here.
    ASSERT_EQ(nulKey.size(), 53u);
    // sharedArrays(16, 2) has 107 bytes and expands to 2^17 - 1 = 131071 objects, above its bound
    // of 107 + 65536 = 65643. One level less would give 65535 objects and stay below the bound.
    const Case cases[] = {
        // libplist aborts the process reading such a key.
        {"UTF-16 key holding U+0000", nulKey, "a dictionary key holds a NUL character"},
        // 203 bytes, 2^41 objects once expanded; the bound is the size plus 65536.
        {"expansion bomb", hostile::fixture("expansion-bomb.bplist"), "shared references expand it to more than 65739 objects"},
        {"expansion just above the bound", sharedArrays(16, 2), "shared references expand it"},
        {"wide expansion", sharedArrays(8, 14), "shared references expand it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = platform::plistFromData(c.bytes);
        EXPECT_FALSE(r.ok());
        EXPECT_TRUE(r.value.isNull());
        EXPECT_NE(r.error.find("damaged binary property list: "), std::string::npos) << r.error;
        EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
    }
    // The same through the file reader, naming the file.
    const std::string path = hostile::fixturePath("nul-key.bplist");
    const auto r = platform::readPlistFile(path);
    EXPECT_NE(r.error.find("\"" + path + "\": damaged binary property list: a dictionary key holds a NUL"),
              std::string::npos) << r.error;

    // An ASCII key with a NUL is refused alike.
    Bytes ascii = nulKey;
    // The marker 62 announces two UTF-16 units, followed by 00 61 for the letter a and 00 00 for
    // the NUL.
    const Bytes utf16Key = {0x62, 0x00, 'a', 0x00, 0x00};
    auto at = std::search(ascii.begin(), ascii.end(), utf16Key.begin(), utf16Key.end());
    ASSERT_NE(at, ascii.end());
    // The ASCII form needs 3 bytes where the UTF-16 form had 5. The two left over stay as unused
    // filler, so the object offsets and the table position remain valid.
    std::copy_n(Bytes{0x52, 'a', 0x00}.begin(), 3, at);
    EXPECT_NE(platform::plistFromData(ascii).error.find("a dictionary key holds a NUL"), std::string::npos);

    // A NUL inside a string that is no key is kept: the same list with the key as its top object.
    Bytes topIsKey = nulKey;
    // The trailer is the last 32 bytes, and the ninth byte from the end is the lowest byte of the
    // top object's index. Setting it to 1 selects the key in place of the dictionary.
    topIsKey[topIsKey.size() - 9] = 1;
    const auto value = platform::plistFromData(topIsKey);
    ASSERT_TRUE(value.ok()) << value.error;
    // The explicit length keeps the NUL, where a plain C string would end after the a.
    EXPECT_EQ(value.value, Value(std::string("a\0", 2)));
}

TEST(PropertyListTest, SharedReferencesBelowTheBoundReadAsCopies) {
    // Ten levels of two references expand to 2^11 - 1 = 2047 objects, far below the bound.
    const auto r = platform::plistFromData(sharedArrays(10, 2));
    ASSERT_TRUE(r.ok()) << r.error;
    const Value* v = &r.value;
    // Goes down through the second copy at each level, after checking that it equals the first.
    // The pointer stays valid because r is const and outlives the loop.
    for (int level = 0; level < 10; ++level) {
        ASSERT_EQ(v->count(), 2u) << level;
        EXPECT_EQ((*v)[0], (*v)[1]);
        v = &(*v)[1];
    }
    EXPECT_EQ(*v, Value(7));

    // Without shared containers no list meets the bound, however large.
    Value::Array many;
    // More entries than the fixed 65536 in the bound. Each entry costs at least one reference in
    // the file, so the file size, and with it the bound, grows faster than the count.
    for (int i = 0; i < 200000; ++i) many.emplace_back(i);
    const auto large = platform::plistFromData(platform::plistToData(Value(many), PlistFormat::Binary));
    ASSERT_TRUE(large.ok()) << large.error;
    EXPECT_EQ(large.value.count(), many.size());
}

TEST(PropertyListTest, InvalidUtf8IsReplacedNotMangled) {
    // The literal is split because the e of "end" would otherwise count as a digit of the hex
    // escape.
    const Value v{{"name", std::string("ok\xff\xfe" "end\xe2\x82")}};
    for (PlistFormat f : {PlistFormat::Xml, PlistFormat::Binary}) {
        const auto r = platform::plistFromData(platform::plistToData(v, f));
        ASSERT_TRUE(r.ok()) << r.error;
        // Each bad byte gives its own U+FFFD: FF and FE give two, and the cut sequence E2 82 gives
        // two more.
        EXPECT_EQ(r.value["name"].toString(), "ok\xEF\xBF\xBD\xEF\xBF\xBD" "end\xEF\xBF\xBD\xEF\xBF\xBD");
    }
}

TEST(PropertyListTest, RealsSurviveACommaDecimalLocale) {
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // Copied because a later setlocale call may overwrite the string that the query returned.
    const std::string saved = previous ? previous : "C";
    bool switched = false;
    // The first installed locale wins. A failed setlocale returns null and leaves the locale
    // unchanged, so skipping the test needs no restoring.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "nl_NL.UTF-8"})
        if (std::setlocale(LC_ALL, name)) {
            switched = true;
            break;
        }
    if (!switched) GTEST_SKIP() << "no comma-decimal locale installed";
    const Value v{{"Average", 12.75}, {"EV", -0.5}, {"tiny", 1e-7}};
    // Writing and reading both run under the comma locale, so 12.75 has to survive each
    // conversion.
    const auto r = platform::plistFromData(platform::plistToData(v, PlistFormat::Xml));
    // Restored before the assertions, because a failing ASSERT_TRUE returns at once and would
    // leave the comma locale to later tests.
    std::setlocale(LC_ALL, saved.c_str());
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.value, v);
}

TEST(PropertyListTest, FilesAreWrittenWholeAndReadBack) {
    TempFolder dir;
    const std::string path = (dir.path / "info.plist").string();
    const Value first = nestedSample();
    std::string error;
    ASSERT_TRUE(platform::writePlistFile(first, path, PlistFormat::Xml, &error)) << error;
    auto r = platform::readPlistFile(path);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.value, first);

    // Replacing keeps the file's permissions and leaves no temporary file behind.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    const Value second{{"Border", 10}};
    // The format changes from XML to binary under the same file name; the reader is not told and
    // has to recognise it from the content.
    ASSERT_TRUE(platform::writePlistFile(second, path, PlistFormat::Binary, &error)) << error;
    EXPECT_EQ(platform::readPlistFile(path).value, second);
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // Counts the folder's entries: a leftover temporary file would make it 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);

    // A value with no property-list form fails and leaves the old file as it was.
    EXPECT_FALSE(platform::writePlistFile(Value(), path, PlistFormat::Xml, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(platform::readPlistFile(path).value, second);

    // A folder that does not exist.
    const std::string lost = (dir.path / "missing" / "info.plist").string();
    // The error has to name the path, so that a caller can report it as it is.
    EXPECT_FALSE(platform::writePlistFile(second, lost, PlistFormat::Xml, &error));
    EXPECT_NE(error.find(lost), std::string::npos) << error;
}

TEST(PropertyListTest, UnreadableFilesGiveAClearError) {
    TempFolder dir;
    const std::string missing = (dir.path / "nothing.plist").string();
    auto r = platform::readPlistFile(missing);
    EXPECT_FALSE(r.ok());
    EXPECT_NE(r.error.find(missing), std::string::npos) << r.error;
    // The system's own reason has to appear next to the path.
    EXPECT_NE(r.error.find("No such file"), std::string::npos) << r.error;

    r = platform::readPlistFile(dir.path.string()); // a folder
    EXPECT_FALSE(r.ok());

    const std::string truncated = (dir.path / "cut.plist").string();
    const Bytes bytes = platform::plistToData(nestedSample(), PlistFormat::Binary);
    // The temporary stream closes at the end of this statement, so the bytes are on file before
    // the read. The sample's data entry alone has 300 bytes, so the first 100 lack the trailer
    // that a binary list needs.
    std::ofstream(truncated, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), 100);
    r = platform::readPlistFile(truncated);
    EXPECT_FALSE(r.ok());
    EXPECT_NE(r.error.find("cut.plist"), std::string::npos) << r.error;
    EXPECT_TRUE(r.value.isNull());
}

/*
 * Tests the strings-table parser and the bundles that serve texts from such tables. One fixture
 * goes through the parser in four encodings and has to give the same map each time, while broken
 * tables have to give an error text. The bundle tests write real resource folders, then look up
 * texts, property-list entries and paths, with the key itself as the answer when no text is found.
 * The last test changes a process-wide environment variable and puts it back before its lookups.
 */
#include "platform/foundation/Localization.h"
#include "platform/foundation/Log.h"

#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

using platform::Bundle;
using platform::parseStringsTable;

namespace {

// The text as UTF-16 with a byte-order mark, in either byte order.
std::string utf16(const std::u16string& text, bool littleEndian) {
    std::string out = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
    // Bytes are appended one char at a time because ASCII letters have a zero half, where a C
    // string would end. U+00FC becomes FC 00 in little-endian order and 00 FC in big-endian order.
    for (char16_t u : text) {
        char lo = char(u & 0xFF), hi = char(u >> 8);
        out += littleEndian ? lo : hi;
        out += littleEndian ? hi : lo;
    }
    return out;
}

// In a raw literal the backslash sequences stay as typed, so the parser has to decode them. The ü
// is the one character here outside ASCII.
const char16_t* kTable = uR"(/* A block comment
   over "two" lines; */
"Reset" = "Zurücksetzen"; // a line comment
"Quote \"x\"" = "Back\\slash\nTab\tCR\r";
"Escapes" = "\U00e9 \u20AC \UD83D\uDE00";
LineCount = "Lines: %d";
"Bare" = value_1.0;
"Itself";
)";

} // namespace

TEST(Localization, ParsesCommentsEscapesAndEveryEncoding) {
    std::u16string text = kTable;
    std::string utf8;
    // FAIL() returns from the test, so another non-ASCII letter in the fixture needs its own
    // branch here.
    for (char16_t u : text) { // the fixture is UTF-16; its UTF-8 form, non-ASCII letters included
        if (u < 0x80) utf8 += char(u);
        else if (u == u'ü') utf8 += "\xC3\xBC";
        else FAIL() << "unexpected character in the fixture";
    }
    // The literal is split after \xBC because a hex escape swallows each hex digit that follows,
    // and c is one. The surrogate pair D83D DE00 joins into U+1F600, the four bytes F0 9F 98 80.
    const std::map<std::string, std::string> expected = {
        {"Reset", "Zur\xC3\xBC" "cksetzen"},
        {"Quote \"x\"", "Back\\slash\nTab\tCR\r"},
        {"Escapes", "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"LineCount", "Lines: %d"},
        {"Bare", "value_1.0"},
        {"Itself", "Itself"},
    };
    for (const auto& [label, bytes] : std::vector<std::pair<std::string, std::string>>{
             {"UTF-8", utf8}, {"UTF-8 with BOM", "\xEF\xBB\xBF" + utf8},
             {"UTF-16 LE", utf16(text, true)}, {"UTF-16 BE", utf16(text, false)}}) {
        std::string error;
        auto table = parseStringsTable(bytes, &error);
        ASSERT_TRUE(table) << label << ": " << error;
        EXPECT_EQ(*table, expected) << label;
    }
}

TEST(Localization, MalformedTablesAreRefusedWithAReason) {
    for (const char* bad : {"\"a\" = \"b\"", "\"a\" \"b\";", "\"a\" = \"b;", "/* open", "\"a\" = \"\\u12\";",
                            "\"a\" = ;", "= \"b\";"}) {
        std::string error;
        EXPECT_FALSE(parseStringsTable(bad, &error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
    std::string error;
    EXPECT_FALSE(parseStringsTable(std::string("\xFF\xFE\x41", 3), &error)); // odd UTF-16
    auto empty = parseStringsTable("// nothing but a comment\n");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

TEST(Localization, BundleLooksUpTextsAndInfoEntries) {
    ScratchFolder dir;
    dir.write("Res/Localizable.strings", utf16(u"\"Reset\" = \"Zur\u00FCcksetzen\";\n\"Empty\" = \"\";", true));
    dir.write("Res/Broken.strings", "\"unterminated");
    dir.write("Res/Info.plist", R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>
<key>CFBundleName</key><string>Tonkara-HDR</string>
<key>LineCount</key><integer>48213</integer>
</dict></plist>)");
    Bundle bundle("Test", dir / "Res");

    EXPECT_EQ(bundle.localizedString("Reset"), "Zur\xC3\xBC" "cksetzen");
    EXPECT_EQ(bundle.localizedString("Empty"), "");
    EXPECT_EQ(bundle.localizedString("Missing key"), "Missing key");
    EXPECT_EQ(bundle.localizedString("Reset", "NoSuchTable"), "Reset");
    {
        // The capture has to exist before the first lookup in this table, or the message would be
        // missed.
        platform::LogCapture capture;
        EXPECT_EQ(bundle.localizedString("Reset", "Broken"), "Reset");
        EXPECT_TRUE(capture.contains("Broken.strings: unterminated string")); // said once, then empty
    }
    EXPECT_EQ(bundle.infoString("CFBundleName"), "Tonkara-HDR");
    EXPECT_EQ(bundle.infoString("LineCount"), "48213");
    EXPECT_EQ(bundle.infoString("Absent"), "");
    EXPECT_EQ(bundle.pathForResource("Info", "plist"), dir / "Res/Info.plist");
    EXPECT_EQ(bundle.pathForResource("Nothing", "png"), "");

    // Lazy loading under concurrent first use.
    Bundle fresh("Fresh", dir / "Res");
    std::vector<std::thread> threads;
    // Each correct pair of lookups adds 1. A failed text lookup gives back "Reset" and adds 0, so
    // the total falls short of 8 * 200 = 1600 if a thread sees a table that is not loaded yet.
    std::atomic<int> right{0};
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            for (int k = 0; k < 200; ++k)
                right += fresh.localizedString("Reset") != "Reset" && fresh.infoString("LineCount") == "48213";
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(right, 8 * 200);
}

TEST(Localization, NamedBundlesAreFoundThroughTheResourceFolder) {
    ScratchFolder dir;
    dir.write("LookupBundle/Localizable.strings", "\"Hello\" = \"Hallo\";");
    const char* old = std::getenv("TONKARA_RESOURCE_DIR");
    // Copied because setenv may invalidate the pointer from getenv. Afterwards old just tells
    // whether the variable was set, which decides between restoring and unsetting.
    std::string saved = old ? old : "";
    setenv("TONKARA_RESOURCE_DIR", dir.path().c_str(), 1);
    // The variable points to the scratch folder during this call alone, so named() has to settle
    // the bundle's folder here.
    Bundle& b = Bundle::named("LookupBundle");
    if (old) setenv("TONKARA_RESOURCE_DIR", saved.c_str(), 1);
    else unsetenv("TONKARA_RESOURCE_DIR");

    EXPECT_EQ(b.resourcePath(), dir / "LookupBundle");
    EXPECT_EQ(&Bundle::named("LookupBundle"), &b);
    EXPECT_EQ(platform::localizedStringForKey("Hello", "LookupBundle"), "Hallo");
    EXPECT_EQ(platform::localizedStringForKey("Bye", "LookupBundle"), "Bye");
}

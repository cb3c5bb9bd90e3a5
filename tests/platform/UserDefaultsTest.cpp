/*
 * Checks that values stored in the standard user defaults come back from the settings file with
 * type and content intact, and that a damaged entry reads as null without harming its neighbours.
 * The standard defaults are one object for the whole process, so each test points them at a place
 * of its own before storing anything and moves them away at the end. Tests that must read from
 * disk call useFile again between writing and reading.
 */
#include "platform/foundation/UserDefaults.h"

#include "HostilePlists.h"
#include "ScratchFolder.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <QByteArray>
#include <QSettings>

using platform::UserDefaults;
using platform::Value;

namespace {
// Points the standard defaults at a file of the test's own, and back at the end.
struct DefaultsFile {
    // Declared before path, which is built from it. Members are destroyed after the destructor
    // body, so the folder is removed only once the defaults have moved away.
    ScratchFolder dir;
    std::string path = dir / "defaults.conf";
    DefaultsFile() { UserDefaults::standard().useFile(path); }
    ~DefaultsFile() { UserDefaults::standard().useFile(""); }
};
} // namespace

TEST(UserDefaults, EveryTypeSurvivesARoundTripThroughTheFile) {
    DefaultsFile file;
    Value nested = Value::dictionary();
    nested.set("Batch", Value::array({1, 2.5, "three", true}));
    nested.set("Inner", Value{{"Key", "value"}});
    // Several cases resemble the settings format itself: "42" must stay a string,
    // "@ByteArray(abc)" is how QSettings writes byte arrays, and a slash in a key is its group
    // separator.
    const std::vector<std::pair<std::string, Value>> cases = {
        {"String", "some text"},
        {"Empty", ""},
        {"LooksLikeANumber", "42"},
        {"LooksLikeAByteArray", "@ByteArray(abc)"},
        {"Path", "/home/user/Pictures/HDR sets"},
        {"Integer", 7},
        {"Negative", -123456789012345LL},
        {"Real", 0.1},
        {"True", true},
        {"False", false},
        {"Data", Value(platform::Bytes{0, 1, 0xFF, 0, '\n'})},
        {"Date", Value(platform::Date{123456789.5})},
        {"Array", Value::array({"a", 1, Value::array({})})},
        {"Dictionary", nested},
        {"Key with spaces/and a slash", "odd key"},
    };
    for (const auto& [key, v] : cases) platform::setUserDefaultsValueForKey(v, key);

    // Read back by a fresh settings object, i.e. from the file itself.
    UserDefaults::standard().useFile(file.dir / "elsewhere.conf");
    // A null here shows that the switch took effect and no value lingers from the first file.
    EXPECT_TRUE(UserDefaults::standard().valueForKey("String").isNull());
    UserDefaults::standard().useFile(file.path);
    for (const auto& [key, v] : cases) {
        Value back = platform::userDefaultsValueForKey(key);
        // Equality alone is too weak, since Value(true) equals Value(1): a boolean read back as an
        // integer would pass the next check.
        EXPECT_EQ(back.type(), v.type()) << key;
        EXPECT_EQ(back, v) << key << ": " << back.description();
    }

    // Storing null removes the key. The file is opened again below to show that the removal was
    // written too, and that "True" survived it.
    platform::setUserDefaultsValueForKey(Value(), "Integer");
    EXPECT_TRUE(platform::userDefaultsValueForKey("Integer").isNull());
    EXPECT_TRUE(platform::userDefaultsValueForKey("NeverSet").isNull());
    UserDefaults::standard().useFile(file.path);
    EXPECT_TRUE(platform::userDefaultsValueForKey("Integer").isNull());
    EXPECT_EQ(platform::userDefaultsValueForKey("True"), Value(true));
}

TEST(UserDefaults, StandardFileLivesInTheConfigurationFolder) {
    ScratchFolder dir;
    // Copied into a string, because the pointer from getenv may not outlive the setenv below.
    std::string saved = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
    setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    UserDefaults::standard().useFile("");
    platform::setUserDefaultsValueForKey(Value("yes"), "DisplayStickies");
    EXPECT_TRUE(std::filesystem::exists(dir / "Tonkara-HDR/Tonkara-HDR.conf"));
    setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    UserDefaults::standard().useFile("");
}

// A damaged or hostile stored value reads as absent, logged, at every start: it must never end
// the program.
TEST(UserDefaults, HostileStoredValuesReadAsAbsent) {
    DefaultsFile file;
    platform::setUserDefaultsValueForKey(Value(7), "Fine");
    {
        // Lives in its own block so that its destructor writes the planted entries to the file
        // before the defaults open it again.
        QSettings settings(QString::fromStdString(file.path), QSettings::IniFormat);
        auto planted = [&](const char* key, platform::Bytes b) {
            settings.setValue(key, QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size())));
        };
        platform::Bytes nulKey = platform::plistToData(Value{{hostile::kNulKeyCarrier, 1}}, platform::PlistFormat::Binary);
        // An unaltered list would read back as an ordinary dictionary, so the test stops if the
        // change fails.
        ASSERT_TRUE(hostile::plantNulKey(nulKey));
        planted("WithNulKey", nulKey);
        planted("Bomb", hostile::fixture("expansion-bomb.bplist"));
    }
    UserDefaults::standard().useFile(file.path);
    // Starts after the file is opened, so the messages found below come from the lookups
    // themselves.
    platform::LogCapture log;
    EXPECT_TRUE(platform::userDefaultsValueForKey("WithNulKey").isNull());
    EXPECT_TRUE(log.contains("User default \"WithNulKey\" is unreadable: damaged binary property list: a dictionary key holds a NUL"));
    EXPECT_TRUE(platform::userDefaultsValueForKey("Bomb").isNull());
    EXPECT_TRUE(log.contains("User default \"Bomb\" is unreadable: damaged binary property list: shared references"));
    EXPECT_EQ(platform::userDefaultsValueForKey("Fine"), Value(7));
}

// The settings dictionary of the nine tone settings: its keys and number types, a round trip
// through a property-list file as projects and presets keep it, and which keys apply.
#include "ImagingTestSupport.h"
#include "app/classes/imaging/ToneSettings.h"

#include "platform/foundation/PropertyList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace tonkara {
namespace {

using platform::Value;

// Nine values that differ from the defaults and from each other.
const ToneSettings kMoved{.min = 768, .max = 60000, .saturation = 1.2f, .exposure = 0.7f, .contrast = -0.25f,
                          .darkLightTone = 5, .lowLightTone = -5, .mediumLightTone = 7, .highLightTone = -9};

TEST(ToneSettingsDictionary, NineKeysOfTheirTypesSurviveAPropertyListFile) {
    std::vector<std::string> names;
    for (const ToneSettings::Key& key : ToneSettings::keys()) names.push_back(key.name);
    // The order counts as well as the names, since the vectors are compared element by element.
    EXPECT_EQ(names, (std::vector<std::string>{"min", "max", "saturation", "exposure", "contrast", "darkLightTone",
                                               "lowLightTone", "mediumLightTone", "highLightTone"}));
    const Value d = kMoved.dictionary();
    EXPECT_EQ(d, (Value{{"min", 768u}, {"max", 60000u}, {"saturation", 1.2f}, {"exposure", 0.7f}, {"contrast", -0.25f},
                        {"darkLightTone", 5}, {"lowLightTone", -5}, {"mediumLightTone", 7}, {"highLightTone", -9}}));
    for (const ToneSettings::Key& key : ToneSettings::keys()) {
        SCOPED_TRACE(key.name);
        const Value& v = d[key.name];
        // Saturation, exposure and contrast are gains and must be stored as reals; the two levels
        // and the four tones must be integers.
        EXPECT_EQ(v.type(), key.kind() == ToneSettings::Kind::Gain ? Value::Type::Real : Value::Type::Integer);
    }
    // The final comparison with kMoved is exact, so neither file format may round a gain such as
    // 0.7f.
    for (auto format : {platform::PlistFormat::Xml, platform::PlistFormat::Binary}) {
        test::TempFolder dir;
        const std::string path = dir.path() + "/adjustment.plist";
        ASSERT_TRUE(platform::writePlistFile(d, path, format));
        const platform::PlistResult read = platform::readPlistFile(path);
        ASSERT_TRUE(read.ok());
        // Starts from the defaults, none of which kMoved shares, so a key that fails to apply
        // shows up as a difference.
        ToneSettings back;
        back.apply(read.value);
        EXPECT_EQ(back, kMoved);
    }
}

TEST(ToneSettingsDictionary, OnlyTheKeysPresentAndUsableApply) {
    struct Case {
        const char* name;
        Value dictionary;
        ToneSettings expected;
    };
    ToneSettings exposureOnly = kMoved;
    // The dictionary holds 1.9 as a double; apply() has to narrow it to the same float as 1.9f.
    exposureOnly.exposure = 1.9f;
    ToneSettings held = kMoved;
    // Numbers out of range go to the nearest limit instead of being ignored: -5 to 0, 70000 to
    // 65535, and 2^40 to the largest int.
    held.min = 0, held.max = 65535, held.darkLightTone = std::numeric_limits<int>::max();
    // A key with an unusable value leaves the present setting alone; it does not put the default
    // back.
    const Case cases[] = {
        {"one key and the version", Value{{"exposure", 1.9}, {"version", "0.1"}}, exposureOnly},
        {"not numbers", Value{{"contrast", "much"}, {"min", Value::dictionary()}}, kMoved},
        {"gains that are not finite", Value{{"exposure", std::nan("")}, {"saturation", HUGE_VAL}}, kMoved},
        {"levels and tones held to their range",
         Value{{"min", -5}, {"max", 70000}, {"darkLightTone", 1LL << 40}}, held},
        {"not a dictionary", Value("min"), kMoved},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case begins with a fresh copy, so what one dictionary changed cannot reach the
        // next.
        ToneSettings t = kMoved;
        t.apply(c.dictionary);
        EXPECT_EQ(t, c.expected);
    }
}

} // namespace
} // namespace tonkara

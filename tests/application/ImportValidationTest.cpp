// Checking chosen photographs before import: each refusal and its alert keys, the tolerated size
// difference, the aperture-bracketing warning and the order of the accepted set, over photographs
// written with their EXIF by the metadata tool.
#include "app/classes/application/ImportValidation.h"
#include "PhotoTestSupport.h"
#include "common/OversizedImages.h"

#include "platform/foundation/Localization.h"
#include "platform/ui/ScriptedPresenter.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tonkara;
using phototest::copyPhoto;
using phototest::exposureTags;
using phototest::writePhoto;

namespace {

// The photographs every case draws on, written once (the metadata tool is slow to start).
class ImportValidationTest : public ::testing::Test {
protected:
    // Runs once before the first case. The files are shared by every case, so a case that needs
    // more photographs makes copies under new names and leaves these unaltered. The capture times
    // differ by at least a second, so no two of the dated photographs are identical by date.
    static void SetUpTestSuite() {
        folder = new phototest::Folder;
        const auto& f = *folder;
        dark = writePhoto(f.file("dark.jpg"), 512, 512, exposureTags("1/1000", "8", "100", "2024:05:06 07:08:09"), 40);
        middle = writePhoto(f.file("middle.jpg"), 512, 512, exposureTags("1/250", "8", "100", "2024:05:06 07:08:10"), 120);
        bright = writePhoto(f.file("bright.jpg"), 512, 512, exposureTags("1/60", "8", "100", "2024:05:06 07:08:11"), 200);
        noExif = writePhoto(f.file("noexif.jpg"), 512, 512, {});
        // One pixel short of the 512 minimum on one side only; the 800 on the other side does not
        // make up for it.
        small = writePhoto(f.file("small.jpg"), 511, 800, exposureTags("1/60", "8", "100", "2024:05:06 07:08:12"));
        wide = writePhoto(f.file("wide.jpg"), 517, 512, exposureTags("1/30", "8", "100", "2024:05:06 07:08:13"));
        nearly = writePhoto(f.file("nearly.jpg"), 516, 508, exposureTags("1/15", "8", "100", "2024:05:06 07:08:14"));
        // This one and the next share the 1/1000 s and ISO 100 of the dark photograph, so the
        // three together vary in aperture alone.
        f4 = writePhoto(f.file("f4.jpg"), 512, 512, exposureTags("1/1000", "4", "100", "2024:05:06 07:08:20"));
        f11 = writePhoto(f.file("f11.jpg"), 512, 512, exposureTags("1/1000", "11", "100", "2024:05:06 07:08:21"));
        // Carries no FNumber tag. The metadata tool takes the 8 as an f-number and stores the APEX
        // value 6 for it, which the reader has to turn back.
        apex = writePhoto(f.file("apex.jpg"), 512, 512,
                          {"-ExposureTime=1/125", "-ApertureValue=8", "-ISO=200", "-DateTimeOriginal=2024:05:06 07:08:30",
                           "-SubSecTimeOriginal=42"});
        hugePng = f.file("huge.png");
        // A PNG header has room for a side of 100000; a JPEG keeps its sides in 16 bits, hence the
        // smaller figure below.
        oversized::writePng(hugePng, 100000, 100000);
        hugeJpeg = f.file("huge.jpg");
        oversized::writeJpeg(hugeJpeg, 65500, 65500);
    }
    static void TearDownTestSuite() {
        delete folder;
        // Cleared so that a repeated run of the suite starts from a null pointer before set-up
        // assigns a new folder.
        folder = nullptr;
    }

    // Compares the keys rather than the translated texts, so only the button depends on the
    // language in use. The ASSERT leaves this helper alone, before the alert is dereferenced; the
    // calling case carries on with its next row.
    static void expectRefused(const ImportCheck& check, const std::string& titleKey, const std::string& messageKey) {
        EXPECT_FALSE(check.accepted());
        ASSERT_TRUE(check.alert);
        EXPECT_TRUE(check.alert->refusal);
        EXPECT_EQ(check.alert->titleKey, titleKey);
        EXPECT_EQ(check.alert->messageKey, messageKey);
        EXPECT_EQ(check.alert->button, platform::localizedStringForKey("Ok"));
    }

    // Filled by SetUpTestSuite, so these may be used in case bodies but not in static
    // initialisers.
    static inline phototest::Folder* folder = nullptr;
    static inline std::string dark, middle, bright, noExif, small, wide, nearly, f4, f11, apex, hugePng, hugeJpeg;
};

TEST_F(ImportValidationTest, ExposureValueOfTheParts) {
    // The value is log2(N² / t) at ISO 100: f/8 gives 64 = 2^6, and 1/100 s gives the factor 100,
    // so 6 + log2(100), about 12.64. The tolerance allows for float arithmetic.
    EXPECT_NEAR(ImportValidation::calculateEVForTimeExposure(1.0f / 100, 8, 100), std::log2(100.0) + 6, 1e-4);
    // An APEX aperture value of 6 is f/8.
    EXPECT_DOUBLE_EQ(ImportValidation::fNumberFromApertureValue(6), 8);
}

TEST_F(ImportValidationTest, AcceptedSetIsOrderedFromDarkestToBrightest) {
    // Given out of order on purpose, so the order found below can only come from the check.
    const ImportCheck check = ImportValidation::checkImages({bright, dark, middle}, false);
    ASSERT_TRUE(check.accepted());
    EXPECT_FALSE(check.alert);
    const auto& d = *check.descriptions;
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d[0]["FilePath"].toString(), dark);
    EXPECT_EQ(d[1]["FilePath"].toString(), middle);
    EXPECT_EQ(d[2]["FilePath"].toString(), bright);
    EXPECT_NEAR(d[0]["Exposure"].toDouble(), 0.001, 1e-9);
    EXPECT_DOUBLE_EQ(d[0]["Aperture"].toDouble(), 8);
    EXPECT_DOUBLE_EQ(d[0]["Iso"].toDouble(), 100);
    EXPECT_FLOAT_EQ(d[0]["EV"].toFloat(), ImportValidation::calculateEVForTimeExposure(0.001f, 8, 100));
    EXPECT_EQ(d[0]["Date"].toString(), "2024:05:06 07:08:09");
    // A higher EV means less light was let in: 1/1000 s at f/8 gives about 15.97 and 1/250 s about
    // 13.97, so dark to bright is descending EV.
    EXPECT_GT(d[0]["EV"].toFloat(), d[1]["EV"].toFloat());
}

TEST_F(ImportValidationTest, ApertureValueStandsInForAMissingFNumber) {
    const ImportCheck check = ImportValidation::checkImages({apex, dark}, false);
    ASSERT_TRUE(check.accepted());
    const auto& d = *check.descriptions;
    // Picks the entry by its path, so the case does not depend on where the sort puts it.
    const auto& a = d[0]["FilePath"].toString() == apex ? d[0] : d[1];
    // Read as the f-number it stands for, not as the APEX number itself.
    EXPECT_NEAR(a["Aperture"].toDouble(), 8, 0.01);
    // The sub-second tag is joined to the capture time with a dot: 07:08:30 and 42 become
    // 07:08:30.42.
    EXPECT_EQ(a["Date"].toString(), "2024:05:06 07:08:30.42");
}

TEST_F(ImportValidationTest, RefusalsAndTheirAlerts) {
    struct Case {
        const char* what;
        std::vector<std::string> paths;
        bool disableExifControl;
        const char* titleKey;
        const char* messageKey;
    };
    // Several rows also fix which refusal wins. A first photograph that is too small is reported
    // before the missing EXIF of the second, and an oversized one before its own missing exposure
    // data. Disabling the EXIF check does not excuse unreadable EXIF; it only lets identical
    // exposures through.
    const std::vector<Case> cases{
        {"one photograph", {dark}, false, "Sorry", "ImageNumberLimitation"},
        {"no EXIF", {dark, noExif, middle}, false, "UnableToReadExifTitle", "UnableToReadExifText"},
        {"no EXIF, check disabled", {dark, noExif}, true, "UnableToReadExifTitle", "UnableToReadExifText"},
        {"first too small", {small, noExif}, false, "Sorry", "ImageTooSmall"},
        {"header claims too large a picture", {dark, hugePng}, false, "Sorry", "ImageTooLarge"},
        {"too large, before its missing exposure data", {hugeJpeg, dark}, true, "Sorry", "ImageTooLarge"},
        {"different size", {dark, wide, middle}, false, "DifferentImageSizeTitle", "DifferentImageSizeText"},
        {"three copies", {dark, dark, dark}, false, "Sorry", "SameExposureApertureAndDateNotAllowed"},
    };
    for (const Case& c : cases) {
        // Names the row in a failure message, since all rows fail at the same lines of the helper.
        SCOPED_TRACE(c.what);
        expectRefused(ImportValidation::checkImages(c.paths, c.disableExifControl), c.titleKey, c.messageKey);
    }
}

TEST_F(ImportValidationTest, AlertTextsCarryTheirArguments) {
    auto check = ImportValidation::checkImages({dark, noExif}, false);
    ASSERT_TRUE(check.alert);
    // For unreadable EXIF the file name goes into the title, not the message.
    EXPECT_NE(check.alert->title.find("noexif.jpg"), std::string::npos) << check.alert->title;

    check = ImportValidation::checkImages({small, dark}, false);
    ASSERT_TRUE(check.alert);
    EXPECT_NE(check.alert->message.find("512"), std::string::npos);

    check = ImportValidation::checkImages({dark}, false);
    ASSERT_TRUE(check.alert);
    // Too few photographs gives the same message as too many, so the upper limit of 100 is in it
    // here as well.
    EXPECT_NE(check.alert->message.find("100"), std::string::npos);

    check = ImportValidation::checkImages({dark, hugeJpeg}, false);
    ASSERT_TRUE(check.alert);
    EXPECT_NE(check.alert->message.find("huge.jpg is too large: 65500 × 65500 pixels"), std::string::npos)
        << check.alert->message;

    // 516 x 508 is within 4 pixels of 512 x 512; 517 x 512 is not.
    check = ImportValidation::checkImages({dark, nearly, wide}, false);
    ASSERT_TRUE(check.alert);
    // The first photograph sets the size the others are measured against, and the message names it
    // with that size.
    EXPECT_NE(check.alert->message.find("dark.jpg (512x512)"), std::string::npos) << check.alert->message;
    EXPECT_NE(check.alert->message.find("- wide.jpg (517x512)\n"), std::string::npos);
    // A photograph within the tolerance must not be listed, even when another one in the set
    // causes the refusal.
    EXPECT_EQ(check.alert->message.find("nearly.jpg"), std::string::npos);
    EXPECT_TRUE(ImportValidation::checkImages({dark, nearly}, false).accepted());
}

TEST_F(ImportValidationTest, SizeListStopsAfterTwelveLines) {
    // The two counts sit on either side of the limit: 12 mismatches are listed in full, 13 give
    // twelve lines and a closing "- etc.".
    for (int mismatches : {12, 13}) {
        SCOPED_TRACE(mismatches);
        std::vector<std::string> paths{dark};
        for (int i = 0; i < mismatches; ++i)
            paths.push_back(copyPhoto(wide, folder->file("wide-" + std::to_string(i) + ".jpg")));
        const auto check = ImportValidation::checkImages(paths, false);
        ASSERT_TRUE(check.alert);
        const std::string& m = check.alert->message;
        std::size_t lines = 0;
        // Counts list lines by the prefix that the copies' names share; the reference photograph
        // has another name and is not counted.
        for (std::size_t at = m.find("- wide-"); at != std::string::npos; at = m.find("- wide-", at + 1)) ++lines;
        EXPECT_EQ(lines, 12u);
        EXPECT_EQ(m.find("- etc.") != std::string::npos, mismatches == 13);
    }
}

TEST_F(ImportValidationTest, CountLimitAppliesToEqualSizes) {
    std::vector<std::string> paths;
    // Alternates two exposures, so the set is not refused as identical; repeats are tolerated as
    // long as the exposures are not all the same. The 101 files are 51 copies of one and 50 of the
    // other.
    for (int i = 0; i < 101; ++i) paths.push_back(copyPhoto(i % 2 ? dark : middle, folder->file("n" + std::to_string(i) + ".jpg")));
    expectRefused(ImportValidation::checkImages(paths, false), "Sorry", "ImageNumberLimitation");
    // One fewer makes exactly 100, which is still accepted: the limit is inclusive.
    paths.pop_back();
    EXPECT_TRUE(ImportValidation::checkImages(paths, false).accepted());
}

TEST_F(ImportValidationTest, IdenticalExposuresPassWhenTheCheckIsDisabled) {
    // The same three paths are refused when the flag is false, so the flag alone decides here.
    const auto check = ImportValidation::checkImages({dark, dark, dark}, true);
    ASSERT_TRUE(check.accepted());
    EXPECT_FALSE(check.alert);
    EXPECT_EQ(check.descriptions->size(), 3u);
}

TEST_F(ImportValidationTest, ApertureBracketingIsWarnedAboutButAccepted) {
    // At 1/1000 s the EVs are about 13.97 for f/4, 15.97 for f/8 and 16.88 for f/11, so the
    // photograph given last has to come out first.
    const auto check = ImportValidation::checkImages({f4, dark, f11}, false);
    ASSERT_TRUE(check.accepted());
    ASSERT_TRUE(check.alert);
    // An alert does not imply a refusal: here the descriptions and a warning come together, so
    // callers have to look at both.
    EXPECT_FALSE(check.alert->refusal);
    EXPECT_EQ(check.alert->titleKey, "Warning");
    EXPECT_EQ(check.alert->messageKey, "ApertureBracketingNotRecommanded");
    // Same time: the smallest aperture is the darkest.
    EXPECT_EQ((*check.descriptions)[0]["FilePath"].toString(), f11);
}

TEST_F(ImportValidationTest, IntegrityCheckShowsExactlyOneAlert) {
    // Has to exist before the check runs, so that the alert is recorded here.
    platform::ui::ScriptedPresenter presenter;
    EXPECT_FALSE(ImportValidation::checkImagesIntegrity({dark}, false));
    ASSERT_EQ(presenter.alerts().size(), 1u);
    EXPECT_EQ(presenter.alerts()[0].title, platform::localizedStringForKey("Sorry"));
    EXPECT_TRUE(ImportValidation::checkImagesIntegrity({dark, middle, bright}, false));
    // Still the one alert from the refusal: an accepted set without a warning shows nothing.
    EXPECT_EQ(presenter.alerts().size(), 1u);
}

} // namespace

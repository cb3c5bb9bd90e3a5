// The alignment log report and the indented appends it is written with.
#include "app/classes/alignment/MassPoint.h"
#include "app/classes/alignment/NSMutableString_Adds.h"
#include "app/classes/alignment/PXAutoAlignProcessor.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace tonkara {
namespace {

using platform::Value;

// The smallest step record: a name only, to which each test adds the entries it wants printed.
Value step(const char* name) {
    Value s = Value::dictionary();
    s.set("ProcessName", name);
    return s;
}

// The report takes a list of jobs, each a list of steps; this wraps `steps` as the only job.
std::string reportOf(const Value& steps) {
    Value logs = Value::array();
    logs.append(steps);
    return PXAutoAlignProcessor::buildReportForLogs(logs);
}

// Each level indents by four spaces, so level 2 gives eight, and a negative level gives none.
// appendString differs from appendLine in adding no line break, and both append to what the string
// already holds.
TEST(AlignmentReportTest, IndentedAppends) {
    std::string s;
    appendLine(s, "abc", 2);
    EXPECT_EQ(s, "        abc\n");
    s.clear();
    appendLine(s, "abc", -1);
    EXPECT_EQ(s, "abc\n");
    appendString(s, "x", 1);
    EXPECT_EQ(s, "abc\n    x");
}

// No jobs give an empty report, while a job without steps still prints its pair of braces and a
// blank line.
TEST(AlignmentReportTest, EmptyLogsAndEmptyStepLists) {
    EXPECT_EQ(PXAutoAlignProcessor::buildReportForLogs(Value::array()), "");
    EXPECT_EQ(reportOf(Value::array()), "{\n}\n\n");
}

TEST(AlignmentReportTest, OffsetStepsWithTheirSamples) {
    Value fast = step("FastOffset");
    // The total that the averaged mass is printed against: 12 of 12 here, and 4 of 12 in the
    // second step.
    fast.set("MassOfControlPoints", 12);
    fast.set("AveragedOffset", dictionaryFromMassPoint({12, -7, 12}));
    fast.set("UP_LEFT_LOCATION", dictionaryFromMassPoint({2, -1.5f, 0.75f}));
    Value offset = step("Offset");
    offset.set("MassOfControlPoints", 12);
    offset.set("AveragedOffset", dictionaryFromMassPoint({0, 0, 4}));
    Value centre = dictionaryFromMassPoint({-3, 1, 4});
    // The third sample has mass 0, so the expected X block lists only the first two positions.
    const _NSMPoint xs[] = {{-100, 17.5f, 1}, {-90, 16, 1}, {-80, 0, 0}};
    const _NSMPoint ys[] = {{-100, 2.25f, 1}};
    centre.set("RawDataXDrift", xyArrayFromMassPoints(xs, 3));
    centre.set("RawDataYDrift", xyArrayFromMassPoints(ys, 1));
    offset.set("CENTER_LOCATION", centre);
    Value steps = Value::array();
    steps.append(fast);
    steps.append(offset);

    // The whole text is compared, so spacing and blank lines count too. Averages and locations use
    // a decimal point, whereas samples use a decimal comma with a semicolon between position and
    // value. The location without raw data keeps an empty pair of braces.
    const std::string expected =
        "{\n"
        "    FastOffset\n"
        "    {\n"
        "        AveragedOffset  [12.000,-7.000] (mass:12/12)\n"
        "        {\n"
        "            UP_LEFT_LOCATION  [2.000,-1.500] (mass:0)\n"   // a mass of 0.75 prints as 0
        "            {\n"
        "            }\n"
        "\n"
        "        }\n"
        "    }\n"
        "\n"
        "    Offset\n"
        "    {\n"
        "        AveragedOffset  [0.000,0.000] (mass:4/12)\n"
        "        {\n"
        "            CENTER_LOCATION  [-3.000,1.000] (mass:4)\n"
        "            {\n"
        "                { X \n"
        "                    -100,000;17,500\n"
        "                    -90,000;16,000\n"
        "                }\n"
        "\n"
        "                { Y \n"
        "                    -100,000;2,250\n"
        "                }\n"
        "\n"
        "            }\n"
        "\n"
        "        }\n"
        "    }\n"
        "\n"
        "}\n"
        "\n";
    EXPECT_EQ(reportOf(steps), expected);

    // Numbers are written alike in every locale the program may run under.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    // Both locales write decimals with a comma, which would turn 12.000 into 12,000 if the report
    // followed the locale. setlocale returns null for a locale that is not installed; with neither
    // present, this second comparison is skipped.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") || std::setlocale(LC_ALL, "fr_FR.UTF-8")) {
        EXPECT_EQ(reportOf(steps), expected);
        // The locale belongs to the whole process, so it is put back for the tests that follow.
        std::setlocale(LC_ALL, before.c_str());
    }
}

TEST(AlignmentReportTest, AngleStepsPrintOnlyTheAngleSamples) {
    Value rotation = step("Rotation");
    rotation.set("AveragedRotation", 0.5f);
    // For these entries the point's x is printed as the angle and its y as the distance: {0.4, 0,
    // 1} reads a=0.400 d=0.000 with mass 1.
    Value entry = valueDistDictionaryFromMassPoint({0.4f, 0, 1});
    const _NSMPoint angles[] = {{-3, 4.25f, 1}, {-2.8f, 0, 0}};
    entry.set("RawDataAngleDrift", valueDistArrayFromMassPoints(angles, 2));
    rotation.set("UP_RIGHT_LOCATION", entry);
    Value corners = step("CornersDrift");
    Value corner = valueDistDictionaryFromMassPoint({-0.2f, 6.5f, 1});
    // A count of 1 passes only the first angle, so the -2.8 sample reaches the report through the
    // rotation step alone.
    corner.set("RawDataAngleDrift", valueDistArrayFromMassPoints(angles, 1));
    const _NSMPoint shifts[] = {{-50, 3, 1}};
    corner.set("RawDataAxialDrift", valueDistArrayFromMassPoints(shifts, 1));
    corners.set("BOTTOM_LEFT_LOCATION", corner);
    Value steps = Value::array();
    steps.append(rotation);
    steps.append(corners);

    const std::string report = reportOf(steps);
    // Matching through the closing brace shows that the one sample with mass stands alone,
    // directly under its location and without the X and Y blocks of offset steps.
    EXPECT_NE(report.find("            UP_RIGHT_LOCATION  [a=0.400 d=0.000] (mass:1)\n"
                          "            {\n"
                          "                -3,000;4,250\n"
                          "            }\n\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("BOTTOM_LEFT_LOCATION  [a=-0.200 d=6.500] (mass:1)"), std::string::npos) << report;
    EXPECT_EQ(report.find("-2,800"), std::string::npos) << "samples of mass 0 are left out";
    EXPECT_EQ(report.find("-50,000"), std::string::npos) << "axial samples are not written";
    // Neither step stores an averaged offset, so no such line may appear.
    EXPECT_EQ(report.find("AveragedOffset"), std::string::npos);
}

} // namespace
} // namespace tonkara

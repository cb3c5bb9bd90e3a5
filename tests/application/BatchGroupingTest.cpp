// The grouping of a batch's files into bracketed sets, over photographs made here with known
// capture times: runs split by pauses, sizes, orientations, extensions and copies; files that are
// no photograph skipped without splitting a run; a folder listed in name order whatever order the
// files were made in; the run order inside a set; and the capture time read in local time.
#include "app/classes/application/BatchGrouping.h"
#include "BatchTestSupport.h"
#include "PhotoTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

using namespace tonkara;
using batchtest::at;
using batchtest::Shot;
namespace fs = std::filesystem;

namespace {

class BatchGrouping_ : public ::testing::Test {
protected:
    void SetUp() override { batchtest::fixTimeZone(); }

    // The sets of two photographs or more the launch keeps, each as its file names by name.
    std::vector<std::vector<std::string>> setsOf(const std::vector<std::string>& paths, int delay = 3) {
        std::vector<std::vector<std::string>> names;
        for (const BatchSet& set : BatchGrouping::launchSets(BatchGrouping::groupFiles(paths, delay))) {
            std::vector<std::string> n;
            for (const BatchFileEntry& e : set) n.push_back(fs::path(e.filePath).filename().string());
            std::sort(n.begin(), n.end());
            names.push_back(n);
        }
        return names;
    }
    std::vector<std::string> write(const std::vector<Shot>& shots) {
        batchtest::writeShots(folder.path(), shots);
        std::vector<std::string> paths;
        for (const Shot& s : shots) paths.push_back(folder.file(s.name));
        return paths;
    }

    phototest::Folder folder;
};

using Sets = std::vector<std::vector<std::string>>;

TEST_F(BatchGrouping_, RunsAreCutWhereTheShotsStopBelongingTogether) {
    struct Case {
        const char* what;
        std::vector<Shot> shots;
        Sets expected;
        int delay = 3;
    };
    const std::vector<Case> cases = {
        {"five shots a second apart, then one 10 s after the fifth ended",
         {{"a1.jpg", at(0), "1/100"}, {"a2.jpg", at(1), "1/50"}, {"a3.jpg", at(2), "1/25"},
          {"a4.jpg", at(3), "1/8"}, {"a5.jpg", at(4), "1/4"}, {"a6.jpg", at(14), "1/4"}, {"a7.jpg", at(15), "1/8"}},
         {{"a1.jpg", "a2.jpg", "a3.jpg", "a4.jpg", "a5.jpg"}, {"a6.jpg", "a7.jpg"}}},
        {"a pause just within the delay joins, one beyond does not",
         {{"b1.jpg", at(0), "1"}, {"b2.jpg", at(4), "1"}, {"b3.jpg", at(9), "1"}},
         {{"b1.jpg", "b2.jpg"}}},
        {"with the delay at 0 a shot right after the end joins",
         {{"c1.jpg", at(0), "1"}, {"c2.jpg", at(1), "1"}, {"c3.jpg", at(3), "1"}},
         {{"c1.jpg", "c2.jpg"}}, 0},
        {"a copy (the same capture time) never shares a set",
         {{"d1.jpg", at(0)}, {"d2.jpg", at(0)}, {"d3.jpg", at(1)}},
         {{"d2.jpg", "d3.jpg"}}},
        {"another extension, letter case included, starts a set",
         {{"e1.jpg", at(0)}, {"e2.jpg", at(1)}, {"e3.JPG", at(2)}, {"e4.JPG", at(3)}, {"e5.jpeg", at(4)}},
         {{"e1.jpg", "e2.jpg"}, {"e3.JPG", "e4.JPG"}}},
        {"a portrait shot among landscape ones ends the set",
         {{"f1.jpg", at(0), "1/100", "", 1040, 1030, 1}, {"f2.jpg", at(1), "1/100", "", 1040, 1030, 1},
          {"f3.jpg", at(2), "1/100", "", 1040, 1030, 6}, {"f4.jpg", at(3), "1/100", "", 1040, 1030, 6}},
         {{"f1.jpg", "f2.jpg"}, {"f3.jpg", "f4.jpg"}}},
        {"another size ends the set; a small file is skipped and does not",
         {{"g1.jpg", at(0)}, {"g2.jpg", at(1)}, {"g3.jpg", at(2), "1/100", "", 1000, 800}, {"g4.jpg", at(3)},
          {"g5.jpg", at(4), "1/100", "", 1100, 1030}, {"g6.jpg", at(5), "1/100", "", 1100, 1030},
          {"g7.jpg", at(6), "1/100", "", 1024, 1030}},
         {{"g1.jpg", "g2.jpg", "g4.jpg"}, {"g5.jpg", "g6.jpg"}}},
        {"sub-seconds are a decimal fraction: \"5\" after a 0.4 s shot is no overlap",
         {{"h1.jpg", at(0), "0.4", "1"}, {"h2.jpg", at(0), "0.4", "5"}, {"h3.jpg", at(0), "0.4", "95"}},
         {{"h1.jpg", "h2.jpg", "h3.jpg"}}, 1},
        {"a shot that starts a clock step or more before the last one ended is out of sequence",
         {{"i1.jpg", at(10), "4"}, {"i2.jpg", at(11), "1/100"}, {"i3.jpg", at(12), "1/100"}},
         {{"i2.jpg", "i3.jpg"}}},
        {"shots listed against the clock do not join",
         {{"j1.jpg", at(30)}, {"j2.jpg", at(20)}, {"j3.jpg", at(21)}},
         {{"j2.jpg", "j3.jpg"}}},
        {"an overlap shorter than the clock's step is its rounding and joins",
         {{"k1.jpg", at(0), "1.5"}, {"k2.jpg", at(1), "1/100"}},
         {{"k1.jpg", "k2.jpg"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> paths = write(c.shots);
        EXPECT_EQ(setsOf(paths, c.delay), c.expected);
        for (const std::string& p : paths) fs::remove(p);
    }
}

TEST_F(BatchGrouping_, AFolderIsGroupedInNameOrderWhateverOrderItsFilesWereMadeIn) {
    // Two sets of three, made in a shuffled order, with a hidden file, a text file and a folder.
    std::vector<Shot> shots;
    for (int i = 0; i < 3; ++i) shots.push_back({"IMG_000" + std::to_string(i + 1) + ".jpg", at(i)});
    for (int i = 0; i < 3; ++i) shots.push_back({"IMG_000" + std::to_string(i + 4) + ".jpg", at(60 + i)});
    std::shuffle(shots.begin(), shots.end(), std::mt19937(7));
    batchtest::writeShots(folder.path(), shots);
    batchtest::writeShots(folder.path(), {{".hidden.jpg", at(2) }});
    fs::create_directories(folder.file("IMG_0003b.jpg"));
    std::ofstream(folder.file("notes.txt")) << "not a photograph";

    const std::vector<std::string> listing = BatchGrouping::folderListing(folder.path());
    ASSERT_EQ(listing.size(), 8u);   // six photographs, the folder and the text file
    EXPECT_TRUE(std::is_sorted(listing.begin(), listing.end()));
    EXPECT_EQ(setsOf(listing),
              (Sets{{"IMG_0001.jpg", "IMG_0002.jpg", "IMG_0003.jpg"}, {"IMG_0004.jpg", "IMG_0005.jpg", "IMG_0006.jpg"}}));
    EXPECT_EQ(BatchGrouping::setName(BatchGrouping::launchSets(BatchGrouping::groupFiles(listing, 3)).at(1)),
              "IMG_0004-IMG_0006");
}

TEST_F(BatchGrouping_, ASetOrdersItsShotsFromTheDarkestAndHoldsAtMostOneHundred) {
    // Order: exposure value descending (shorter times first), then the path.
    const std::vector<std::string> paths =
        write({{"m1.jpg", at(0), "1/4"}, {"m2.jpg", at(1), "1/1000"}, {"m3.jpg", at(2), "1/60"},
               {"m4.jpg", at(3), "1/60", "", 1040, 1030, 0, "8"}});
    const auto sets = BatchGrouping::launchSets(BatchGrouping::groupFiles(paths, 3));
    ASSERT_EQ(sets.size(), 1u);
    std::vector<std::string> order;
    for (const BatchFileEntry& e : sets[0]) order.push_back(fs::path(e.filePath).filename().string());
    EXPECT_EQ(order, (std::vector<std::string>{"m2.jpg", "m3.jpg", "m4.jpg", "m1.jpg"}));

    // The 101st matching shot starts a set of its own (entries made here: no file needed).
    std::vector<BatchFileEntry> entries(205);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        entries[i].filePath = "/p/" + std::to_string(i) + ".jpg";
        entries[i].width = 2000, entries[i].height = 1500;
        entries[i].date = 1000.0 + static_cast<double>(i);
        entries[i].endDate = entries[i].date + 0.01;
    }
    const auto groups = BatchGrouping::group(entries, 3);
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].size(), 100u);
    EXPECT_EQ(groups[1].size(), 100u);
    EXPECT_EQ(groups[2].size(), 5u);
    EXPECT_EQ(groups[1].front().filePath, "/p/100.jpg");
    // A negative delay reads as 0: a pause of 0.99 s is then refused.
    EXPECT_EQ(BatchGrouping::group(entries, -5).size(), 205u);
    // Nothing accepted: the pass answers its one empty set.
    EXPECT_EQ(BatchGrouping::group({}, 3).size(), 1u);
}

TEST_F(BatchGrouping_, CaptureTimesAreReadInLocalTimeWithTheirSubSeconds) {
    double step = 0;
    EXPECT_EQ(BatchGrouping::captureTime("2024:05:06 07:08:09", "", &step), 1714979289.0);
    EXPECT_EQ(step, 1.0);
    EXPECT_DOUBLE_EQ(*BatchGrouping::captureTime("2024:05:06 07:08:09", "5", &step), 1714979289.5);
    EXPECT_DOUBLE_EQ(step, 0.1);
    EXPECT_DOUBLE_EQ(*BatchGrouping::captureTime("2024:05:06 07:08:09", "05"), 1714979289.05);
    EXPECT_DOUBLE_EQ(*BatchGrouping::captureTime("2024:05:06 07:08:09", "123"), 1714979289.123);
    EXPECT_EQ(BatchGrouping::captureTime("2024:05:06 07:08:09", "ab"), 1714979289.0);
    for (const char* bad : {"", "2024-05-06 07:08:09", "2024:13:06 07:08:09", "2024:05:06", "0000:00:00 00:00:00"})
        EXPECT_FALSE(BatchGrouping::captureTime(bad, "")) << bad;
    // Two hours east of Greenwich the same wall-clock time is two hours earlier.
    batchtest::fixTimeZone("XST-2");
    EXPECT_EQ(BatchGrouping::captureTime("2024:05:06 07:08:09", ""), 1714979289.0 - 7200);
    batchtest::fixTimeZone();

    // A file without a capture time, without an exposure or not an image forms no entry.
    write({{"n1.jpg", at(0)}});
    EXPECT_TRUE(BatchGrouping::analyzeFile(folder.file("n1.jpg")));
    phototest::writePhoto(folder.file("n2.jpg"), 1100, 1100, {"-ExposureTime=1/100", "-FNumber=8", "-ISO=100"});
    EXPECT_FALSE(BatchGrouping::analyzeFile(folder.file("n2.jpg")));
    phototest::writePhoto(folder.file("n3.jpg"), 1100, 1100, {"-FNumber=8", "-ISO=100", "-DateTimeOriginal=" + at(0)});
    EXPECT_FALSE(BatchGrouping::analyzeFile(folder.file("n3.jpg")));
    std::ofstream(folder.file("n4.jpg")) << "text";
    EXPECT_FALSE(BatchGrouping::analyzeFile(folder.file("n4.jpg")));
}

} // namespace

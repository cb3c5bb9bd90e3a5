// Accuracy of the whole automatic alignment: photographs the test makes from one textured scene,
// and brackets cut from real photographs (shifted, turned, exposed differently), sliced into image
// folders and aligned through the engine under a process manager. The recovered offsets and
// rotations are checked against the truth, and the corner-drift sweep on its own against a
// photograph the test warps at one corner.
#include "app/classes/alignment/AutoAlignRun.h"
#include "app/classes/alignment/DynamicAnalyzer.h"
#include "app/classes/imaging/ImageSlicerProjection.h"
#include "app/classes/alignment/PXHDRAutoAlignProcessor.h"
#include "app/classes/imaging/PerspectiveMapping.h"
#include "app/classes/imaging/PointValue.h"
#include "imaging/ImagingTestSupport.h"

#include "platform/foundation/PropertyList.h"
#include "platform/graphics/ImageDestination.h"
#include "platform/graphics/ImageSource.h"

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tonkara {
namespace {

using platform::Value;

// Large enough that the working render is scaled (1536 x 1024 renders at 1024 x 682, 1.5 full
// pixels per working pixel), small enough for a run of seconds.
constexpr int kWidth = 1536, kHeight = 1024;

// Value noise: lattice values from a hash, smoothly interpolated; several periods summed, so that
// every crop holds detail at every scale the matcher sees.
float lattice(int x, int y, unsigned seed) {
    std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u + static_cast<std::uint32_t>(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return static_cast<float>((h ^ (h >> 16)) & 0xffff) / 65535.0f;
}

float smoothNoise(double x, double y, double period, unsigned seed) {
    const double gx = x / period, gy = y / period;
    const double fx = std::floor(gx), fy = std::floor(gy);
    const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
    auto s = [](double t) { return t * t * (3 - 2 * t); };
    const double tx = s(gx - fx), ty = s(gy - fy);
    const double a = lattice(ix, iy, seed), b = lattice(ix + 1, iy, seed);
    const double c = lattice(ix, iy + 1, seed), d = lattice(ix + 1, iy + 1, seed);
    return static_cast<float>((a * (1 - tx) + b * tx) * (1 - ty) + (c * (1 - tx) + d * tx) * ty);
}

// The scene's colour at a continuous position, in 0..1 (gamma-encoded), defined everywhere so that
// shifted and turned photographs have content at their edges too.
std::array<double, 3> scene(double x, double y, bool lamps) {
    std::array<double, 3> c{};
    // Two lamps, burnt out at every exposure of the bracket.
    for (const auto& [lx, ly] : {std::pair{420.0, 300.0}, std::pair{1100.0, 760.0}})
        if (lamps && (x - lx) * (x - lx) + (y - ly) * (y - ly) < 24.0 * 24.0) return {3.6, 3.6, 3.6};
    for (unsigned k = 0; k < 3; ++k) {
        const double v = 0.35 * smoothNoise(x, y, 64, 10 + k) + 0.3 * smoothNoise(x, y, 24, 20 + k) +
                         0.2 * smoothNoise(x, y, 10, 30) + 0.15 * smoothNoise(x, y, 5, 40);
        c[k] = 0.18 + 0.32 * v;   // mid tones: +2 EV stays below white, -2 EV above black
    }
    return c;
}

// A photograph whose alignment (offset, rotation) to the scene is the truth: pixel p shows the
// scene where the alignment maps p. The exposure change is applied in linear light.
struct Truth {
    const char* name;
    int xOffset, yOffset;
    float rotation;
    float ev;
    bool lamps = true;   // without them no photograph of the set reaches white
};

std::shared_ptr<platform::BitmapImageRep> photograph(const Truth& t) {
    const platform::Point centre{kWidth * 0.5, kHeight * 0.5};
    const double gain = std::pow(2.0, t.ev);
    return test::makePicture(kWidth, kHeight, [&](int x, int y) {
        const platform::Point p = ImageSlicerProjection::rotatePoint({double(x), double(y)}, -t.rotation,
                                                                     {double(t.xOffset), double(t.yOffset)}, centre, {0, 0});
        const auto c = scene(p.x, p.y, t.lamps);
        std::array<std::uint8_t, 3> out{};
        for (int k = 0; k < 3; ++k) {
            const double linear = std::pow(c[k], 2.2) * gain;
            out[k] = static_cast<std::uint8_t>(std::lround(std::clamp(std::pow(linear, 1 / 2.2), 0.0, 1.0) * 255));
        }
        return out;
    });
}

// The photographs sliced into image folders, as the application's import does: photograph i is
// made by make(i), written as `type` and cut from that file.
std::vector<std::string> sliceAll(const test::TempFolder& temp, const std::vector<std::string>& names,
                                  const std::function<std::shared_ptr<platform::BitmapImageRep>(std::size_t)>& make,
                                  platform::ImageFileType type = platform::ImageFileType::Tiff) {
    std::vector<std::string> folders(names.size());
    std::vector<std::thread> workers;
    for (std::size_t i = 0; i < names.size(); ++i)
        workers.emplace_back([&, i] {
            const std::string source =
                temp.path() + "/" + names[i] + (type == platform::ImageFileType::Jpeg ? ".jpg" : ".tif");
            platform::ImageDestinationOptions options;
            options.type = type;
            options.jpegQuality = 0.92;
            std::string error;
            EXPECT_TRUE(platform::writeImage(*make(i), source, options, &error)) << error;
            auto store = ImageSlicerProjection::make();
            store->setSliceSize({256, 256});
            store->setImagePath(source);
            store->setSlicesPath(temp.sub(names[i]));
            EXPECT_TRUE(store->sliceImage()) << names[i];
            folders[i] = store->slicesPath();
        });
    for (auto& w : workers) w.join();
    return folders;
}

std::vector<std::string> sliceAll(const test::TempFolder& temp, const std::vector<Truth>& truths) {
    std::vector<std::string> names;
    for (const Truth& t : truths) names.push_back(t.name);
    return sliceAll(temp, names, [&](std::size_t i) { return photograph(truths[i]); });
}

// Counts progress calls from the unit's worker thread.
class Progress : public PXAutoAlignProcessorDelegate {
public:
    void alignProcessProgress(int step) override {
        std::lock_guard lock(mutex_);
        steps_.push_back(step);
    }
    std::vector<int> steps() const {
        std::lock_guard lock(mutex_);
        return steps_;
    }
private:
    mutable std::mutex mutex_;
    std::vector<int> steps_;
};

platform::Point offsetOf(const Value& result) { return readPointValue(result["Offset"]).value_or(platform::Point{1e9, 1e9}); }

TEST(AutoAlignAccuracyTest, RecoversShiftsRotationsAndIgnoresExposure) {
    test::TempFolder temp;
    // The reference sits in the middle, as the middle photograph of an exposure-sorted set.
    const std::vector<Truth> truths{
        {"shift_turn_dark", -18, 12, -0.8f, -1},
        {"shift_turn_bright", 22, -15, 1.2f, 1},
        {"reference", 0, 0, 0, 0},
        {"plus2", 0, 0, 0, 2},
        {"minus2", 0, 0, 0, -2},
        {"far", 160, -90, 0, 0},               // beyond what the matcher can see
    };
    const std::size_t referenceIndex = 2;
    const std::vector<std::string> folders = sliceAll(temp, truths);

    Progress progress;
    AutoAlignRun::Options options;
    options.delegate = &progress;
    std::string error;
    const auto results = AutoAlignRun::alignFolders(folders, referenceIndex, options, &error);
    ASSERT_TRUE(results) << error;
    ASSERT_EQ(results->size(), truths.size());
    EXPECT_EQ(progress.steps().size(), 4 * truths.size()) << "four progress calls per job";

    for (std::size_t i = 0; i < truths.size(); ++i) {
        const Truth& t = truths[i];
        const Value& r = (*results)[i];
        SCOPED_TRACE(t.name);
        EXPECT_EQ(r["ImageIndex"].toInt(-1), static_cast<std::int64_t>(i));
        const platform::Point offset = offsetOf(r);
        const float rotation = r["Rotation"].toFloat(1e9f);
        ASSERT_TRUE(std::isfinite(rotation));
        if (std::string(t.name) == "far") {
            EXPECT_FALSE(PXHDRAutoAlignProcessor::isAlignedResult(r)) << "an unseen shift is not an alignment";
            // Both offset phases say so in the log.
            const Value& steps = r["Logs"][0];
            ASSERT_EQ(steps.count(), 4u);
            EXPECT_EQ(steps[0]["AveragedOffset"]["Mass"].toDouble(-1), 0.0);
            EXPECT_EQ(steps[3]["AveragedOffset"]["Mass"].toDouble(-1), 0.0);
            EXPECT_EQ(steps[0]["AveragedOffset"]["X"].toDouble(), 1000000.0);
            continue;
        }
        EXPECT_TRUE(PXHDRAutoAlignProcessor::isAlignedResult(r));
        // Whole pixels at full size for the offset; a tenth of a degree for the rotation.
        EXPECT_NEAR(offset.x, t.xOffset, 1.0);
        EXPECT_NEAR(offset.y, t.yOffset, 1.0);
        EXPECT_NEAR(rotation, t.rotation, 0.1);
        EXPECT_EQ(offset.x, std::trunc(offset.x)) << "offsets are whole pixels";
        if (i == referenceIndex) {
            EXPECT_EQ(r["Logs"].count(), 0u);
            EXPECT_EQ(offset.x, 0);
            EXPECT_EQ(rotation, 0);
        } else {
            EXPECT_EQ(r["Logs"].count(), 1u);
        }
    }

    // Applied and stored as the application does; the record lists what the folders now hold.
    std::vector<std::shared_ptr<ImageSlicerProjection>> stores;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < truths.size(); ++i) {
        stores.push_back(ImageSlicerProjection::imageSlicerAtPath(folders[i]));
        names.push_back(std::string(truths[i].name) + ".tif");
    }
    const std::string plist = temp.path() + "/alignment.plist";
    ASSERT_TRUE(AutoAlignRun::applyAndRecord(stores, names, *results, plist, &error)) << error;
    const auto record = platform::readPlistFile(plist);
    ASSERT_TRUE(record.ok()) << record.error;
    ASSERT_EQ(record.value.count(), truths.size());
    for (std::size_t i = 0; i < truths.size(); ++i) {
        const Value& entry = record.value[i];
        const Value& r = (*results)[i];
        EXPECT_EQ(entry["FileName"].toString(), names[i]);
        EXPECT_EQ(entry["XOffset"].toInt(), static_cast<std::int64_t>(offsetOf(r).x));
        EXPECT_EQ(entry["YOffset"].toInt(), static_cast<std::int64_t>(offsetOf(r).y));
        EXPECT_FLOAT_EQ(entry["Rotation"].toFloat(), r["Rotation"].toFloat());
        for (const char* corner : {"UpLeftCorner", "UpRightCorner", "BottomRightCorner", "BottomLeftCorner"})
            EXPECT_EQ(readPointValue(entry[corner]), readPointValue(r[corner])) << corner;
        EXPECT_EQ(entry["Aligned"].toBool(), PXHDRAutoAlignProcessor::isAlignedResult(r));
        // A fresh store reads the same alignment back.
        auto reopened = ImageSlicerProjection::imageSlicerAtPath(folders[i]);
        EXPECT_EQ(reopened->xOffset(), stores[i]->xOffset());
        EXPECT_FLOAT_EQ(reopened->rotation(), stores[i]->rotation());
    }
}

// The batch's two units side by side: every job answered once, by index, as one unit answers it.
TEST(AutoAlignAccuracyTest, TwoUnitsSideBySideAnswerAsOne) {
    test::TempFolder temp;
    const std::vector<Truth> truths{
        {"dark", -18, 12, -0.8f, -1},
        {"bright", 22, -15, 1.2f, 1},
        {"reference", 0, 0, 0, 0},
        {"plus2", 9, 4, 0, 2},
        {"minus2", -5, -7, 0, -2},
    };
    const std::vector<std::string> folders = sliceAll(temp, truths);
    std::string error;
    const auto one = AutoAlignRun::alignFolders(folders, 2, {}, &error);
    ASSERT_TRUE(one) << error;
    Progress progress;
    AutoAlignRun::Options two;
    two.units = 2;
    two.delegate = &progress;
    const auto both = AutoAlignRun::alignFolders(folders, 2, two, &error);
    ASSERT_TRUE(both) << error;
    ASSERT_EQ(both->size(), truths.size());
    EXPECT_EQ(progress.steps().size(), 4 * truths.size());
    for (std::size_t i = 0; i < truths.size(); ++i) {
        SCOPED_TRACE(truths[i].name);
        EXPECT_EQ((*both)[i]["ImageIndex"].toInt(-1), static_cast<std::int64_t>(i));
        EXPECT_EQ(offsetOf((*both)[i]), offsetOf((*one)[i]));
        EXPECT_FLOAT_EQ((*both)[i]["Rotation"].toFloat(), (*one)[i]["Rotation"].toFloat());
    }
}

TEST(AutoAlignAccuracyTest, DarkerPhotographsWithoutClippedHighlightsAlign) {
    // Nothing in the scene is white at any exposure, so the darker photographs' brightest levels
    // lie far below the reference's. Their exposure curves must still make them comparable, and
    // the false matches that their brightened noise gives must not move them off their truth.
    test::TempFolder temp;
    const std::vector<Truth> truths{
        {"minus2", 0, 0, 0, -2, false},
        {"minus1", 0, 0, 0, -1, false},
        {"reference", 0, 0, 0, 0, false},
        {"minus2_shifted", 14, -9, 0, -2, false},
    };
    const std::vector<std::string> folders = sliceAll(temp, truths);
    std::string error;
    const auto results = AutoAlignRun::alignFolders(folders, 2, {}, &error);
    ASSERT_TRUE(results) << error;
    ASSERT_EQ(results->size(), truths.size());
    for (std::size_t i = 0; i < truths.size(); ++i) {
        SCOPED_TRACE(truths[i].name);
        const Value& r = (*results)[i];
        // Found, and where the truth is.
        ASSERT_TRUE(PXHDRAutoAlignProcessor::isAlignedResult(r));
        EXPECT_NEAR(offsetOf(r).x, truths[i].xOffset, 1.0);
        EXPECT_NEAR(offsetOf(r).y, truths[i].yOffset, 1.0);
        EXPECT_NEAR(r["Rotation"].toFloat(1e9f), 0, 0.1);
    }
}

// ---- Brackets cut from real photographs ----
//
// The generated texture is the same at every scale and has no deep shadows, no clipped sky and no
// smooth gradients; real photographs have all of them. A photograph from a Debian package is taken
// as the scene in linear light; each bracket is a window of it, shifted and turned by its truth,
// exposed by scaling the linear light by 2^EV, clipped and encoded back to 8-bit sRGB JPEG.

// The package that ships the photographs (tools/packages.txt installs it).
constexpr const char* photographPackage = "lomiri-wallpapers-16.04";
constexpr const char* photographFolder = "/usr/share/backgrounds/";

float srgbToLinear(float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); }
float linearToSrgb(float v) { return v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1 / 2.4f) - 0.055f; }

// The photograph decoded, in linear light, scaled down (area average) to `width` pixels.
cv::Mat linearScene(const std::string& path, int width) {
    std::string error;
    auto source = platform::ImageSource::open(path, &error);
    if (!source) ADD_FAILURE() << error;
    auto rep = source ? source->decode(8, true, &error) : nullptr;
    if (!rep) {
        ADD_FAILURE() << path << ": " << error;
        return {};
    }
    std::array<float, 256> linear{};
    for (int v = 0; v < 256; ++v) linear[v] = srgbToLinear(v / 255.0f);
    cv::Mat full(rep->pixelsHigh(), rep->pixelsWide(), CV_32FC3);
    for (int y = 0; y < full.rows; ++y) {
        const std::uint8_t* in = rep->row(y);
        auto* out = full.ptr<float>(y);
        for (int i = 0; i < full.cols * 3; ++i) out[i] = linear[in[i]];
    }
    cv::Mat scene;
    const int height = static_cast<int>(std::lround(double(full.rows) * width / full.cols));
    cv::resize(full, scene, cv::Size(width, height), 0, 0, cv::INTER_AREA);
    return scene;
}

// One bracket of `size` from the middle of the scene: pixel p shows the scene where the truth's
// alignment maps p, exposed by `t.ev` in linear light and clipped at white.
std::shared_ptr<platform::BitmapImageRep> bracket(const cv::Mat& scene, cv::Size size, const Truth& t) {
    const platform::Point centre{size.width * 0.5, size.height * 0.5};
    const double ox = (scene.cols - size.width) * 0.5, oy = (scene.rows - size.height) * 0.5;
    cv::Mat mapX(size, CV_32FC1), mapY(size, CV_32FC1);
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x) {
            const platform::Point p = ImageSlicerProjection::rotatePoint({double(x), double(y)}, -t.rotation,
                                                                         {double(t.xOffset), double(t.yOffset)}, centre, {0, 0});
            mapX.at<float>(y, x) = static_cast<float>(p.x + ox);
            mapY.at<float>(y, x) = static_cast<float>(p.y + oy);
        }
    cv::Mat seen;
    cv::remap(scene, seen, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_REFLECT);
    // Encoding table over the clipped linear range.
    constexpr int steps = 1 << 16;
    std::vector<std::uint8_t> encode(steps);
    for (int i = 0; i < steps; ++i)
        encode[i] = static_cast<std::uint8_t>(std::lround(linearToSrgb(float(i) / (steps - 1)) * 255));
    const float gain = std::pow(2.0f, t.ev);
    auto rep = platform::BitmapImageRep::make(size.width, size.height, 3, 8);
    for (int y = 0; y < size.height; ++y) {
        const auto* in = seen.ptr<float>(y);
        std::uint8_t* out = rep->row(y);
        for (int i = 0; i < size.width * 3; ++i)
            out[i] = encode[static_cast<int>(std::clamp(in[i] * gain, 0.0f, 1.0f) * (steps - 1) + 0.5f)];
    }
    return rep;
}

TEST(AutoAlignAccuracyTest, RealPhotographBracketsAlignAtEveryExposure) {
    struct Scene {
        const char* file;
        Truth dark, bright;
    };
    // -2 EV first, the reference in the middle, +2 EV last, as an exposure-sorted set; shifts of
    // 20-40 px and turns of 0.5-0.9 degrees, different for each photograph and scene.
    const std::vector<Scene> scenes{
        {"life_by_Aitzol_Berasategi.jpg", {"minus2", 31, -24, 0.7f, -2}, {"plus2", -27, 36, -0.6f, 2}},   // a forest
        {"Dragonfly_by_Bolly.jpg", {"minus2", 25, 35, 0.8f, -2}, {"plus2", -35, -21, -0.7f, 2}},           // foliage, sky
    };
    // 2.44 full pixels per working pixel.
    const cv::Size size(2496, 1664);
    for (const Scene& sc : scenes) {
        SCOPED_TRACE(sc.file);
        const std::string path = std::string(photographFolder) + sc.file;
        ASSERT_TRUE(std::filesystem::exists(path))
            << path << " is missing: the Debian package " << photographPackage
            << " ships it (tools/bootstrap installs it).";
        const cv::Mat scene = linearScene(path, 2800);
        ASSERT_FALSE(scene.empty());
        const std::vector<Truth> truths{sc.dark, {"reference", 0, 0, 0, 0}, sc.bright};
        test::TempFolder temp;
        std::vector<std::string> names;
        for (const Truth& t : truths) names.push_back(t.name);
        const std::vector<std::string> folders = sliceAll(
            temp, names, [&](std::size_t i) { return bracket(scene, size, truths[i]); }, platform::ImageFileType::Jpeg);

        // The darker photograph's exposure curve lifts its levels to the reference's, although the
        // two are not aligned yet: where the curve's level pairs were read at the same places of
        // the shifted thumbnails, a -2 EV level of 120 came out at 155 instead of about 225.
        {
            auto analyzer = DynamicAnalyzer::make();
            analyzer->loadReferenceImageSlicer(*ImageSlicerProjection::imageSlicerAtPath(folders[1]));
            const auto curve = analyzer->buildDynamicForImageSlicer(*ImageSlicerProjection::imageSlicerAtPath(folders[0]));
            ASSERT_TRUE(curve);
            for (int v = 16; v <= 96; v += 16) {
                const float lifted = 255 * linearToSrgb(std::min(1.0f, srgbToLinear(v / 255.0f) * 4));
                EXPECT_NEAR((*curve)[v * 256] / 256.0, lifted, 14) << "-2 EV level " << v;
            }
        }

        std::string error;
        const auto results = AutoAlignRun::alignFolders(folders, 1, {}, &error);
        ASSERT_TRUE(results) << error;
        ASSERT_EQ(results->size(), truths.size());
        for (std::size_t i = 0; i < truths.size(); ++i) {
            const Truth& t = truths[i];
            const Value& r = (*results)[i];
            SCOPED_TRACE(t.name);
            EXPECT_TRUE(PXHDRAutoAlignProcessor::isAlignedResult(r));
            EXPECT_NEAR(offsetOf(r).x, t.xOffset, 1.0);
            EXPECT_NEAR(offsetOf(r).y, t.yOffset, 1.0);
            EXPECT_NEAR(r["Rotation"].toFloat(1e9f), t.rotation, 0.1);
        }
    }
}

// ---- The corner-drift sweep on its own ----

// The unit with the step list of the job in progress in view.
class SweepUnit : public PXHDRAutoAlignProcessor {
public:
    const Value& steps() const { return currentLevelLogs_; }
};

// The scene seen through the perspective mapping that takes the picture's corners (up-left,
// up-right, bottom-left, bottom-right) to `corners`: pixel p shows the scene where the mapping puts
// p. Inside `flat` (scene coordinates) the scene is one even grey, where no match can be found.
std::shared_ptr<platform::BitmapImageRep> warpedPhotograph(const std::array<platform::Point, 4>& corners,
                                                           const platform::Rect& flat) {
    PointList* from = pointListCreate(4);
    PointList* to = pointListCreate(4);
    const platform::Point picture[4] = {{0, 0}, {double(kWidth), 0}, {0, double(kHeight)}, {double(kWidth), double(kHeight)}};
    for (int k = 0; k < 4; ++k) {
        pointListAppend(from, float(picture[k].x), float(picture[k].y));
        pointListAppend(to, float(corners[k].x), float(corners[k].y));
    }
    std::optional<PerspectiveCoefficients> mapping;
    EXPECT_EQ(perspectiveCoefficients(from, to, mapping), 0);
    pointListRelease(&from);
    pointListRelease(&to);
    return test::makePicture(kWidth, kHeight, [&](int x, int y) {
        const platform::Point p = applyPerspective(*mapping, {x + 0.5, y + 0.5});
        const auto c = platform::pointInRect(p, flat) ? std::array<double, 3>{0.3, 0.3, 0.3} : scene(p.x, p.y, false);
        std::array<std::uint8_t, 3> out{};
        for (int k = 0; k < 3; ++k) out[k] = static_cast<std::uint8_t>(std::lround(std::clamp(c[k], 0.0, 1.0) * 255));
        return out;
    });
}

// A photograph whose up-right corner drifted (turned about the centre, then moved along the line
// from the centre) and whose bottom-left corner shows nothing to match: the sweep finds the
// up-right corner that undoes the drift, keeps the others where they were, and the bottom-left
// one, whose angle pass finds nothing, keeps its base position without mass or axial pass.
TEST(CornerDriftSweepTest, FindsAKnownCornerDriftAndKeepsTheBaseOfAFailedCorner) {
    test::TempFolder temp;
    const platform::Point centre{kWidth * 0.5, kHeight * 0.5};
    const std::array<platform::Point, 4> base{platform::Point{0, 0}, platform::Point{double(kWidth), 0},
                                              platform::Point{0, double(kHeight)}, platform::Point{double(kWidth), double(kHeight)}};
    const platform::Point drifted =
        PXHDRAutoAlignProcessor::axialCornerPosition(PXHDRAutoAlignProcessor::rotatePoint(base[1], 1.0f, centre), centre, 15);
    const platform::Rect flat{{-100, kHeight - 480.0}, {580, 580}};
    const std::vector<std::string> folders = sliceAll(temp, {"reference", "drifted"}, [&](std::size_t i) {
        return warpedPhotograph(i == 0 ? base : std::array<platform::Point, 4>{base[0], drifted, base[2], base[3]}, flat);
    });

    auto reference = ImageSlicerProjection::imageSlicerAtPath(folders[0]);
    reference->clearAlignment();
    auto rep = reference->fullImageRepForSize(PXHDRAutoAlignProcessor::workingImgRepSize());
    ASSERT_TRUE(rep);
    const std::vector<std::uint8_t> referenceData(rep->bitmapData(), rep->bitmapData() + rep->bytesPerPlane());
    // The photograph as a job sets it up for its sweeps.
    auto image = ImageSlicerProjection::imageSlicerAtPath(folders[1]);
    image->setFullBufferCache(true);
    image->setAutoreleaseCache(false);
    image->clearAlignment();
    image->setFastDisplayMode(true);
    image->setWhiteBackground(true);

    SweepUnit unit;
    _NSMPoint found[4];
    unit.buildCornersDrift(*image, referenceData, found[0], found[1], found[2], found[3]);
    auto distance = [](const _NSMPoint& a, platform::Point b) { return std::hypot(a.x - b.x, a.y - b.y); };
    // The drift moved the corner about 22 pixels; the sweep's steps are 0.2 degrees and 10/3 pixels.
    EXPECT_EQ(found[1].mass, 1);
    EXPECT_LT(distance(found[1], drifted), 6) << found[1].x << ", " << found[1].y;
    for (int k : {0, 3}) {
        EXPECT_EQ(found[k].mass, 1) << k;
        EXPECT_LT(distance(found[k], base[k]), 5) << k << ": " << found[k].x << ", " << found[k].y;
    }
    EXPECT_EQ(found[2].mass, 0);
    EXPECT_EQ(found[2].x, 0);
    EXPECT_EQ(found[2].y, kHeight);

    // One step in the log, one entry per corner: 31 angles from -3 to +3 degrees for each, and 31
    // shifts from -50 to +50 pixels for each corner whose angle was found.
    ASSERT_EQ(unit.steps().count(), 1u);
    const Value& step = unit.steps()[0];
    EXPECT_EQ(step["ProcessName"].toString(), "CornersDrift");
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(alignmentLocationNames[k]);
        const Value& corner = step[alignmentLocationNames[k]];
        const Value& angles = corner["RawDataAngleDrift"];
        ASSERT_EQ(angles.count(), 31u);
        EXPECT_FLOAT_EQ(angles[0]["Value"].toFloat(), -3.0f);
        EXPECT_FLOAT_EQ(angles[15]["Value"].toFloat(), 0.0f);
        EXPECT_FLOAT_EQ(angles[30]["Value"].toFloat(), 3.0f);
        if (k == 2) {
            EXPECT_EQ(corner["Mass"].toDouble(-1), 0.0);
            EXPECT_FALSE(corner.contains("RawDataAxialDrift"));
            continue;
        }
        const Value& shifts = corner["RawDataAxialDrift"];
        ASSERT_EQ(shifts.count(), 31u);
        EXPECT_FLOAT_EQ(shifts[0]["Value"].toFloat(), -50.0f);
        EXPECT_NEAR(shifts[30]["Value"].toFloat(), 50.0f, 1e-4);
    }
    EXPECT_FALSE(step.contains(alignmentLocationNames[4])) << "corners only";

    // The rotation sweep tries the same 31 angles at the eight outer locations, never the centre.
    float rotation = 1e9f;
    image->clearAlignment();
    unit.buildRotation(rotation, *image, referenceData);
    EXPECT_TRUE(std::isfinite(rotation));
    ASSERT_EQ(unit.steps().count(), 2u);
    const Value& rotationStep = unit.steps()[1];
    EXPECT_EQ(rotationStep["ProcessName"].toString(), "Rotation");
    EXPECT_FLOAT_EQ(rotationStep["AveragedRotation"].toFloat(1e9f), rotation);
    for (int l = 0; l < 8; ++l) {
        const Value& angles = rotationStep[alignmentLocationNames[l]]["RawDataAngleDrift"];
        ASSERT_EQ(angles.count(), 31u) << alignmentLocationNames[l];
        EXPECT_FLOAT_EQ(angles[1]["Value"].toFloat(), -2.8f) << alignmentLocationNames[l];
    }
    EXPECT_FALSE(rotationStep.contains(alignmentLocationNames[8]));
}
} // namespace
} // namespace tonkara

/*
 * Builds, for each test, a controller with a merged picture open in it, starting from pixels
 * computed here. SetUp paints and cuts the photographs, cuts the middle one a second time to serve
 * as the merged image, counts its luminance and only then asks the controller to refresh its
 * histogram. The controller is handed raw pointers to the interface, the controls and the
 * histogram view, which the fixture owns, so TearDown destroys the controller ahead of the
 * interface and the images. A test that needs the program fully started calls launch() itself.
 */
#pragma once
// A controller over a merged image for the tone and export tests: three bracketed photographs
// (JPEG with exposure data, a camera name and an sRGB profile) cut into their image folders, and a
// merged image folder opened as the merged picture with brushes, its 16-bit luminance histogram
// counted from its tiles. The tone panel's controls are real controls connected to the controller.
#include "ControllerTestSupport.h"

#include "app/classes/application/AppController.h"
#include "app/classes/application/AppControllerTestProbe.h"
#include "app/classes/application/AppServices.h"
#include "app/classes/view/DarkDoubleClickSlider.h"
#include "app/classes/imaging/ExifTool.h"
#include "app/classes/view/HistogramRangeView.h"
#include "app/classes/brushes/ImageSlicerProjectionBrushLayer.h"
#include "app/classes/view/MainInterface.h"
#include "app/classes/imaging/StackObject.h"
#include "app/classes/application/base/TonkUndoManager.h"

#include "platform/foundation/Task.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/ImageDestination.h"
#include "platform/ui/Button.h"
#include "platform/ui/ScriptedPresenter.h"

#include <QColorSpace>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace mergedtest {

namespace fs = std::filesystem;

// Precondition: TONKARA_APPTEST_ROOT is set in the environment, because getenv gives null for a
// missing variable and a std::string cannot be made from null.
inline std::string testRoot() { return std::getenv("TONKARA_APPTEST_ROOT"); }

inline platform::Bytes srgbProfile() {
    const QByteArray icc = QColorSpace(QColorSpace::SRgb).iccProfile();
    return platform::Bytes(icc.begin(), icc.end());
}

// A photograph whose top third is red, its bottom third blue and its middle a grey ramp, so that
// an upside-down export shows at once. `gain` scales the brightness.
inline void writePhotograph(const std::string& path, int width, int height, double gain,
                            const std::vector<std::string>& tags) {
    // With a height of 360, rows 0 to 119 are red, 120 to 239 the ramp and 240 to 359 blue. Across
    // a width of 640 the ramp climbs from 20 to 219.
    auto rep = platform::BitmapImageRep::make(width, height, 3, 8);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = rep->row(y) + 3 * x;
            int r, g, b;
            if (y < height / 3) r = 200, g = 60, b = 40;
            else if (y >= 2 * height / 3) r = 40, g = 60, b = 200;
            else r = g = b = 20 + (200 * x) / width;
            // The cap keeps the value in range for a byte. At gain 1.25 the ramp's last grey, 219,
            // would become 273.75 and is stored as 255, so the brightest photograph is clipped at
            // its right end.
            p[0] = static_cast<std::uint8_t>(std::min(255.0, r * gain));
            p[1] = static_cast<std::uint8_t>(std::min(255.0, g * gain));
            p[2] = static_cast<std::uint8_t>(std::min(255.0, b * gain));
        }
    rep->setColorProfile(srgbProfile());
    platform::ImageDestinationOptions o;
    o.type = platform::ImageFileType::Jpeg;
    o.jpegQuality = 0.95;
    std::string error;
    ASSERT_TRUE(platform::writeImage(*rep, path, o, &error)) << error;
    // The tags go in after the JPEG is written, because ExifTool edits an existing file. Without
    // -overwrite_original it would leave a backup copy beside the photograph.
    std::vector<std::string> args{tonkara::ExifTool::exifToolPath(), "-q", "-overwrite_original"};
    args.insert(args.end(), tags.begin(), tags.end());
    args.push_back(path);
    const auto result = platform::runTask("/usr/bin/perl", args);
    // A failed ASSERT returns from this function only, so the caller carries on with the failure
    // recorded.
    ASSERT_TRUE(result.succeeded()) << result.standardError;
}

// Cuts `photo` into `folder` (256-pixel tiles) and answers its projection.
inline std::shared_ptr<tonkara::ImageSlicerProjection> slice(const std::string& photo, const std::string& folder) {
    auto slicer = tonkara::ImageSlicerProjection::make();
    slicer->setSliceSize({256, 256});
    slicer->setImagePath(photo);
    slicer->setSlicesPath(folder);
    // EXPECT rather than ASSERT, since ASSERT can only be used in a function that returns void.
    EXPECT_TRUE(slicer->sliceImage()) << photo;
    return tonkara::ImageSlicerProjection::imageSlicerAtPath(folder);
}

class MergedImageTest : public ::testing::Test {
protected:
    // Neither side is a multiple of the 256-pixel tile: 640 is 2 x 256 + 128 and 360 is 256 + 104.
    static constexpr int width = 640, height = 360;

    void SetUp() override {
        // The count gives each test in the process its own preferences file and folder. It starts
        // again at 1 in the next process, so the folder may exist already and is removed first.
        static int n = 0;
        // Redirected before the interface and controller are built, so that preferences they read
        // while starting come from this test's file.
        platform::UserDefaults::standard().useFile(testRoot() + "/tone-prefs-" + std::to_string(++n) + ".conf");
        folder = testRoot() + "/merged-" + std::to_string(n);
        fs::remove_all(folder);
        fs::create_directories(folder + "/photos");

        interface = std::make_unique<tonkara::MainInterface>("Tonkara-HDR");
        controller = std::make_unique<tonkara::AppController>();
        controller->connectInterface(interface.get());
        controller->setUndoManager(std::make_shared<tonkara::TonkUndoManager>());
        makeToneControls();

        const char* times[] = {"1/500", "1/125", "1/30"};
        // Brightness rises in the same order as the exposure times but not in proportion: the
        // times span a factor of about 17, the gains 2.5.
        const double gains[] = {0.5, 1.0, 1.25};
        for (int i = 0; i < 3; ++i) {
            const std::string name = "IMG_" + std::to_string(100 + i) + ".jpg";
            const std::string photo = folder + "/photos/" + name;
            writePhotograph(photo, width, height, gains[i],
                            {std::string("-ExposureTime=") + times[i], "-FNumber=8", "-ISO=100",
                             "-DateTimeOriginal=2024:05:01 10:00:0" + std::to_string(i), "-Make=TonkaraTestCamera",
                             "-Model=Bracket " + std::to_string(i + 1)});
            auto object = tonkara::StackObject::make();
            const std::string dir = folder + "/bracketed/0" + std::to_string(i + 1);
            object->setImageSlicer(slice(photo, dir));
            object->setDirectory(dir);
            object->setFileName(name);
            object->setTitle("Photo " + std::to_string(i + 1));
            photographs.push_back(object);
        }
        // The list is copied out of the fixture at each call, so a test that changes photographs
        // changes what the next call gives.
        controller->setStackObjectListSource([this] { return photographs; });

        // The merged image: the middle photograph's folder form, opened as the merge run opens it.
        const std::string stack = folder + "/stack";
        slice(folder + "/photos/IMG_101.jpg", stack);
        merged = tonkara::ImageSlicerProjectionBrushLayer::imageSlicerAtPath(stack);
        ASSERT_TRUE(merged->hasDescription());
        // Both cache settings precede countHistogram(), which builds the whole-image buffers that
        // lumAt() goes on reading during the test.
        merged->setAutoreleaseCache(false);
        merged->setFullBufferCache(true);
        countHistogram();
        controller->setStackSlicer(merged);
        merged->setHistogramDelegate(controller.get());
        controller->setDefaultExifThumbnailPath(merged->thumbnailPath());
        histogramView->setDelegate(controller.get());
        // Comes last, once the counts, the merged image and the view are all in place.
        controller->histogramNeedsRefresh();
    }

    void TearDown() override {
        // The delegate is a raw pointer to the controller, and merged outlives the controller
        // here. The check covers a SetUp that stopped early, since TearDown runs even then.
        if (merged) merged->setHistogramDelegate(nullptr);
        controller.reset();
        interface.reset();
        photographs.clear();
        merged.reset();
        fs::remove_all(folder);
        platform::UserDefaults::standard().useFile({});
    }

    // The program's start over the merged image: a returning user, quit and exit doing nothing,
    // the interface loaded and launching finished, nothing asked.
    void launch() {
        controllertest::newsAlreadySeen();
        controller->setTerminateHandler([] {});
        controller->setExitHandler([](int) {});
        ASSERT_TRUE(controller->awakeFromNib());
        controller->applicationDidFinishLaunching();
        ASSERT_TRUE(presenter.alerts().empty());
    }

    void makeToneControls() {
        // The vector may reallocate as it grows, but that moves only the owning pointers, so the
        // raw pointers handed out stay valid. The range is set before the value, so the value
        // already lies inside it.
        auto slider = [&](double lo, double hi, double v) {
            auto s = std::make_unique<tonkara::DarkDoubleClickSlider>(platform::makeRect(0, 0, 150, 20));
            s->setMinValue(lo), s->setMaxValue(hi), s->setDoubleValue(v);
            sliders.push_back(std::move(s));
            return sliders.back().get();
        };
        tonkara::AppController::ToneControls& c = controls;
        c.exposureSlider = slider(0, 4, 1);
        c.contrastSlider = slider(-1, 1, 0);
        c.saturationSlider = slider(0, 2, 1);
        c.hlSlider = slider(-100, 100, 0);
        c.mlSlider = slider(-100, 100, 0);
        c.slSlider = slider(-100, 100, 0);
        c.blSlider = slider(-100, 100, 0);
        histogramView = std::make_unique<tonkara::AdjustmentView>(platform::makeRect(0, 0, 266, 100));
        c.histogramView = histogramView.get();
        wand = std::make_unique<platform::ui::Button>(platform::makeRect(0, 0, 20, 20));
        c.histogramMagicWandButton = wand.get();
        controller->connectToneControls(c);
    }

    // The 16-bit luminance of every pixel of the merged image, from its whole-image buffer.
    void countHistogram() {
        merged->lock();
        merged->buildBufferCaches();
        merged->unlock();
        auto& h = tonkara::AppControllerTestProbe(*controller).histogram();
        // Cleared first, so that a second count replaces the earlier one instead of adding to it.
        std::fill(h.begin(), h.end(), 0);
        const auto& l = merged->lBufferCache();
        const int b = merged->border();
        ASSERT_FALSE(l.empty());
        // The buffer has a margin of b pixels that is skipped: with b = 2, image pixel (10, 20) is
        // read from row 22, column 12. The counts add up to 640 x 360 = 230400.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) ++h[l.row(y + b)[x + b]];
    }

    // Takes image coordinates without the border, x from 0 to 639 and y from 0 to 359, with no
    // range check. The buffers must have been built by countHistogram().
    std::uint16_t lumAt(int x, int y) const {
        return merged->lBufferCache().row(y + merged->border())[x + merged->border()];
    }

    // Declared first, so it exists before SetUp builds the interface and is destroyed after the
    // other members.
    platform::ui::ScriptedPresenter presenter;
    std::string folder;
    std::unique_ptr<tonkara::MainInterface> interface;
    std::unique_ptr<tonkara::AppController> controller;
    std::vector<std::unique_ptr<tonkara::DarkDoubleClickSlider>> sliders;
    tonkara::AppController::ToneControls controls;  // as connected to the controller
    std::unique_ptr<tonkara::AdjustmentView> histogramView;
    std::unique_ptr<platform::ui::Button> wand;
    std::vector<std::shared_ptr<tonkara::StackObject>> photographs;
    std::shared_ptr<tonkara::ImageSlicerProjectionBrushLayer> merged;
};

} // namespace mergedtest

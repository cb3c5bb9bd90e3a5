// The interactive export over a merged image: every output decoded by independent tools (libtiff's
// tiffdump and tiffinfo, pngcheck, ImageMagick's identify and convert, exiftool), the preview sheet's
// layout and pixels, names and extensions, and failing writes that leave the earlier file as it was.
#include "app/classes/application/AppControllerTestProbe.h"
#include "MergedImageSupport.h"

#include "app/classes/imaging/ImageExport.h"

#include "platform/foundation/Localization.h"
#include "platform/graphics/ImageSource.h"
#include "platform/ui/Menu.h"
#include "platform/ui/MenuItem.h"
#include "platform/ui/PopUpButton.h"
#include "platform/ui/Slider.h"
#include "platform/ui/TabView.h"

#include <fstream>
#include <regex>
#include <sstream>

using namespace tonkara;
using mergedtest::MergedImageTest;
namespace fs = std::filesystem;

namespace {

// Returns standard output followed by standard error, so a caller finds a tool's message on
// whichever stream it was printed. A program that cannot be started fails the test, but the exit
// status is not looked at; callers judge the text.
std::string run(const std::string& program, const std::vector<std::string>& args) {
    const auto r = platform::runTask(program, args);
    EXPECT_TRUE(r.launched) << program << ": " << r.error;
    return r.standardOutput + r.standardError;
}

// With -s3 exiftool prints the bare value without the tag's name, and with -n numbers instead of
// words, so an upright orientation reads 1. The line break at the end is cut off to let callers
// compare the whole string.
std::string exifTag(const std::string& file, const std::string& tag) {
    std::string out = run("/usr/bin/exiftool", {"-s3", "-n", "-" + tag, file});
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// The 8-bit colour of one pixel (top-left origin) as ImageMagick decodes it.
std::array<int, 3> pixelAt(const std::string& file, int x, int y) {
    const std::string out = run("/usr/bin/convert", {file, "-crop", "1x1+" + std::to_string(x) + "+" + std::to_string(y),
                                                     "-depth", "8", "txt:-"});
    std::smatch m;
    // Takes the bracketed triple after the colon, so the coordinates in front of it are not
    // mistaken for colours: "0,0: (200,30,40)" gives 200, 30 and 40.
    const std::regex rgb(R"(:\s*\((\d+),(\d+),(\d+))");
    EXPECT_TRUE(std::regex_search(out, m, rgb)) << out;
    // A match has size 4, the whole text plus three groups. Without one the groups must not be
    // converted, so every channel answers -1.
    if (m.size() < 4) return {-1, -1, -1};
    return {std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3])};
}

std::string readAll(const std::string& path) {
    // Binary mode keeps the bytes as they are on disk, which the byte-for-byte comparisons of
    // picture files rely on.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Fixture over a controller that has a merged picture and its three photographs, all set up by the
// base class. It adds an output folder and helpers that set the export options, queue the file
// panel's answer and run the export.
class Export : public MergedImageTest {
protected:
    void SetUp() override {
        MergedImageTest::SetUp();
        out = folder + "/out";
        fs::create_directories(out);
        // Fills the submenu that photographItem reads its items from.
        controller->reloadBracketedImageExportMenuItems();
    }
    const ExportSavePanel::OptionsControls& options() { return AppControllerTestProbe(*controller).exportOptionsControls(); }
    platform::ui::MenuItem* stackItem() { return interface->menuItem("exportStackMenuItem").get(); }
    // Counts from 0 while the titles count from 1: photographItem(2) is "Photo 3".
    platform::ui::MenuItem* photographItem(int i) {
        return interface->menuItem("stackListExportMenuItem")->submenu()->itemAtIndex(i).get();
    }
    // Chooses the format and options, answers the panel with `path` and exports.
    void exportAs(platform::ui::MenuItem* item, const std::string& path, int format, int resolution = 0,
                  int compression = 0, double quality = 0.9) {
        // Format 0 is TIFF, 1 JPEG, 2 PNG and 3 the preview sheet, which is written as a JPEG.
        // Resolution 1 asks for 16 bits and has an effect on TIFF alone; compression 1 is LZW and
        // 2 PackBits.
        options().savePanelFormatPopUpButton->selectItemAtIndex(format);
        options().savePanelTiffResolution->selectItemAtIndex(resolution);
        options().savePanelTiffCompression->selectItemAtIndex(compression);
        options().savePanelJpegQualitySlider->setDoubleValue(quality);
        // Queued before saveImage, which puts up the panel while it runs. An answer of 1 accepts
        // the path, 0 cancels.
        presenter.answerFilePanel(1, {path});
        controller->saveImage(item);
    }
    std::string out;
};

TEST_F(Export, EveryFormatDecodesWithItsSettingsProfileMetadataAndUprightRows) {
    // Smaller than the whole 640 x 360 picture and away from its corner, so a file of 600 x 340
    // shows that the crop was applied.
    controller->setBoundingBox(platform::makeRect(20, 10, 600, 340));
    struct Case {
        const char* name;
        int format, resolution, compression;
        const char* ext;
        int bits;
        int code;  // TIFF Compression code, 0 for other formats
    };
    // The codes are those of the TIFF standard: 1 for no compression, 5 for LZW, 32773 for
    // PackBits. The jpeg and png rows ask for resolution 1 and still expect 8 bits.
    const Case cases[] = {
        {"tiff8", 0, 0, 0, "tif", 8, 1},     {"tiff16lzw", 0, 1, 1, "tif", 16, 5},
        {"tiff8packbits", 0, 0, 2, "tif", 8, 32773}, {"jpeg", 1, 1, 0, "jpg", 8, 0},
        {"png", 2, 1, 0, "png", 8, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The typed name ends in .tif for every format, so JPEG and PNG have to swap the
        // extension: jpeg.tif is written as jpeg.jpg.
        exportAs(stackItem(), out + "/" + k.name + ".tif", k.format, k.resolution, k.compression, 0.5);
        const std::string file = out + "/" + k.name + "." + k.ext;
        ASSERT_TRUE(fs::exists(file));
        // Nothing may be left under the typed name after a swap. For TIFF the typed and the
        // written name are the same file, so the condition is waived.
        EXPECT_FALSE(fs::exists(out + "/" + k.name + ".tif") && std::string(k.ext) != "tif");
        EXPECT_EQ(run("/usr/bin/identify", {"-format", "%w %h", file}), "600 340");
        EXPECT_NE(run("/usr/bin/identify", {"-format", "%[profiles]", file}).find("icc"), std::string::npos);
        if (k.code) {
            const std::string dump = run("/usr/bin/tiffdump", {file});
            // tiffdump prints a tag as name, number, type, count and values. BitsPerSample has a
            // count of 3, one value per colour channel, so a 16-bit file reads 3<16 16 16> and a
            // file with an alpha channel would not match.
            EXPECT_NE(dump.find("Compression (259) SHORT (3) 1<" + std::to_string(k.code) + ">"), std::string::npos) << dump;
            const std::string b = std::to_string(k.bits);
            EXPECT_NE(dump.find("BitsPerSample (258) SHORT (3) 3<" + b + " " + b + " " + b + ">"), std::string::npos) << dump;
            EXPECT_NE(run("/usr/bin/tiffinfo", {file}).find("ICC Profile: <present>"), std::string::npos);
        }
        if (std::string(k.ext) == "png") {
            const std::string check = run("/usr/bin/pngcheck", {"-v", file});
            EXPECT_NE(check.find("600 x 340 image, 24-bit RGB"), std::string::npos) << check;
            EXPECT_NE(check.find("iCCP"), std::string::npos) << check;
            EXPECT_NE(check.find("No errors detected"), std::string::npos) << check;
        }
        EXPECT_EQ(exifTag(file, "Make"), "TonkaraTestCamera");
        EXPECT_EQ(exifTag(file, "Model"), "Bracket 2") << "the reference photograph's metadata";
        EXPECT_NE(exifTag(file, "Software").find("Tonkara-HDR"), std::string::npos);
        // The rows are stored upright, so the tag has to say 1; any other value would make viewers
        // turn the picture once more.
        EXPECT_EQ(exifTag(file, "Orientation"), "1");
        // The red band is on top, the blue one at the bottom.
        const auto top = pixelAt(file, 300, 0), bottom = pixelAt(file, 300, 339);
        // A lead of 60 levels leaves room for the JPEG loss at quality 0.5, while a picture
        // written upside down still fails. Rows 0 and 339 are the first and last of the 340.
        EXPECT_GT(top[0], top[2] + 60) << "top row red";
        EXPECT_GT(bottom[2], bottom[0] + 60) << "bottom row blue";
    }
    // The name remembered is the one typed, not the one written: the last case typed png.tif and
    // produced png.png.
    EXPECT_EQ(AppControllerTestProbe(*controller).lastImageExportName(), "png.tif");
    EXPECT_EQ(AppControllerTestProbe(*controller).lastExportDirectory(), out);
    EXPECT_EQ(AppControllerTestProbe(*controller).savePanel(), nullptr);
    EXPECT_TRUE(presenter.alerts().empty());
}

TEST_F(Export, SixteenBitsOnlyForTiffAtResolutionOneAndTheRenderIsUpright) {
    // Rendered before this test sets a bounding box, so the width compared is that of the whole
    // picture.
    auto sixteen = controller->stackedImageWithBitsPerSample(16);
    ASSERT_TRUE(sixteen);
    EXPECT_EQ(sixteen->bitsPerSample(), 16);
    EXPECT_EQ(sixteen->pixelsWide(), width);
    EXPECT_GT(sixteen->row16(0)[0], sixteen->row16(0)[2]) << "row 0 is the top (red)";
    controller->setBoundingBox(platform::makeRect(0, 0, 320, 180));
    // Asks for a JPEG with the 16-bit resolution selected; the file must come out with 8 bits and
    // with the crop just set.
    exportAs(stackItem(), out + "/a.jpg", 1, 1);
    auto source = platform::ImageSource::open(out + "/a.jpg");
    ASSERT_TRUE(source);
    EXPECT_EQ(source->properties().bitsPerSample, 8);
    EXPECT_EQ(source->properties().pixelWidth, 320);
}

// The file, written band by band, holds the picture's render sample for sample: the lossless
// formats decode to the upright render of the same crop, at 16 bits too.
TEST_F(Export, TheLosslessFilesHoldTheRenderSampleForSample) {
    // With odd sides an 8-bit RGB row has 601 x 3 = 1803 bytes, which is no multiple of two or
    // four, so a mistake in handling unaligned rows can show.
    const platform::Rect box = platform::makeRect(20, 10, 601, 341);
    controller->setBoundingBox(box);
    struct Case {
        const char* name;
        int format, resolution, compression, bits;
        const char* ext;
    };
    const Case cases[] = {{"t16lzw", 0, 1, 1, 16, "tif"}, {"t8none", 0, 0, 0, 8, "tif"}, {"t16pack", 0, 1, 2, 16, "tif"},
                          {"p8", 2, 0, 0, 8, "png"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        exportAs(stackItem(), out + "/" + k.name + ".tif", k.format, k.resolution, k.compression);
        // Rendered with the same bounding box and settings as the export before it, and at the
        // depth the file should have, so any difference comes from writing or reading the file.
        auto render = controller->stackedImageWithBitsPerSample(k.bits);
        ASSERT_TRUE(render);
        std::string error;
        auto source = platform::ImageSource::open(out + "/" + k.name + "." + k.ext, &error);
        ASSERT_TRUE(source) << error;
        auto back = source->decode(k.bits, true, &error);
        ASSERT_TRUE(back) << error;
        // The sizes are asserted before the rows are compared: memcmp reads the render's
        // bytesPerRow from both sides and would run past the end of a smaller decoded picture.
        ASSERT_EQ(back->pixelsWide(), render->pixelsWide());
        ASSERT_EQ(back->pixelsHigh(), render->pixelsHigh());
        for (int y = 0; y < back->pixelsHigh(); ++y)
            ASSERT_EQ(std::memcmp(back->row(y), render->row(y), render->bytesPerRow()), 0) << "row " << y;
    }
}

TEST_F(Export, NamesFolderAndPhotographExports) {
    // No earlier export: the first and last file names joined by a hyphen.
    AppControllerTestProbe(*controller).setLastExportDirectory({});
    // Without an earlier export folder the panel opens in this one.
    AppControllerTestProbe(*controller).setLastImportDirectory(folder + "/photos");
    exportAs(stackItem(), out + "/first.png", 2);
    ASSERT_EQ(presenter.filePanels().size(), 1u);
    const auto& panel = presenter.filePanels()[0];
    EXPECT_EQ(panel.nameFieldValue, "IMG_100-IMG_102");
    EXPECT_EQ(panel.directory, folder + "/photos");
    EXPECT_EQ(panel.allowedFileTypes, std::vector<std::string>{"png"});
    EXPECT_EQ(panel.accessoryView, options().savePanelAccessoryView);
    // The tab shown in the options follows the format; PNG has index 2 in both controls.
    EXPECT_EQ(options().savePanelTabView->indexOfSelectedTabViewItem(), 2);

    // The next merged export proposes that file name; a photograph its title, in the export folder.
    exportAs(photographItem(2), out + "/third.tif", 0);
    EXPECT_EQ(presenter.filePanels()[1].nameFieldValue, "Photo 3");
    EXPECT_EQ(presenter.filePanels()[1].directory, out);
    // The preview sheet goes through the same panel and remembers nothing of its own: it is
    // offered the name of the photograph export before it, with jpg as the only allowed type.
    exportAs(stackItem(), out + "/again.jpg", 3);
    EXPECT_EQ(presenter.filePanels()[2].nameFieldValue, "third.tif") << "the latest export's name, whatever it was";
    EXPECT_EQ(presenter.filePanels()[2].allowedFileTypes, std::vector<std::string>{"jpg"});

    // Photographs before a merge are whole; after it they take the merged picture's rectangle.
    EXPECT_EQ(run("/usr/bin/identify", {"-format", "%w %h", out + "/third.tif"}), "640 360");
    EXPECT_EQ(exifTag(out + "/third.tif", "Model"), "Bracket 3") << "its own photograph's metadata";
    controller->setBoundingBox(platform::makeRect(8, 4, 500, 300));
    exportAs(photographItem(0), out + "/first-photo.tif", 0);
    exportAs(stackItem(), out + "/merged.tif", 0);
    EXPECT_EQ(run("/usr/bin/identify", {"-format", "%w %h", out + "/first-photo.tif"}), "500 300");
    EXPECT_EQ(run("/usr/bin/identify", {"-format", "%w %h", out + "/merged.tif"}), "500 300");

    // Cancelling writes nothing; the submenu lists the photographs in list order.
    presenter.answerFilePanel(0);
    controller->saveImage(stackItem());
    // A cancelled panel has to be let go just like one that led to an export.
    EXPECT_EQ(AppControllerTestProbe(*controller).savePanel(), nullptr);
    auto submenu = interface->menuItem("stackListExportMenuItem")->submenu();
    ASSERT_EQ(submenu->numberOfItems(), 3);
    EXPECT_EQ(submenu->itemAtIndex(1)->title(), "Photo 2");
}

TEST_F(Export, TheRedOverlayIsOffForTheRenderAndBackAfterwards) {
    merged->setRedLayer(true);
    auto rep = controller->stackedImageWithBitsPerSample(8);
    ASSERT_TRUE(rep);
    // The overlay is left out of the render only; the setting the user sees must still be on
    // afterwards.
    EXPECT_TRUE(merged->redLayer());
    merged->setRedLayer(false);
    // With the overlay now off this second render is the reference: equal bytes show that the
    // first one was made without the red as well.
    EXPECT_EQ(std::memcmp(rep->bitmapData(), controller->stackedImageWithBitsPerSample(8)->bitmapData(), rep->bytesPerPlane()), 0);
}

TEST_F(Export, PreviewSheetLayoutAndPixels) {
    // The layout of the three-photograph example of a 3000 x 2000 picture, and of a hundred.
    const PreviewSheetLayout big = ImageExport::previewSheetLayout({1016, 677}, 3);
    // The row would allow (1016 + 4 - 3 x 4) / 3 = 336 per thumbnail, but the width stops at 256.
    // The height keeps the picture's proportions: 256 x 677 / 1016 = 170.6.
    EXPECT_FLOAT_EQ(big.thumbnailWidth, 256);
    EXPECT_NEAR(big.thumbnailHeight, 170.6, 0.05);
    // Strips of 4 pixels surround and separate the parts. Across, 1016 + 2 x 4 = 1024; down, 677 +
    // 170.6 + 3 x 4 = 859.6.
    EXPECT_FLOAT_EQ(big.sheetWidth, 1024);
    EXPECT_NEAR(big.sheetHeight, 859.6, 0.05);
    // The row of thumbnails is centred: three of 256 and four strips of 4 take 784 of the 1024,
    // which leaves 120 on either side, and the first thumbnail starts one strip further in, at
    // 124.
    EXPECT_NEAR(big.thumbnailRects[0].origin.x, (1024 - (12 + 4 + 3 * 256)) * 0.5 + 4, 1e-3);
    const PreviewSheetLayout many = ImageExport::previewSheetLayout({1016, 677}, 100);
    // Here the row sets the width: (1016 + 4 - 100 x 4) / 100 = 6.2.
    EXPECT_NEAR(many.thumbnailWidth, 6.2, 0.01);
    EXPECT_EQ(many.thumbnailRects.size(), 100u);
    // The strips of 400 thumbnails need 1600 pixels where 1020 are to be had, so no positive width
    // is left and the layout answers with no rectangles.
    EXPECT_TRUE(ImageExport::previewSheetLayout({1016, 677}, 400).thumbnailRects.empty()) << "no room at all";

    // 640 x 360 is not enlarged: tw = (644 - 12) / 3, th = tw x 360 / 640, sheet 648 x (372 + th).
    exportAs(stackItem(), out + "/sheet.png", 3);
    const std::string file = out + "/sheet.jpg";
    ASSERT_TRUE(fs::exists(file));
    // In numbers, tw = 632 / 3 = 210.67 and th = 118.5, so the sheet is 372 + 118.5 = 490.5 high,
    // rounded up to 491.
    const float tw = (640.0f + 4 - 12) / 3, th = tw * 360 / 640;
    EXPECT_EQ(run("/usr/bin/identify", {"-format", "%w %h", file}), "648 " + std::to_string(int(std::ceil(372 + th))));
    EXPECT_NE(run("/usr/bin/identify", {"-format", "%[profiles]", file}).find("icc"), std::string::npos);
    EXPECT_EQ(exifTag(file, "Make"), "TonkaraTestCamera");
    const int sheetH = int(std::ceil(372 + th));
    // JPEG lets neighbouring colours bleed into strips this narrow, so the background counts as
    // dark below 25 in each channel instead of being compared with an exact value.
    auto dark = [](std::array<int, 3> p) { return p[0] < 25 && p[1] < 25 && p[2] < 25; };
    EXPECT_TRUE(dark(pixelAt(file, 1, 1))) << "margin";
    EXPECT_GT(pixelAt(file, 320, 20)[0], 120) << "the picture's red band below the 4-pixel margin";
    // The picture fills rows 4 to 363, so row 344 lies 20 rows above its lower edge.
    EXPECT_GT(pixelAt(file, 320, 364 - 20)[2], 120) << "its blue band above the gap";
    // The thumbnails end 4 pixels above the sheet's lower edge: 491 - 4 - 118.5 = 368.5, which
    // lround turns into 369.
    const int thumbTop = int(std::lround(sheetH - 4 - th));
    // Same centring as in the layout above. Here the thumbnails and strips fill the row, 16 + 632
    // = 648, so the offset is 0.
    const float off = (648 - (16 + 3 * tw)) * 0.5f;
    for (int i = 0; i < 3; ++i) {
        // The middle column of each thumbnail; the first is at 4 + 105.33, so x = 109.
        const int x = int(off + 4 + i * (tw + 4) + tw / 2);
        EXPECT_GT(pixelAt(file, x, thumbTop + 5)[0], 60) << "thumbnail " << i << " top (red)";
        EXPECT_TRUE(dark(pixelAt(file, x, sheetH - 2))) << "bottom margin under thumbnail " << i;
    }
    // The first gap runs from 214.67 to 218.67; adding 2 to its start probes the middle, column
    // 216.
    EXPECT_TRUE(dark(pixelAt(file, int(off + 4 + tw + 2), thumbTop + 40))) << "gap between thumbnails";

    // Without a merged picture a preview sheet is not written, not even of a photograph.
    controller->setStackSlicer(nullptr);
    exportAs(photographItem(0), out + "/nosheet.jpg", 3);
    EXPECT_FALSE(fs::exists(out + "/nosheet.jpg"));
    // The merged item has nothing to render either once the merged picture is gone, so a plain
    // TIFF is not written any more than a sheet.
    exportAs(stackItem(), out + "/nothing.tif", 0);
    EXPECT_FALSE(fs::exists(out + "/nothing.tif"));
}

TEST_F(Export, AFailingWriteLeavesThePreviousFileByteForByte) {
    const std::string target = out + "/keep.tif";
    exportAs(stackItem(), target, 0);
    ASSERT_TRUE(fs::exists(target));
    const std::string previous = readAll(target);
    // The cases block the work file or its folder, not the target, so the target can change only
    // if an export touches it before the new picture is complete.
    const std::string work = WorkFolder::exportFile(), workFolder = fs::path(work).parent_path().string();

    struct Case {
        const char* name;
        // breakIt makes the next export fail; mend puts the file system back before the results
        // are read, so that every case starts from a working state.
        std::function<void()> breakIt, mend;
        int format;
    };
    const Case cases[] = {
        // The work folder is a file: the encoder cannot write at all.
        {"work folder is a file",
         [&] { fs::rename(workFolder, workFolder + ".aside"); std::ofstream(workFolder) << "x"; },
         [&] { fs::remove(workFolder); fs::rename(workFolder + ".aside", workFolder); }, 0},
        // A folder in the work file's place cannot be replaced.
        {"work file is a folder", [&] { fs::remove(work); fs::create_directories(work + "/inside"); },
         [&] { fs::remove_all(work); }, 0},
        // The preview sheet's failures are reported too.
        {"preview sheet", [&] { fs::rename(workFolder, workFolder + ".aside"); std::ofstream(workFolder) << "x"; },
         [&] { fs::remove(workFolder); fs::rename(workFolder + ".aside", workFolder); }, 3},
    };
    // Both targets exist before the loop and both are compared after each case, so a failing
    // export of one format cannot damage the other's file unnoticed.
    const std::string sheetTarget = out + "/keep.jpg";
    std::ofstream(sheetTarget) << "an older sheet";
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The presenter keeps the alerts of earlier cases, so each case is measured against the
        // count before it.
        const std::size_t alerts = presenter.alerts().size();
        k.breakIt();
        // Changes the picture from the one first exported. With the same settings a target that
        // was wrongly rewritten could hold the same bytes, and the comparison would pass.
        controller->setHdrSettings(platform::Value{{"exposure", 1.8}});
        exportAs(stackItem(), k.format == 3 ? sheetTarget : target, k.format);
        k.mend();
        EXPECT_EQ(readAll(target), previous);
        EXPECT_EQ(readAll(sheetTarget), "an older sheet");
        ASSERT_EQ(presenter.alerts().size(), alerts + 1) << "the error is shown";
        EXPECT_EQ(presenter.alerts().back().title, platform::localizedStringForKey("ExportFailed"));
        EXPECT_FALSE(presenter.alerts().back().message.empty());
    }
}

// An export whose picture cannot be rendered says so instead of ending as if it had written it.
TEST_F(Export, APictureThatCannotBeRenderedIsReportedAndNothingIsWritten) {
    // The submenu still lists three photographs, but the list has only two now.
    auto two = photographs;
    // Index 2 now lies past the end of the list, so the export must report that there is nothing
    // to render and not fall back on another photograph.
    two.pop_back();
    controller->setStackObjectListSource([two] { return two; });
    const std::size_t alerts = presenter.alerts().size();
    exportAs(photographItem(2), out + "/gone.tif", 0);
    EXPECT_FALSE(fs::exists(out + "/gone.tif"));
    ASSERT_EQ(presenter.alerts().size(), alerts + 1);
    EXPECT_EQ(presenter.alerts().back().title, platform::localizedStringForKey("ExportFailed"));
    EXPECT_EQ(presenter.alerts().back().message, platform::localizedStringForKey("ExportNoRender"));
}

TEST_F(Export, AnotherFileReachedByTheExtensionSwapIsReplacedOnlyWhenTheUserSaysSo) {
    const std::string other = out + "/pic.jpg";
    // The user chooses pic.tif, which does not exist, and the swap to .jpg then leads to this
    // file, about which the panel itself had no reason to ask.
    std::ofstream(other) << "someone else's picture";
    // The default answer keeps the file.
    exportAs(stackItem(), out + "/pic.tif", 1);
    ASSERT_EQ(presenter.alerts().size(), 1u);
    EXPECT_NE(presenter.alerts()[0].message.find("pic.jpg"), std::string::npos);
    EXPECT_EQ(readAll(other), "someone else's picture");
    // Queued before the export, since the question comes up while saveImage runs; the export above
    // had no queued answer and got the default.
    presenter.answerAlert(0);  // Replace
    exportAs(stackItem(), out + "/pic.tif", 1);
    EXPECT_EQ(run("/usr/bin/identify", {"-format", "%m", other}), "JPEG");
    // The same name as chosen is the panel's own question: no second one.
    exportAs(stackItem(), out + "/pic.jpg", 1);
    // One question from each of the two exports typed as pic.tif, none from the one typed as
    // pic.jpg.
    EXPECT_EQ(presenter.alerts().size(), 2u);
}

// The format and depth chosen in the panel's options while it is shown are the ones written; the
// name typed with the other format's extension takes the chosen one's.
TEST_F(Export, TheFormatChosenInTheOpenPanelIsTheOneWritten) {
    struct Case {
        const char* name;
        int before, during, resolution;
        const char* written;
        const char* magick;  // ImageMagick's format and depth
    };
    const Case cases[] = {
        {"tiff then jpeg", 0, 1, 1, "day.jpg", "JPEG 8"},
        {"jpeg then 16-bit tiff", 1, 0, 1, "night.tif", "TIFF 16"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The state the panel opens with, 8 bits and the format that is not wanted in the end.
        options().savePanelFormatPopUpButton->selectItemAtIndex(k.before);
        options().savePanelTiffResolution->selectItemAtIndex(0);
        // Runs while the panel is shown, that is after saveImage has begun. An export that read
        // the format or depth before opening the panel would write the wrong kind of file.
        presenter.whileNextFilePanel([&] {
            options().savePanelFormatPopUpButton->selectItemAtIndex(k.during);
            options().savePanelTiffResolution->selectItemAtIndex(k.resolution);
        });
        const std::string written = out + "/" + k.written;
        // Gives the typed name the extension of the format the panel opened with, day.tif for the
        // JPEG and night.jpg for the TIFF, so the swap is tested in both directions.
        const std::string typed = fs::path(written).replace_extension(k.during == 1 ? ".tif" : ".jpg").string();
        presenter.answerFilePanel(1, {typed});
        controller->saveImage(stackItem());
        ASSERT_TRUE(fs::exists(written));
        EXPECT_FALSE(fs::exists(typed));
        EXPECT_EQ(run("/usr/bin/identify", {"-format", "%m %z", written}), k.magick);
    }
    EXPECT_TRUE(presenter.alerts().empty());
}

TEST_F(Export, RefreshButtonsFollowsTheList) {
    controller->refreshButtons();
    EXPECT_TRUE(controls.exposureSlider->isEnabled());
    EXPECT_FALSE(wand->isHidden());
    // Emptying the vector notifies nobody: the controls follow at the next refreshButtons, and the
    // submenu needs its own reload.
    photographs.clear();
    controller->refreshButtons();
    EXPECT_FALSE(controls.hlSlider->isEnabled());
    EXPECT_TRUE(wand->isHidden());
    controller->reloadBracketedImageExportMenuItems();
    EXPECT_EQ(interface->menuItem("stackListExportMenuItem")->submenu()->numberOfItems(), 0);
}

} // namespace

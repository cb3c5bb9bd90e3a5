#include "app/classes/imaging/ImageExport.h"
#include "ImagingTestSupport.h"

#include "platform/graphics/BitmapImageRep.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using tonkara::ExportOptions;
using tonkara::ImageExport;

// A metadata copy that fails is the program's loss of tags only, unless the caller requires it: then
// the write fails and the file already at the target stays as it was.
TEST(ImageExportWrite, AFailedMetadataCopyFailsTheWriteOnlyWhenRequired) {
    tonkara::test::TempFolder tmp;
    auto picture = platform::BitmapImageRep::make(8, 4, 3, 8);
    const std::string missingSource = tmp.path() + "/no-such-thumbnail.jpg";
    const std::string work = tmp.path() + "/work.tif";

    const std::string lenient = tmp.path() + "/lenient.tif";
    std::string error;
    EXPECT_TRUE(ImageExport::writeFile(*picture, {}, ExportOptions{}, work, missingSource, lenient, &error)) << error;
    EXPECT_TRUE(fs::exists(lenient));

    const std::string strict = tmp.path() + "/strict.tif";
    std::ofstream(strict) << "an earlier picture";
    error.clear();
    EXPECT_FALSE(ImageExport::writeFile(*picture, {}, ExportOptions{}, work, missingSource, strict, &error, true));
    EXPECT_NE(error.find("metadata"), std::string::npos) << error;
    std::ifstream in(strict);
    std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "an earlier picture");
    EXPECT_FALSE(fs::exists(work)) << "no work file is left behind";
}

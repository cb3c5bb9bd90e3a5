#pragma once
// Shared fixtures of the imaging tests: a temporary folder removed at the end, synthetic pictures,
// and writing an image folder from a picture.
#include "app/classes/imaging/Compress.h"
#include "app/classes/imaging/ImageFolder.h"
#include "app/classes/imaging/ImageSlicerProjection.h"
#include "app/classes/imaging/StackObject.h"
#include "app/classes/imaging/TileCutter.h"

#include "platform/foundation/PropertyList.h"
#include "platform/graphics/BitmapImageRep.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

namespace tonkara::test {

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tonkara-imaging-XXXXXX").string();
        char* made = ::mkdtemp(pattern.data());
        if (!made) throw std::runtime_error("mkdtemp failed");
        path_ = made;
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    std::string sub(const std::string& name) const {
        std::string p = path_ + "/" + name;
        std::filesystem::create_directories(p);
        return p;
    }
private:
    std::string path_;
};

// Draws a region band by band with `band(first, count)` (bands of the heights given, top band
// first) and checks that they put together are `whole`, row for row; both are stored bottom row
// first, as region renders are.
inline void expectBandsMakeRegion(const platform::BitmapImageRep& whole, std::initializer_list<int> heights,
                                  const std::function<std::shared_ptr<platform::BitmapImageRep>(int, int)>& band) {
    const int h = whole.pixelsHigh();
    int first = 0;
    for (int count : heights) {
        auto rows = band(first, count);
        ASSERT_TRUE(rows) << "band at row " << first;
        ASSERT_EQ(rows->pixelsWide(), whole.pixelsWide());
        ASSERT_EQ(rows->pixelsHigh(), count);
        for (int k = 0; k < count; ++k)
            ASSERT_EQ(std::memcmp(rows->row(count - 1 - k), whole.row(h - 1 - (first + k)), whole.bytesPerRow()), 0)
                << "region row " << first + k;
        first += count;
    }
    EXPECT_EQ(first, h) << "the heights cover the region";
}

// An 8-bit RGB picture, top row first, whose pixel (x, y) is colour(x, y) = {R, G, B}.
inline std::shared_ptr<platform::BitmapImageRep> makePicture(
    int width, int height, const std::function<std::array<std::uint8_t, 3>(int, int)>& colour) {
    auto rep = platform::BitmapImageRep::make(width, height, 3, 8);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            auto c = colour(x, y);
            std::uint8_t* p = rep->row(y) + 3 * x;
            p[0] = c[0], p[1] = c[1], p[2] = c[2];
        }
    return rep;
}

// Cuts the picture into `folder` and writes its "info.plist"; answers the description.
inline platform::Value writeImageFolder(const platform::BitmapImageRep& picture, const std::string& folder,
                                        int slice = 256, int border = 10) {
    platform::Value d = platform::Value::dictionary();
    d.set("PixelWidth", picture.pixelsWide());
    d.set("PixelHeight", picture.pixelsHigh());
    EXPECT_TRUE(TileCutter::cutTiles(picture, folder, slice, slice, border, d));
    std::string error;
    EXPECT_TRUE(platform::writePlistFile(d, folder + "/info.plist", platform::PlistFormat::Xml, &error)) << error;
    return d;
}

// Photographs whose merge cannot start: one whose cutting failed (a store without a description)
// and one whose store is described (64 x 64) but holds no tiles.
inline std::shared_ptr<StackObject> unreadablePhotograph(const std::string& fileName) {
    auto object = StackObject::make();
    object->setFileName(fileName);
    object->setImageSlicer(ImageSlicerProjection::make());
    return object;
}
inline std::shared_ptr<StackObject> tilelessPhotograph(const std::string& fileName) {
    auto object = StackObject::make();
    object->setFileName(fileName);
    auto store = ImageSlicerProjection::make();
    platform::Value d = platform::Value::dictionary();
    d.set("PixelWidth", 64), d.set("PixelHeight", 64), d.set("SliceWidth", 256), d.set("SliceHeight", 256);
    EXPECT_TRUE(store->setSlicerDescription(d));
    object->setImageSlicer(store);
    return object;
}

// A plane file of the folder, inflated (nullptr when absent).
inline SharedBytes readPlane(const std::string& folder, const std::string& tile, const char* ext) {
    std::string path = folder + "/" + tile + "." + ext;
    if (!std::filesystem::exists(path)) return nullptr;
    return Compress::dataWithContentsOfCompressedFile(path);
}

inline std::uint16_t lumAt(const SharedBytes& plane, std::size_t index) {
    std::uint16_t v;
    std::memcpy(&v, plane->data() + 2 * index, 2);
    return v;
}

} // namespace tonkara::test

// fuzz-links: tonkara_brushes
// "brushes.plist", read as a project's brushes are restored: every entry's layer description loaded
// into a brush layer of a small merged picture. Any bytes give a restored or a blank layer of the
// picture's size, never a crash, a mask the file's size asked for or a read outside the mask. A
// loaded layer must save and load again to the same description, and merge into a render.
#include "app/classes/brushes/BrushContrastLayer.h"
#include "app/classes/brushes/BrushExposureLayer.h"
#include "app/classes/brushes/BrushSaturationLayer.h"
#include "app/classes/brushes/ImageSlicerProjectionBrushLayer.h"
#include "app/classes/imaging/TileCutter.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

using namespace tonkara;

namespace {

constexpr int kWidth = 96, kHeight = 64;
std::shared_ptr<ImageSlicerProjectionBrushLayer> picture;

std::shared_ptr<BrushLayer> layerFor(const std::string& className) {
    if (className == "BrushExposureController") return std::make_shared<BrushExposureLayer>();
    if (className == "BrushContrastController") return std::make_shared<BrushContrastLayer>();
    if (className == "BrushSaturationController") return std::make_shared<BrushSaturationLayer>();
    return std::make_shared<BrushLayer>();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string pattern = (std::filesystem::temp_directory_path() / "fuzz-brushes-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    platform::BitmapImageRep image(kWidth, kHeight, 3, 8);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < 3 * kWidth; ++x) image.row(y)[x] = static_cast<std::uint8_t>(x + 3 * y);
    platform::Value d = platform::Value::dictionary();
    d.set("PixelWidth", kWidth);
    d.set("PixelHeight", kHeight);
    if (!TileCutter::cutTiles(image, pattern, 256, 256, 10, d) ||
        !platform::writePlistFile(d, pattern + "/info.plist", platform::PlistFormat::Xml))
        std::abort();
    picture = ImageSlicerProjectionBrushLayer::imageSlicerAtPath(pattern);
    if (!picture->hasDescription()) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    platform::LogCapture quiet;
    const platform::PlistResult read = platform::plistFromData(platform::Bytes(data, data + size));
    if (!read.ok() || !read.value.isArray()) return 0;
    std::vector<std::shared_ptr<BrushLayer>> layers;
    for (const platform::Value& entry : read.value.asArray()) {
        if (layers.size() == 4) break;
        auto layer = layerFor(entry["ClassName"].toString());
        picture->addBrushLayer(layer);
        layers.push_back(layer);
        const platform::Value& stored = entry["BrushLayer"];
        layer->loadBrushDescription(stored.isDictionary() ? stored : entry);
        const platform::Size size = layer->layerSize();
        if (!(size == platform::Size{}) && !(size == platform::Size{kWidth, kHeight})) std::abort();
        const platform::Value saved = layer->brushDescription();
        auto again = layerFor(entry["ClassName"].toString());
        picture->addBrushLayer(again);
        again->loadBrushDescription(saved);
        const bool same = again->brushDescription() == saved;
        picture->removeBrushLayer(again);
        if (!same) std::abort();
        layer->setShapeDescription(layer->shapeDescription());
    }
    (void)picture->imageRepForRect(platform::makeRect(8, 4, 64, 48), 8);
    for (const auto& layer : layers) picture->removeBrushLayer(layer);
    return 0;
}

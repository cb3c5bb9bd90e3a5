// fuzz-links: tonkara_imaging
// Image folder descriptions ("info.plist"), read as the image store opens a folder: any bytes give
// a store with a checked tile grid or a refused folder, never a crash, an out-of-bounds tile, a
// hang or an allocation the header asked for. What is accepted must describe a grid that every
// tile entry fits, and must open again from the description the store keeps.
#include "app/classes/imaging/ImageFolder.h"
#include "app/classes/imaging/ImageSlicerProjection.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace tonkara;

namespace {

std::string folder;

void writeDescription(const std::uint8_t* data, std::size_t size) {
    std::ofstream(folder + "/info.plist", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string pattern = (std::filesystem::temp_directory_path() / "fuzz-imagefolder-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    folder = pattern;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    platform::LogCapture quiet;
    writeDescription(data, size);
    auto store = ImageSlicerProjection::imageSlicerAtPath(folder);
    if (!store->hasDescription()) return 0;
    const auto d = store->folderDescription();
    if (!d) std::abort();
    const TileGrid& g = d->grid;
    for (const TileEntry& t : d->tiles)
        if (t.sliceX < 0 || t.sliceX >= g.columns || t.sliceY < 0 || t.sliceY >= g.rows || t.sliceWidth < 1 ||
            t.sliceWidth > g.sliceWidth || t.sliceHeight < 1 || t.sliceHeight > g.sliceHeight)
            std::abort();
    (void)store->imageSize();
    (void)store->bestCacheSize();
    (void)store->alignmentDictioFromPlistAtPath(folder + "/info.plist");
    // What the store keeps must open again.
    const platform::Value kept = store->slicerDescription();
    if (!parseDescription(kept)) std::abort();
    return 0;
}

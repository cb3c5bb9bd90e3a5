// Project format upgrades of one image folder. Neither upgrade takes a path from the folder's
// description: plane files are named from the checked tile grid, and the one name taken from it
// ("FileName", for the intermediate picture) must be a plain file name and lands in a private folder
// of its own, so photographs that share a name stem never share a file.
#include "app/classes/imaging/ImageSlicerProjectionUpgrade.h"

#include "app/classes/imaging/Compress.h"
#include "app/classes/imaging/ExifTool.h"
#include "app/classes/imaging/ImageFolder.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/graphics/ImageDestination.h"

#include <unistd.h>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace tonkara {

using platform::Value;
namespace fs = std::filesystem;

namespace {

// Tiles darker than this keep all their colour planes.
constexpr double kBrightAverage = 4095.0;

// What the optimisation does to one tile.
struct TileChange {
    std::string key;
    std::array<double, 3> averages{};   // red, green, blue
    std::string droppedPath;
    std::uintmax_t droppedSize = 0;
};

std::optional<TileChange> optimiseTile(const std::string& folder, const TileEntry& tile, const Value& entry,
                                       int border) {
    if (!(entry["Average"].toDouble() > kBrightAverage)) return std::nullopt;
    const std::string base = slicePath(folder, tile.sliceX, tile.sliceY);
    std::error_code ec;
    for (const char* ext : kPlaneExtensions)
        if (!fs::is_regular_file(base + "." + ext, ec)) return std::nullopt;

    TileChange change;
    change.key = tile.key;
    std::array<std::uintmax_t, 3> sizes{};
    const std::size_t area = tile.planeArea(border);
    for (int c = 0; c < 3; ++c) {
        const std::string path = base + "." + kPlaneExtensions[c + 1];
        std::string problem;
        SharedBytes plane = Compress::planeWithContentsOfCompressedFile(path, area, &problem);
        // A damaged plane is left for the reader to report; this tile keeps its files.
        if (!plane || plane->empty()) {
            platform::log("Not optimising " + base + ": " + (problem.empty() ? "unreadable plane" : problem));
            return std::nullopt;
        }
        std::uint64_t sum = 0;
        for (std::uint8_t v : *plane) sum += v;
        change.averages[c] = static_cast<double>(sum) / static_cast<double>(plane->size());
        sizes[c] = fs::file_size(path, ec);
        if (ec) return std::nullopt;
    }
    int drop = 2;  // blue unless red or green is strictly the largest
    if (sizes[0] > sizes[1] && sizes[0] > sizes[2]) drop = 0;
    else if (sizes[1] > sizes[0] && sizes[1] > sizes[2]) drop = 1;
    change.droppedPath = base + "." + kPlaneExtensions[drop + 1];
    change.droppedSize = sizes[drop];
    return change;
}

bool isPlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// A new empty folder "<prefix>XXXXXX" of this process alone; empty on failure.
std::string makeUniqueFolder(const std::string& prefix) {
    std::string pattern = prefix + "XXXXXX";
    if (!::mkdtemp(pattern.data())) return {};
    return pattern;
}

// Removes the rebuild's scratch folders however it ends.
struct Scratch {
    std::vector<std::string> folders;
    ~Scratch() {
        std::error_code ec;
        for (const auto& folder : folders)
            if (!folder.empty()) fs::remove_all(folder, ec);
    }
};

// The photograph's exposure data does not change by re-cutting it: the values read from the
// original win over those that came back through the intermediate picture's metadata.
constexpr const char* kCarriedKeys[] = {"ExposureTime", "Aperture", "Iso", "EV", "Camera", "Lens", "Date",
                                        "ColorSyncProfileData"};

} // namespace

std::uint64_t ImageSlicerProjectionUpgrade::l2cOptimize_1_0_1(ImageSlicerProjection& p) {
    const std::string folder = p.slicesPath();
    if (folder.empty() || ::access(folder.c_str(), W_OK) != 0) return 0;
    const auto parsed = p.folderDescription();
    Value description = p.slicerDescription();
    if (!parsed) return 0;
    const Value& slices = description["Slices"];

    std::vector<std::optional<TileChange>> changes(parsed->tiles.size());
    platform::dispatch::apply(parsed->tiles.size(), [&](std::size_t i) {
        const TileEntry& tile = parsed->tiles[i];
        changes[i] = optimiseTile(folder, tile, slices[tile.key], parsed->grid.border);
    });

    Value updated = slices;
    for (const auto& change : changes) {
        if (!change) continue;
        Value entry = updated[change->key];
        entry.set("AverageR", change->averages[0]);
        entry.set("AverageG", change->averages[1]);
        entry.set("AverageB", change->averages[2]);
        updated.set(change->key, entry);
    }
    description.set("Slices", updated);
    std::string error;
    if (!platform::writePlistFile(description, folder + "/info.plist", platform::PlistFormat::Xml, &error)) {
        platform::log("Unable to write " + folder + "/info.plist: " + error);
        return 0;
    }
    p.setSlicerDescription(description);

    // The planes go only once the averages that rebuild them are on disk.
    std::uint64_t freed = 0;
    for (const auto& change : changes) {
        if (!change) continue;
        std::error_code ec;
        Compress::forgetCachedFile(change->droppedPath);
        if (fs::remove(change->droppedPath, ec)) freed += change->droppedSize;
        else platform::log("Unable to delete " + change->droppedPath + ": " + ec.message());
    }
    p.cleanCache();
    return freed;
}

bool ImageSlicerProjectionUpgrade::rebuildSlices_3_0_0(ImageSlicerProjection& p) {
    const std::string slices = p.slicesPath();
    const Value old = p.slicerDescription();
    if (slices.empty() || !p.hasDescription()) {
        platform::log("Unable to rebuild " + slices + ": no image description");
        return false;
    }
    std::error_code ec;
    // Absolute, so that the folders beside it are never looked for from the working directory.
    fs::path folderPath = fs::absolute(fs::path(slices), ec).lexically_normal();
    if (!folderPath.has_filename()) folderPath = folderPath.parent_path();
    const std::string folder = folderPath.string();
    if (ec || !folderPath.has_parent_path() || folderPath == folderPath.root_path()) {
        platform::log("Unable to rebuild " + slices + ": not an image folder path");
        return false;
    }
    const std::string fileName = old["FileName"].toString();
    if (!isPlainFileName(fileName)) {
        platform::log("Unable to rebuild " + folder + ": \"" + fileName + "\" is not a plain file name");
        return false;
    }
    const std::string parent = folderPath.parent_path().string();
    const std::string name = folderPath.filename().string();
    const std::string temporary = parent + "/" + name + "_tmp";

    Scratch scratch;
    fs::remove_all(temporary, ec);
    if (!fs::create_directory(temporary, ec)) {
        platform::log("Unable to create " + temporary + ": " + (ec ? ec.message() : "it exists"));
        fs::remove_all(temporary, ec);
        return false;
    }
    scratch.folders.push_back(temporary);
    const std::string pictureFolder = makeUniqueFolder(parent + "/" + name + "_tif_");
    if (pictureFolder.empty()) {
        platform::log("Unable to create a folder beside " + folder);
        return false;
    }
    scratch.folders.push_back(pictureFolder);
    const std::string picture = pictureFolder + "/" + fs::path(fileName).replace_extension("tif").string();

    // The pixels are cut without the alignment, which the new folder then stores once.
    const Value alignment = p.alignmentDictio();
    const int depth = old["Depth"].toInt(8) > 8 ? 16 : 8;
    p.clearAlignment();
    {
        auto rendered = p.fullImageWithCrop(platform::Rect{}, depth);
        p.setAlignmentDictio(alignment);
        if (!rendered) {
            platform::log("Unable to create image representation");
            return false;
        }
        platform::ImageDestinationOptions options;
        options.type = platform::ImageFileType::Tiff;
        options.rowsBottomFirst = true;  // the render's rows, upright in the file
        std::string error;
        const bool written = platform::writeImage(*rendered, picture, options, &error);
        rendered.reset();
        // The full-resolution render is not needed any more.
        p.cleanCache();
        if (!written) {
            platform::log("Unable to write " + picture + (error.empty() ? "" : ": " + error));
            return false;
        }
    }
    const std::string oldThumbnail = p.thumbnailPath();
    if (!oldThumbnail.empty()) ExifTool::updateImageFile(picture, oldThumbnail, true);

    auto rebuilt = ImageSlicerProjection::make();
    rebuilt->setSliceSize({256, 256});
    rebuilt->setImagePath(picture);
    rebuilt->setSlicesPath(temporary);
    if (!rebuilt->sliceImage()) {
        platform::log("Unable to rebuild " + folder + ": slicing failed");
        return false;
    }
    ExifTool::updateImageFile(temporary + "/thumbnail.jpg", picture, false);

    Value description = rebuilt->slicerDescription();
    for (const char* key : kCarriedKeys)
        if (old.contains(key)) description.set(key, old[key]);
    rebuilt->setSlicerDescription(description);
    rebuilt->setAlignmentDictio(alignment);
    if (!rebuilt->writeAlignmentToDisk()) {
        platform::log("Unable to rebuild " + folder + ": the new description could not be written");
        return false;
    }
    rebuilt.reset();

    // The old folder steps aside, the new one takes its name, and only then is the old one removed.
    const std::string backup = makeUniqueFolder(parent + "/" + name + "_old_");
    if (backup.empty()) {
        platform::log("Unable to create a folder beside " + folder);
        return false;
    }
    scratch.folders.push_back(backup);
    fs::rename(folder, backup, ec);
    if (ec) {
        platform::log("Unable to move " + folder + " aside: " + ec.message());
        return false;
    }
    fs::rename(temporary, folder, ec);
    if (ec) {
        platform::log("Unable to move " + temporary + " to " + folder + ": " + ec.message());
        std::error_code back;
        fs::rename(backup, folder, back);
        if (back) {
            platform::log("Unable to move " + backup + " back to " + folder + ": " + back.message());
            scratch.folders.pop_back();  // the old tiles stay where they are
        }
        return false;
    }
    Compress::forgetCachedFilesInFolder(folder);
    Compress::forgetCachedFilesInFolder(temporary);
    return true;
}

} // namespace tonkara

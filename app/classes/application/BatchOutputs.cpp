#include "app/classes/application/BatchOutputs.h"

#include "app/classes/brushes/ImageSlicerProjectionBrushLayer.h"
#include "app/classes/brushes/MergedPictureExport.h"
#include "app/classes/imaging/ImageExport.h"
#include "app/classes/imaging/StackObject.h"
#include "app/classes/application/base/StringFormat.h"

#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/PropertyList.h"
#include "platform/graphics/ImageDestination.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <unistd.h>

namespace tonkara {

namespace fs = std::filesystem;
using platform::BitmapImageRep;

namespace {

std::string normal(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::absolute(path, ec);
    return (ec ? fs::path(path) : p).lexically_normal().string();
}

bool existsAt(const std::string& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// Removes what `path` names (file or folder); links are removed, never followed.
void removeItem(const std::string& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
}

// `picture` (8-bit RGB) shrunk to width x height, each pixel the mean of the pixels it covers.
std::shared_ptr<BitmapImageRep> shrunk(const BitmapImageRep& picture, int width, int height) {
    auto out = BitmapImageRep::make(width, height, 3, 8);
    const int w = picture.pixelsWide(), h = picture.pixelsHigh();
    for (int y = 0; y < height; ++y) {
        const int y0 = y * h / height, y1 = std::max(y0 + 1, (y + 1) * h / height);
        for (int x = 0; x < width; ++x) {
            const int x0 = x * w / width, x1 = std::max(x0 + 1, (x + 1) * w / width);
            unsigned long sum[3] = {0, 0, 0};
            for (int yy = y0; yy < y1; ++yy)
                for (int xx = x0; xx < x1; ++xx)
                    for (int k = 0; k < 3; ++k) sum[k] += picture.row(yy)[3 * xx + k];
            const unsigned long n = static_cast<unsigned long>((y1 - y0) * (x1 - x0));
            for (int k = 0; k < 3; ++k) out->row(y)[3 * x + k] = static_cast<std::uint8_t>(sum[k] / n);
        }
    }
    return out;
}

} // namespace

BatchOutputNames::BatchOutputNames(bool overwrite, const std::vector<std::string>& inputs) : overwrite_(overwrite) {
    for (const std::string& input : inputs) inputs_.insert(normal(input));
}

bool BatchOutputNames::taken(const std::string& path, bool allowExisting) const {
    const std::string n = normal(path);
    if (used_.count(n) || inputs_.count(n)) return true;
    return !allowExisting && existsAt(path);
}

std::string BatchOutputNames::numbered(const std::string& path, int number) {
    const fs::path p(path);
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "-%02d", number);
    const std::string extension = p.extension().string();
    return (p.parent_path() / (p.stem().string() + suffix + extension)).string();
}

std::string BatchOutputNames::claim(const std::string& proposed) {
    std::string path = proposed;
    if (taken(path, overwrite_)) {
        for (int number = 1;; ++number) {
            path = numbered(proposed, number);
            if (!taken(path, false)) break;
        }
    }
    used_.insert(normal(path));
    return path;
}

std::string BatchOutputs::setName(const std::vector<std::shared_ptr<StackObject>>& photographs) {
    std::vector<std::string> names;
    for (const auto& object : photographs)
        if (object) names.push_back(object->fileName());
    if (names.empty()) return {};
    std::sort(names.begin(), names.end());
    return fs::path(names.front()).stem().string() + "-" + fs::path(names.back()).stem().string();
}

BatchOutputs::Outcome BatchOutputs::write(const BatchMergedSet& set, const BatchOptions& options,
                                          const std::string& folder, BatchOutputNames& names,
                                          const ProjectWriter& project, const Log& log, const Cancelled& cancelled) {
    Outcome outcome;
    const std::string g = setName(set.photographs);
    const fs::path base = fs::path(folder) / g;
    auto proposed = [&](const std::string& suffix) { return base.string() + suffix; };
    auto failed = [&](const std::string& name, const std::string& why) {
        const std::string line = localizedFormat("BatchOutputFailed", {name, why});
        outcome.failures.push_back(line);
        if (log) log(line);
    };
    auto skip = [&] {
        if (cancelled && cancelled()) outcome.cancelled = true;
        return outcome.cancelled;
    };

    if (options.buildProject && !skip()) {
        const std::string path = names.claim(proposed(".tnkraprj"));
        if (log) log(localizedFormat("BatchSaving", {fs::path(path).filename().string()}));
        std::string error;
        if (!project) error = platform::localizedStringForKey("BatchNoProjectWriter");
        if (project && project(path, set, &error)) outcome.written.push_back(path);
        else failed(fs::path(path).filename().string(), error);
    }

    struct Image {
        bool on;
        ExportFormat format;
        std::string suffix;
        int bits;
    };
    const Image images[] = {
        {options.buildTiff, ExportFormat::Tiff, ".tif", options.tiffBits()},
        {options.buildJpeg, ExportFormat::Jpeg, ".jpg", 8},
        {options.buildPng, ExportFormat::Png, ".png", 8},
        {options.buildPreview, ExportFormat::PreviewSheet, "-Preview.jpg", 8},
    };
    for (const Image& image : images) {
        if (!image.on || skip()) continue;
        const std::string path = names.claim(proposed(image.suffix));
        const std::string name = fs::path(path).filename().string();
        if (log) {
            const std::string shown =
                image.format == ExportFormat::Tiff ? name + (image.bits == 16 ? " (16bits)" : " (8bits)") : name;
            log(localizedFormat("BatchExporting", {shown}));
        }
        MergedPictureExport::Request request;
        request.options.format = image.format;
        request.options.tiffCompression = ImageExport::tiffCompressionForIndex(options.tiffCompression);
        request.options.jpegQuality = image.format == ExportFormat::Jpeg ? options.jpegCompression : 0.9;
        request.chosenPath = path;
        request.workFile = set.workFile;
        request.profileSource = set.merged;
        request.metadataSource = set.metadataSource;
        request.merged = set.merged;
        request.photographs = set.photographs;
        std::string error;
        const bool ok = set.merged && MergedPictureExport::exportPicture(*set.merged, set.boundingBox, image.bits,
                                                                          request, &error);
        if (ok && existsAt(path)) outcome.written.push_back(path);
        else failed(name, error.empty() ? platform::localizedStringForKey("ExportNoRender") : error);
    }
    return outcome;
}

platform::Size BatchOutputs::bundlePreviewArea(const ImageSlicerProjectionBrushLayer& merged) {
    const platform::Size size = merged.imageSize();
    if (size.width >= 2048 || size.height >= 2048) {
        const platform::Size fitted = merged.fullImageRepSizeForSize({2032, 2032});
        return {static_cast<double>(static_cast<int>(fitted.width) / 2),
                static_cast<double>(static_cast<int>(fitted.height) / 2)};
    }
    return merged.fullImageRepSizeForSize({1016, 1016});
}

bool BatchOutputs::writeProjectBundle(const std::string& bundlePath, const BatchMergedSet& set,
                                      const platform::Value& toneSettings, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    if (!set.merged) return fail(platform::localizedStringForKey("ExportNoRender"));
    // Built beside its place under a name of its own, then moved there in one step.
    std::string pattern = bundlePath + ".partial-XXXXXX";
    if (!::mkdtemp(pattern.data())) return fail(localizedFormat("BatchWorkFolderFailed", {bundlePath}));
    const std::string building = pattern;
    auto abandon = [&](const std::string& why) {
        removeItem(building);
        return fail(why);
    };
    std::error_code ec;
    fs::copy(set.photographsFolder, building, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec) return abandon(ec.message());

    std::string why;
    if (!platform::writePlistFile(toneSettings, building + "/adjustment.plist", platform::PlistFormat::Xml, &why))
        return abandon(why.empty() ? std::string("adjustment.plist") : why);

    // The previews: the sheet of the 8-bit picture over the photographs' thumbnails.
    auto picture = MergedPictureExport::renderMerged(*set.merged, set.boundingBox, 8);
    if (!picture) return abandon(platform::localizedStringForKey("ExportNoRender"));
    std::vector<std::shared_ptr<BitmapImageRep>> thumbnails;
    for (const auto& object : set.photographs) {
        auto projection = object ? object->imageSlicer() : nullptr;
        thumbnails.push_back(projection ? projection->originalCurveImageRep() : nullptr);
    }
    const PreviewSheetLayout layout =
        ImageExport::previewSheetLayout(bundlePreviewArea(*set.merged), static_cast<int>(thumbnails.size()));
    auto sheet = ImageExport::previewSheet(*picture, thumbnails, layout);
    picture.reset();
    if (!sheet) return abandon(platform::localizedStringForKey("ExportNoPreviewSheet"));
    fs::create_directories(building + "/QuickLook", ec);
    if (ec) return abandon(ec.message());
    platform::ImageDestinationOptions jpeg;
    jpeg.type = platform::ImageFileType::Jpeg;
    jpeg.jpegQuality = 0.7;
    const platform::Value profile = set.merged->slicerDescription()["ColorSyncProfileData"];
    if (profile.isData()) jpeg.iccProfile = profile.toData();
    if (!platform::writeImage(*sheet, building + "/QuickLook/Preview.jpg", jpeg, &why)) return abandon(why);
    const double scale = std::min(1.0, 256.0 / std::max(sheet->pixelsWide(), sheet->pixelsHigh()));
    auto thumbnail = shrunk(*sheet, std::max(1, static_cast<int>(sheet->pixelsWide() * scale)),
                            std::max(1, static_cast<int>(sheet->pixelsHigh() * scale)));
    jpeg.iccProfile.clear();
    if (!thumbnail || !platform::writeImage(*thumbnail, building + "/QuickLook/Thumbnail.jpg", jpeg, &why))
        return abandon(why.empty() ? std::string("Thumbnail.jpg") : why);

    // The old bundle steps aside only now, and goes once the new one is in its place.
    const std::string old = building + ".old";
    const bool hadOld = existsAt(bundlePath);
    if (hadOld) {
        fs::rename(bundlePath, old, ec);
        if (ec) return abandon(ec.message());
    }
    fs::rename(building, bundlePath, ec);
    if (ec) {
        if (hadOld) fs::rename(old, bundlePath, ec);
        return abandon(ec.message());
    }
    if (hadOld) removeItem(old);
    return true;
}

} // namespace tonkara

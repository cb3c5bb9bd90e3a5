/*
 * Writes the files of one merged set: project bundle, TIFF, JPEG, PNG and preview sheet, as the
 * options ask. The base name comes from the set's photographs, and BatchOutputNames turns each
 * proposed path into one that is neither an input nor an earlier output. One names object has to
 * serve all sets of a batch, as its memory of used paths keeps equal set names apart. A failed
 * output is logged and recorded and the next one still follows; cancelling is looked at between
 * outputs.
 */
#include "app/classes/application/BatchOutputs.h"
#include "app/classes/application/ProjectBundle.h"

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

// Gives one spelling to paths that differ only in form, so that they can be compared:
// /a/./b/../c.tif becomes /a/c.tif. The work is purely textual: symbolic links are not resolved
// and letter case is kept.
std::string normal(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::absolute(path, ec);
    return (ec ? fs::path(path) : p).lexically_normal().string();
}

// symlink_status does not follow a link, so one whose target is gone still counts as occupying the
// name.
bool existsAt(const std::string& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

} // namespace

BatchOutputNames::BatchOutputNames(bool overwrite, const std::vector<std::string>& inputs) : overwrite_(overwrite) {
    for (const std::string& input : inputs) inputs_.insert(normal(input));
}

// Inputs and names already used stay taken even where existing files may be replaced: the
// overwrite option does not extend to source photographs or to this batch's own outputs.
bool BatchOutputNames::taken(const std::string& path, bool allowExisting) const {
    const std::string n = normal(path);
    if (used_.count(n) || inputs_.count(n)) return true;
    return !allowExisting && existsAt(path);
}

// The number goes before the last extension: a-b.tif with 1 gives a-b-01.tif, a-b-Preview.jpg with
// 12 gives a-b-Preview-12.jpg. From 100 on it grows wider, and the buffer holds any int.
std::string BatchOutputNames::numbered(const std::string& path, int number) {
    const fs::path p(path);
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "-%02d", number);
    const std::string extension = p.extension().string();
    return (p.parent_path() / (p.stem().string() + suffix + extension)).string();
}

// overwrite_ counts only for the proposed name. Once that is taken, a numbered name must be free
// on disk as well, so a leftover a-b-01.tif leads to a-b-02.tif.
std::string BatchOutputNames::claim(const std::string& proposed) {
    std::string path = proposed;
    if (taken(path, overwrite_)) {
        for (int number = 1;; ++number) {
            path = numbered(proposed, number);
            if (!taken(path, false)) break;
        }
    }
    // Recorded on claiming, before anything is written, so a failed output keeps its name
    // reserved.
    used_.insert(normal(path));
    return path;
}

// Names sort as plain text, so IMG_10.jpg and IMG_9.jpg give IMG_10-IMG_9. Null photographs are
// passed over.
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
    // Once set, cancelled stays set for the rest of this call. It is asked before a name is
    // claimed, so an output not begun reserves none; files already written stay in the outcome.
    auto skip = [&] {
        if (cancelled && cancelled()) outcome.cancelled = true;
        return outcome.cancelled;
    };

    if (options.buildProject && !skip()) {
        const std::string path = names.claim(proposed(".tnkraprj"));
        if (log) log(localizedFormat("BatchSaving", {fs::path(path).filename().string()}));
        std::string error;
        if (!project) error = platform::localizedStringForKey("BatchNoProjectWriter");
        // Without a writer `error` already holds the reason, and the first test leads straight to
        // failed.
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
        // An output that is off is passed over before skip() is called, so a cancel that comes
        // after the last wanted output does not mark the set as cancelled.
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
        // The user's quality applies to the JPEG alone; the preview sheet, also a .jpg, gets the
        // fixed 0.9.
        request.options.jpegQuality = image.format == ExportFormat::Jpeg ? options.jpegCompression : 0.9;
        request.chosenPath = path;
        request.workFile = set.workFile;
        request.profileSource = set.merged;
        request.metadataSource = set.metadataSource;
        request.merged = set.merged;
        request.photographs = set.photographs;
        std::string error;
        // A missing merged picture ends the test before it is dereferenced; `error` is then empty
        // and the general message is used below.
        const bool ok = set.merged && MergedPictureExport::exportPicture(*set.merged, set.boundingBox, image.bits,
                                                                          request, &error);
        // Success needs the file at the claimed path as well as the exporter's word.
        if (ok && existsAt(path)) outcome.written.push_back(path);
        else failed(name, error.empty() ? platform::localizedStringForKey("ExportNoRender") : error);
    }
    return outcome;
}

// Picture and preview are made first and writeCopy is called last, so a failure in drawing ends
// the work before the bundle is begun.
bool BatchOutputs::writeProjectBundle(const std::string& bundlePath, const BatchMergedSet& set,
                                      const platform::Value& toneSettings, std::string* error) {
    if (!set.merged) {
        if (error) *error = platform::localizedStringForKey("ExportNoRender");
        return false;
    }
    // The same bundle writer as Save Project: built beside its place, checked, then renamed in.
    ProjectBundle::Contents contents;
    contents.settings = toneSettings;
    contents.brushes = platform::Value::array();
    auto picture = MergedPictureExport::renderMerged(*set.merged, set.boundingBox, 8);
    if (!picture) {
        if (error) *error = platform::localizedStringForKey("ExportNoRender");
        return false;
    }
    contents.preview = ProjectBundle::previewSheetOf(*set.merged, *picture, set.photographs);
    // Released before the bundle is written, as only the preview sheet needed it.
    picture.reset();
    if (!contents.preview) {
        if (error) *error = platform::localizedStringForKey("ExportNoPreviewSheet");
        return false;
    }
    const platform::Value profile = set.merged->slicerDescription()["ColorSyncProfileData"];
    // The profile is optional: without data under this key, previewProfile stays as constructed
    // and the bundle is still written.
    if (profile.isData()) contents.previewProfile = profile.toData();
    return ProjectBundle::writeCopy(set.photographsFolder, bundlePath, contents, error);
}

} // namespace tonkara

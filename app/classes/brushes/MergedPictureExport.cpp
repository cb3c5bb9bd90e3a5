/*
 * Opens merged pictures and writes them, or single photographs, to disk. exportPicture() is the
 * full route: ordinary formats go straight from the picture to ImageExport::writeRender(), while a
 * preview sheet needs a finished bitmap, which is rendered first and passed to write(). write()
 * can also be called directly with a bitmap already at hand. Renders of a merged picture run under
 * RedLayerOff, so the overlay is hidden for their duration and then restored.
 */
#include "app/classes/brushes/MergedPictureExport.h"

#include "app/classes/brushes/ImageSlicerProjectionBrushLayer.h"
#include "app/classes/imaging/StackObject.h"

#include "platform/foundation/Localization.h"

#include <filesystem>
#include <optional>

namespace tonkara {

namespace fs = std::filesystem;
using platform::BitmapImageRep;

namespace {

// Puts the red overlay back as it was, whatever the render did.
class RedLayerOff {
public:
    // Remembers the state at entry and touches the picture only if the overlay was on. The picture
    // is held by reference and must outlive this object.
    explicit RedLayerOff(ImageSlicerProjectionBrushLayer& image) : image_(image), was_(image.redLayer()) {
        if (was_) image_.setRedLayer(false);
    }
    ~RedLayerOff() {
        if (was_) image_.setRedLayer(true);
    }
    // A copy would switch the overlay back on when it was destroyed, while the first guard was
    // still in use.
    RedLayerOff(const RedLayerOff&) = delete;
    RedLayerOff& operator=(const RedLayerOff&) = delete;

private:
    ImageSlicerProjectionBrushLayer& image_;
    bool was_;
};

// Returns false so that a caller can set the message and leave in one statement. A null error is
// allowed and simply drops the text.
bool fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

// The colour profile of the request's profile source; empty without one.
platform::Bytes profileOf(const MergedPictureExport::Request& request) {
    // Without a source the value stays default-made, and anything that is not data ends up as
    // empty bytes below.
    const platform::Value profile =
        request.profileSource ? request.profileSource->slicerDescription()["ColorSyncProfileData"] : platform::Value();
    return profile.isData() ? profile.toData() : platform::Bytes();
}

void prepareWorkFolder(const MergedPictureExport::Request& request) {
    std::error_code ec;
    // The error_code overload reports a file system failure through ec instead of throwing, and
    // the export carries on to its write step.
    fs::create_directories(fs::path(request.workFile).parent_path(), ec);
}

} // namespace

std::shared_ptr<ImageSlicerProjectionBrushLayer> MergedPictureExport::openMerged(const std::string& folder) {
    auto merged = ImageSlicerProjection::imageSlicerAtPath<ImageSlicerProjectionBrushLayer>(folder);
    // A folder that opens but has no description counts as no merged picture, so callers need only
    // test for nullptr.
    if (!merged || !merged->hasDescription()) return nullptr;
    merged->setAutoreleaseCache(false);
    merged->setFullBufferCache(true);
    return merged;
}

std::shared_ptr<BitmapImageRep> MergedPictureExport::renderMerged(ImageSlicerProjectionBrushLayer& merged,
                                                                  platform::Rect box, int bitsPerSample) {
    // The guard is destroyed after the return value has been made, so the whole render runs with
    // the overlay hidden, and the overlay returns even if the render throws.
    RedLayerOff overlay(merged);
    return ImageExport::uprightRender(merged, box, bitsPerSample);
}

bool MergedPictureExport::exportPicture(ImageSlicerProjection& picture, platform::Rect box, int bitsPerSample,
                                        const Request& request, std::string* error) {
    // Null for a photograph, which has no overlay to hide and is rendered as it stands.
    auto* merged = dynamic_cast<ImageSlicerProjectionBrushLayer*>(&picture);
    if (request.options.format == ExportFormat::PreviewSheet) {
        auto rendered = merged ? renderMerged(*merged, box, bitsPerSample)
                               : ImageExport::uprightRender(picture, box, bitsPerSample);
        if (!rendered) return fail(error, platform::localizedStringForKey("ExportNoRender"));
        return write(*rendered, request, error);
    }
    // Checked before any rendering here. On the sheet route above, write() makes the same check
    // once the render exists.
    if (request.workFile.empty()) return fail(error, platform::localizedStringForKey("ExportNoWorkFolder"));
    prepareWorkFolder(request);
    // Optional because only a merged picture needs the guard. It is declared at function level so
    // that it lasts through the whole of writeRender(), which renders while it writes.
    std::optional<RedLayerOff> overlay;
    if (merged) overlay.emplace(*merged);
    return ImageExport::writeRender(picture, box, bitsPerSample, profileOf(request), request.options, request.workFile,
                                    request.metadataSource,
                                    ImageExport::targetPathForFormat(request.chosenPath, request.options.format),
                                    error, request.requireMetadata);
}

bool MergedPictureExport::write(const BitmapImageRep& picture, const Request& request, std::string* error) {
    const platform::Bytes icc = profileOf(request);
    const std::string target = ImageExport::targetPathForFormat(request.chosenPath, request.options.format);
    if (request.workFile.empty()) return fail(error, platform::localizedStringForKey("ExportNoWorkFolder"));
    prepareWorkFolder(request);

    if (request.options.format != ExportFormat::PreviewSheet)
        return ImageExport::writeFile(picture, icc, request.options, request.workFile, request.metadataSource, target,
                                      error, request.requireMetadata);
    // The sheet takes its picture area from the merged picture; without one nothing is written.
    if (!request.merged) return true;
    // The layout counts every entry in photographs, including those that turn out to have no
    // thumbnail.
    const PreviewSheetLayout layout = ImageExport::previewSheetLayout(
        request.merged->fullImageRepSizeForSize({1016, 1016}), static_cast<int>(request.photographs.size()));
    std::vector<std::shared_ptr<BitmapImageRep>> thumbnails;
    for (const auto& object : request.photographs) {
        auto projection = object ? object->imageSlicer() : nullptr;
        // A missing photograph or projection still adds a null entry, so the thumbnails stay in
        // step with the count given to the layout: three photographs with the second missing give
        // three entries, the middle one null.
        thumbnails.push_back(projection ? projection->originalCurveImageRep() : nullptr);
    }
    auto sheet = ImageExport::previewSheet(picture, thumbnails, layout);
    if (!sheet) return fail(error, platform::localizedStringForKey("ExportNoPreviewSheet"));
    // The composed sheet, not the picture passed in, is what gets written, with the same profile,
    // metadata and target rules as the other formats.
    return ImageExport::writeFile(*sheet, icc, request.options, request.workFile, request.metadataSource, target, error,
                                  request.requireMetadata);
}

} // namespace tonkara

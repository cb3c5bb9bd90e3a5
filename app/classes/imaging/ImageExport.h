#pragma once
// The pixel work of exporting a picture, shared by the interactive export and the other writers:
// the upright render of a projection cropped to a rectangle, the preview sheet (the picture above a
// row of thumbnails) and its layout, and writing one file in a way that never loses the file it
// replaces. No UI: callable from any thread that may render the projection.
#include "platform/foundation/Value.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/Geometry.h"

#include <memory>
#include <string>
#include <vector>

namespace tonkara {

class ImageSlicerProjection;

// The formats by the position of their item in the format pop-up.
enum class ExportFormat { Tiff = 0, Jpeg = 1, Png = 2, PreviewSheet = 3 };

struct ExportOptions {
    ExportFormat format = ExportFormat::Tiff;
    int tiffCompression = 1;    // TIFF Compression code: 1 none, 5 LZW, 32773 PackBits
    double jpegQuality = 0.9;   // JPEG compression factor 0 ... 1 (the preview sheet always 0.9)
};

// Preview-sheet geometry in pixels, origin at the top-left corner of the sheet.
struct PreviewSheetLayout {
    float pictureWidth = 0, pictureHeight = 0;      // W x H
    float thumbnailWidth = 0, thumbnailHeight = 0;  // tw x th
    float sheetWidth = 0, sheetHeight = 0;          // (W + 8) x (H + 12 + th)
    platform::Rect pictureRect;                     // x 4, y 4, W x H
    std::vector<platform::Rect> thumbnailRects;     // left to right, bottoms 4 from the sheet's bottom
    // The sheet's bitmap size: its sides rounded up to whole pixels.
    int pixelsWide() const;
    int pixelsHigh() const;
};

class ImageExport {
public:
    // "tif", "jpg", "png", "jpg".
    static std::string extensionForFormat(ExportFormat format);
    // `path` with its extension (if any) replaced by the format's.
    static std::string targetPathForFormat(const std::string& path, ExportFormat format);
    // The TIFF compression code of the compression pop-up's item: 0 none (1), 1 LZW (5),
    // 2 PackBits (32773); other indexes none.
    static int tiffCompressionForIndex(int index);

    // Renders `crop` of the picture (zero: the whole picture) at 8 or 16 bits and answers an upright
    // copy of it (top row first, three samples, the render's colour profile). A 10 x 10 render at
    // the origin goes first, so that a picture caching its last region renders the export afresh.
    // Takes the picture's image lock. nullptr when there is nothing to render or its memory cannot
    // be had (logged).
    static std::shared_ptr<platform::BitmapImageRep> uprightRender(ImageSlicerProjection& picture, platform::Rect crop,
                                                                   int bitsPerSample);

    // The layout of a sheet whose picture area is `pictureArea` (whole pixels) over `count` thumbnails.
    static PreviewSheetLayout previewSheetLayout(platform::Size pictureArea, int count);
    // The sheet: `picture` (upright) scaled into the picture area, each thumbnail (upright; null
    // ones are left out) scaled into its place, on black. 8-bit RGB, top row first, carrying
    // `picture`'s colour profile. nullptr when the layout is empty.
    static std::shared_ptr<platform::BitmapImageRep> previewSheet(
        const platform::BitmapImageRep& picture, const std::vector<std::shared_ptr<platform::BitmapImageRep>>& thumbnails,
        const PreviewSheetLayout& layout);

    // `picture` (upright, 8-bit RGB) scaled proportionally to fit `box`, with its colour profile;
    // nullptr for another kind of bitmap or an empty box.
    static std::shared_ptr<platform::BitmapImageRep> scaledToFit(const platform::BitmapImageRep& picture,
                                                                 platform::Size box);

    // Writes `picture` (upright) in the options' format with `iccProfile` embedded (the picture's
    // own when empty) to `workFile`, copies the metadata of `metadataSource` into it (orientation
    // upright, "Software" this application; skipped when the source is empty; a failing tool does
    // not stop the export unless `requireMetadata`) and then moves it to `target`, replacing a file
    // there in one step. A failed encoding or write leaves `target` exactly as it was and answers
    // false with `error`.
    static bool writeFile(const platform::BitmapImageRep& picture, const platform::Bytes& iccProfile,
                          const ExportOptions& options, const std::string& workFile, const std::string& metadataSource,
                          const std::string& target, std::string* error = nullptr, bool requireMetadata = false);

    // Renders `crop` of the picture (as uprightRender does) and writes it like writeFile, without
    // ever holding the picture whole where it renders bands (rendersRegionRows): a band of rows is
    // rendered, handed to the encoder bottom row last, and dropped before the next. Elsewhere the
    // region is rendered whole once, still without an upright copy. `iccProfile` is embedded, else
    // the render's own. Takes the picture's image lock while rendering and encoding. False with
    // `error` ("ExportNoRender" when there is nothing to render or its memory cannot be had).
    static bool writeRender(ImageSlicerProjection& picture, platform::Rect crop, int bitsPerSample,
                            const platform::Bytes& iccProfile, const ExportOptions& options,
                            const std::string& workFile, const std::string& metadataSource, const std::string& target,
                            std::string* error = nullptr, bool requireMetadata = false);

    // Moves `from` over `to` in one step, syncing the file first and the folder's entry after:
    // the one sync of an export. Across file systems through a copy beside `to`. The old `to`
    // stays as it was on failure.
    static bool moveIntoPlace(const std::string& from, const std::string& to, std::string* error = nullptr);

private:
    // Copies the metadata into a written work file and moves it into place (writeFile's last steps).
    static bool completeWorkFile(const std::string& workFile, const std::string& metadataSource,
                                 const std::string& target, std::string* error, bool requireMetadata);
};

} // namespace tonkara

#pragma once
// Rendering and writing the exports of a merged set, shared by the program's export action and the
// road program: the merged picture with its brushes (never the red overlay) or one photograph,
// cropped to the set's bounding box with rows upright, and the file written through a work file
// moved into place, with the colour profile of its source and the metadata copied by ExifTool. No
// UI: the save panel and its options stay with the caller. Any thread that may render the pictures.
#include "app/classes/imaging/ImageExport.h"

#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/Geometry.h"

#include <memory>
#include <string>
#include <vector>

namespace tonkara {

class ImageSlicerProjection;
class ImageSlicerProjectionBrushLayer;
class StackObject;

class MergedPictureExport {
public:
    struct Request {
        ExportOptions options;
        // The path chosen; the file is written at it with the format's extension.
        std::string chosenPath;
        // Where the picture is written first (its folder is made); empty: nothing is written.
        std::string workFile;
        // Whose colour profile ("ColorSyncProfileData") is embedded; none: the picture's own.
        std::shared_ptr<ImageSlicerProjection> profileSource;
        // Whose metadata is copied into the file; empty: none.
        std::string metadataSource;
        // A failed metadata copy fails the write (nothing is moved into place); otherwise the
        // picture is written without it.
        bool requireMetadata = false;
        // The preview sheet's picture area comes from the merged picture and its thumbnails from
        // the photographs; without a merged picture no sheet is written.
        std::shared_ptr<ImageSlicerProjectionBrushLayer> merged;
        std::vector<std::shared_ptr<StackObject>> photographs;
    };

    // The merged image opened from its folder for showing and exporting (its cache kept whole);
    // nullptr when the folder holds no description.
    static std::shared_ptr<ImageSlicerProjectionBrushLayer> openMerged(const std::string& folder);
    // The merged picture with its brushes, without the red overlay (put back as it was), cropped
    // to `box`, rows upright; nullptr when there is nothing to render.
    static std::shared_ptr<platform::BitmapImageRep> renderMerged(ImageSlicerProjectionBrushLayer& merged,
                                                                  platform::Rect box, int bitsPerSample);
    // Writes `picture` as the request says. False with `error` set (a localised text) when it
    // was not written; a sheet asked without a merged picture writes nothing and is no error.
    static bool write(const platform::BitmapImageRep& picture, const Request& request, std::string* error);
    // Renders `picture` (the merged picture: without its red overlay, put back as it was; or a
    // photograph) cropped to `box` at 8 or 16 bits and writes it as the request says: TIFF, JPEG
    // and PNG band by band (ImageExport::writeRender), the preview sheet from the whole 8-bit
    // render. False with `error` set (a localised text) when it was not written, "ExportNoRender"
    // when nothing could be rendered; a sheet asked without a merged picture writes nothing.
    static bool exportPicture(ImageSlicerProjection& picture, platform::Rect box, int bitsPerSample,
                              const Request& request, std::string* error);
};

} // namespace tonkara

#pragma once
// The file work of project bundles, without UI: writing a bundle so that a failure never loses the
// project (a new bundle is built beside its place and renamed into it; a bundle saved in place gets
// every new file beside the old one and only then renamed over it), the rule for what may be
// replaced, the project's trash, and the stored version of the settings. Every step is checked and
// a failure answers false with a message naming the path. Main thread, or any one thread.
#include "platform/foundation/Value.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/Geometry.h"

#include <memory>
#include <string>
#include <vector>

namespace tonkara {

class ImageSlicerProjectionBrushLayer;
class StackObject;

class ProjectBundle {
public:
    // What a save writes beside the image folders.
    struct Contents {
        platform::Value settings;   // "adjustment.plist" (a dictionary)
        platform::Value brushes;    // "brushes.plist" (an array)
        // The preview sheet (upright, 8-bit RGB); none: no "QuickLook" pictures are written.
        std::shared_ptr<platform::BitmapImageRep> preview;
        platform::Bytes previewProfile;   // embedded in "Preview.jpg" only
    };

    // "tnkrahdrprj" then "tnkraprj", the order the save panel offers them.
    static const std::vector<std::string>& extensions();
    // `path` when it ends with a bundle extension (letter case ignored), else with the first added.
    static std::string withBundleExtension(const std::string& path);

    // Whether whatever exists at `target` may be removed to make room for a bundle: only a path
    // that ends with a bundle extension and is neither the open project, inside it or holding it,
    // nor the application's temporary folder, inside it or above it. False with `why`.
    static bool mayReplace(const std::string& target, const std::string& project, const std::string& temporaryFolder,
                           std::string* why = nullptr);

    // Copies `project` (without its trash) into a new folder beside `target`, checks that every
    // file arrived whole, writes `contents` there and then puts it in place of `target` (an
    // earlier bundle there is moved aside and removed only once the new one has its name). On
    // failure nothing is left beside `target` and `target` is as it was.
    static bool writeCopy(const std::string& project, const std::string& target, const Contents& contents,
                          std::string* error);
    // Writes `contents` into the existing bundle: every file beside its old one first, then all are
    // renamed over. On failure the files written so far are removed and the bundle is as it was.
    static bool writeInPlace(const std::string& bundle, const Contents& contents, std::string* error);

    // Moves every entry of `project`/"trash" back into `project` under its own name, then removes
    // the trash. An entry that cannot go back (its name is taken, the move fails) keeps the trash
    // with what it still holds, and the answer is false. No trash: true.
    static bool restoreTrash(const std::string& project, std::string* error);
    // Removes `project`/"trash" with everything in it. No trash: true.
    static bool commitTrash(const std::string& project, std::string* error);

    // The settings of `project` ("adjustment.plist", an empty dictionary when it cannot be read)
    // with "version" set to `version`, written back atomically.
    static bool stampVersion(const std::string& project, const std::string& version, std::string* error);

    // The preview sheet's picture area for a merged picture of `imageSize` whose whole picture
    // fitted into a size renders at `fitted(size)`: a picture 2048 pixels or more on a side is
    // fitted into 2032 x 2032 and halved (integer division), a smaller one fitted into 1016 x 1016.
    template <class Fit> static platform::Size previewPictureArea(platform::Size imageSize, Fit fitted) {
        if (imageSize.width >= 2048 || imageSize.height >= 2048) {
            const platform::Size s = fitted(platform::Size{2032, 2032});
            return {static_cast<double>(static_cast<long>(s.width) / 2), static_cast<double>(static_cast<long>(s.height) / 2)};
        }
        return fitted(platform::Size{1016, 1016});
    }
    // The bundle's preview sheet: `picture` (the merged picture at 8 bits) in the picture area of
    // `merged` above a row of the photographs' thumbnails. Null when it cannot be drawn.
    static std::shared_ptr<platform::BitmapImageRep> previewSheetOf(
        const ImageSlicerProjectionBrushLayer& merged, const platform::BitmapImageRep& picture,
        const std::vector<std::shared_ptr<StackObject>>& photographs);
    // `sheet` scaled proportionally into 256 x 256, without a colour profile.
    static std::shared_ptr<platform::BitmapImageRep> thumbnailOf(const platform::BitmapImageRep& sheet);
};

} // namespace tonkara

#pragma once
// Upgrades of one photograph's image folder from older project layouts, run on a projection opened
// on that folder. The application decides which a project needs and runs them on every photograph
// folder; folders of different photographs may be upgraded at the same time.
#include "app/classes/imaging/ImageSlicerProjection.h"

#include <cstdint>

namespace tonkara {

class ImageSlicerProjectionUpgrade {
public:
    // Gives every bright tile ("Average" above 4095) that still has all four plane files its
    // "AverageR", "AverageG" and "AverageB", then deletes its largest compressed colour plane (blue
    // when none is strictly the largest); "info.plist" is rewritten atomically and becomes the
    // projection's description. Answers the bytes freed; 0, with nothing changed, when the folder is
    // not writable or the new description cannot be written (planes are deleted only after it is).
    static std::uint64_t l2cOptimize_1_0_1(ImageSlicerProjection& projection);

    // Renders the photograph (without its alignment) at the description's depth, cuts the rendering
    // again into 256 x 256 tiles in "<folder>_tmp" beside the folder, carries metadata, exposure data
    // and the alignment over, and only then puts the new folder in place of the old one by renames.
    // True when the folder has been rebuilt; false, the old folder untouched and nothing left beside
    // it, when any step fails or the description's "FileName" is not a plain file name. The
    // projection describes a replaced folder afterwards and must not be used again.
    static bool rebuildSlices_3_0_0(ImageSlicerProjection& projection);
};

} // namespace tonkara

#pragma once
// Bitmap helpers: reversing the row order, scaling, fitting and rotating a bitmap.
#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/Geometry.h"

#include <memory>

namespace tonkara {

class Toolbox {
public:
    // A new packed RGB bitmap whose row i is row (height - 1 - i) of `source`, which must hold packed
    // three-sample rows of 8 or 16 bits (other depths copy nothing); the colour profile is carried
    // over. nullptr when the source is empty.
    static std::shared_ptr<platform::BitmapImageRep> flipImageRep(const platform::BitmapImageRep& source);
    // The image scaled to fit `size` keeping its proportions (high-quality interpolation); the target
    // size itself when the sizes are equal. nullptr for a missing or empty image.
    static std::shared_ptr<platform::BitmapImageRep> imageByScalingProportionallyToSize(
        const std::shared_ptr<platform::BitmapImageRep>& image, platform::Size size);
    // The same fit; nullptr when the bitmap is missing or a target dimension is 0.
    static std::shared_ptr<platform::BitmapImageRep> imageRepByFitToSize(
        const std::shared_ptr<platform::BitmapImageRep>& imageRep, platform::Size size);
    // The image turned about its centre by `angle` degrees (counter-clockwise as shown, rows top
    // first) into its bounding box; angle 0 answers the image itself. The result has no alpha.
    static std::shared_ptr<platform::BitmapImageRep> rotateImageByAngle(
        const std::shared_ptr<platform::BitmapImageRep>& image, int angle);
    // The bounding box of a w x h bitmap turned by `angle` degrees, as rotateImageByAngle sizes it.
    static platform::BasicSize<int> rotatedBoundingSize(int width, int height, int angle);
};

} // namespace tonkara

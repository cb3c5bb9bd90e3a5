#pragma once
// PXImage: the engine's image value, passed through outlets and pipelines as one picture. It holds
// the picture in either of two representations, or only the path of an image file that is decoded
// on first use, and converts between the representations on demand:
//   - PXAppKitImage (the AppKit image's role): a picture of a size in points with one bitmap
//     representation, possibly drawn flipped (origin at the top);
//   - PXCoreImage (the Core Image image's role): pixels over an extent in pixel units, which may be
//     fractional or infinite (a generated image without pixels).
// Bitmaps hold their top row first. Representations are immutable and shared; a conversion is kept
// beside its source and made at most once until a setter replaces a representation. Conversions
// run on the main thread: a getter called elsewhere has it done there and waits, so it must not be
// called from a thread the main thread is waiting for.
#include "engine/PXObject.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/Geometry.h"
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace plexa {

struct PXAppKitImage {
    std::shared_ptr<const platform::BitmapImageRep> bitmap; // never null
    platform::Size size;                                     // in points
    bool flipped = false;                                    // drawn with the origin at the top
};

struct PXCoreImage {
    std::shared_ptr<const platform::BitmapImageRep> pixels; // null only for an infinite extent
    platform::Rect extent;                                   // pixel units
    bool isInfinite() const;
};

class PXImage : public PXObject {
    PX_DECLARE_VALUE_CLASS(PXImage, "PXImage", &::plexa::PXClass::NSObject())
public:
    // An empty value.
    PXImage() = default;
    // A value that decodes the file at `path` on first use; nothing is read now.
    static std::shared_ptr<PXImage> initWithContentsOfFile(std::string path);
    ~PXImage() override;

    // The AppKit representation: held, else converted from the Core Image one, else decoded from
    // the file (the path is dropped then, whether decoding succeeded or not); nullptr when none.
    std::shared_ptr<const PXAppKitImage> NSImage() const;
    // Keeps `image` and removes the Core Image representation; the file path, if held, stays.
    void setNSImage(std::shared_ptr<const PXAppKitImage> image);
    // The Core Image representation, by the same rules.
    std::shared_ptr<const PXCoreImage> CIImage() const;
    void setCIImage(std::shared_ptr<const PXCoreImage> image);
    // The file still to be decoded, if any.
    std::optional<std::string> fileUrl() const;

    // A value holding the representations this one holds (shared: they are immutable); the file
    // path is not copied, so a copy of a value never decoded is empty.
    std::shared_ptr<PXImage> copy() const;

    // Replace one representation by the conversion of the other (none when there is none). Meant
    // for the main thread.
    void generateNSImageOnMainThread() const;
    void generateCIImageOnMainThread() const;

    // The conversions. AppKit to Core Image: the bitmap's pixels over (0, 0, width, height),
    // mirrored top to bottom when the image is flipped. Core Image to AppKit: an 8-bit RGBA bitmap
    // of the extent's size truncated to whole pixels, transparent where the image has no pixels,
    // the image drawn with its top at the bitmap's top; none for an infinite extent.
    static std::shared_ptr<const PXCoreImage> CIImageFromNSImage(const std::shared_ptr<const PXAppKitImage>& image);
    static std::shared_ptr<const PXAppKitImage> NSImageFromCIImage(const std::shared_ptr<const PXCoreImage>& image);

private:
    mutable std::mutex mutex_; // guards the three fields below; never held while waiting for the main thread
    mutable std::optional<std::string> fileUrl_;
    mutable std::shared_ptr<const PXAppKitImage> nextStepImage_;
    mutable std::shared_ptr<const PXCoreImage> coreImageImage_;
};

} // namespace plexa

// The print picture of a photograph: drawing needs the UI layer, so this operation of the (core)
// StackObject is built with the views.
#include "app/classes/imaging/StackObject.h"
#include "app/classes/imaging/Toolbox.h"

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"

namespace tonkara {

using namespace platform;
using namespace platform::ui;

std::shared_ptr<Image> StackObject::image() const {
    const std::shared_ptr<ImageSlicerProjection> slicer = imageSlicer();
    if (!slicer) return nullptr;
    const auto scaled = Toolbox::imageByScalingProportionallyToSize(slicer->thumbnail(), {printWidth, printHeight});
    if (!scaled || scaled->pixelsWide() <= 0 || scaled->pixelsHigh() <= 0) return nullptr;
    const auto picture = Image::fromBitmap(*scaled);
    if (!picture || !picture->isValid()) return nullptr;

    const double W = scaled->pixelsWide(), H = scaled->pixelsHigh();
    // The white paper and the picture start at one corner; the picture's rectangle reaches past the
    // paper on the right, and the 5-point white frame covers the picture's edges.
    const Rect paper{{0.02062 * W, 0.05 * H}, {(0.96907 - 0.02062) * W, (0.97222 - 0.05) * H}};
    const Rect photo{{0.02062 * W, 0.05 * H}, {0.96907 * W, 0.94 * H}};
    return Image::drawn({W, H}, [&](GraphicsContext& gc) {
        gc.saveGraphicsState();
        gc.setShadow(Shadow{{5, -5}, 5, Color::black()});
        gc.setFillColor(Color::white());
        gc.fillRect(paper);
        gc.restoreGraphicsState();
        gc.drawImage(*picture, photo, {}, CompositingOperation::SourceOver, 1);
        gc.setStrokeColor(Color::white());
        gc.strokeRect(photo, 5);
    });
}

} // namespace tonkara

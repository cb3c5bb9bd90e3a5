/*
 * Draws a switch button as one of two pictures picked by its state, leaving clicks and state
 * changes to Button. Setting pictures by name or by object replaces both at once and asks for a
 * redraw, which shows the current one at its own size.
 */
#include "app/classes/brushes/ui/ImageCheckBox.h"

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"

#include <cmath>

namespace tonkara {

using namespace platform;
using namespace platform::ui;

ImageCheckBox::ImageCheckBox(const Rect& frame) : Button(frame) {
    setButtonType(ButtonType::Switch);
    setBordered(false);
    setControlSize(ControlSize::Small);
}

void ImageCheckBox::setImageNames(const std::string& offImage, const std::string& onImage) {
    setImages(Image::named(offImage), Image::named(onImage));
}

void ImageCheckBox::setImages(std::shared_ptr<Image> off, std::shared_ptr<Image> on) {
    offImage_ = std::move(off);
    onImage_ = std::move(on);
    setNeedsDisplay(true);
}

// A state other than 1 counts as off.
std::shared_ptr<Image> ImageCheckBox::currentImage() const { return state() == 1 ? onImage_ : offImage_; }

void ImageCheckBox::drawRect(const Rect&) {
    auto* ctx = GraphicsContext::current();
    const auto image = currentImage();
    if (!ctx || !image || !image->isValid()) return;
    const Rect b = bounds();
    const Size s = image->size();
    // Truncation avoids half positions: a picture 13 wide in bounds 20 wide starts at 3, not 3.5.
    ctx->drawImage(*image, makeRect(std::trunc((b.size.width - s.width) / 2), std::trunc((b.size.height - s.height) / 2),
                                    s.width, s.height),
                   {}, CompositingOperation::SourceOver, isEnabled() ? 1.0 : 0.5);
}

} // namespace tonkara

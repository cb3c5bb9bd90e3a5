#pragma once
// Fixtures of the manual-alignment UI tests: a projection opened on a real image folder of a known
// picture, and drawing into an offscreen picture in the main view's top-down coordinates.
#include "app/classes/imaging/ImageSlicerProjection.h"
#include "imaging/ImagingTestSupport.h"

#include "platform/ui/GraphicsContext.h"

#include <QImage>
#include <functional>
#include <memory>

namespace alignmentuitest {

// A check pattern of 20-pixel squares: red and blue change with the column, green with the row;
// never black.
inline std::array<std::uint8_t, 3> stripes(int x, int y) {
    const bool odd = (x / 20) % 2;
    return {std::uint8_t(odd ? 230 : 40), std::uint8_t((y / 20) % 2 ? 200 : 90), std::uint8_t(odd ? 60 : 150)};
}

// An image folder of `width` × `height` written into `tmp` and opened as a projection.
inline std::shared_ptr<tonkara::ImageSlicerProjection> openProjection(const tonkara::test::TempFolder& tmp, int width,
                                                                      int height) {
    const std::string folder = tmp.sub("01");
    tonkara::test::writeImageFolder(*tonkara::test::makePicture(width, height, stripes), folder);
    return tonkara::ImageSlicerProjection::imageSlicerAtPath(folder);
}

// Runs `draw` with a current context over a transparent `width` × `height` picture, y down.
inline QImage drawn(int width, int height, const std::function<void()>& draw) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        platform::ui::GraphicsContext ctx(image, true);
        platform::ui::GraphicsContext::Scope scope(ctx);
        draw();
    }
    return image;
}

} // namespace alignmentuitest

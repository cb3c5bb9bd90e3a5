#pragma once
// Test harness: a view and its subviews rendered into a QImage, with pixel look-up in the view's
// own coordinates, so that tests check chosen pixels rather than whole pictures.
#include "platform/graphics/Geometry.h"
#include "platform/ui/Color.h"
#include <QImage>
#include <memory>

namespace platform::ui {

class View;
class Window;

class RenderedView {
public:
    // Renders `view` now over a transparent (or `background`) canvas of its size.
    explicit RenderedView(View& view, const Color& background = Color::clear());

    const QImage& image() const { return image_; }
    // The pixel whose square [x, x+1) x [y, y+1) in the view's coordinates contains `p`.
    QColor pixel(Point p) const;
    Color colorAt(Point p) const { return Color::fromQColor(pixel(p)); }
    // Grey level (mean of R, G, B, 0..255) at `p`.
    double gray(Point p) const;
    double alpha(Point p) const { return pixel(p).alpha(); }

    // A shown window holding `view` as the content's only subview at its frame (for tracking,
    // cursors and anything needing a window). The window owns the view until it is removed.
    static std::unique_ptr<Window> host(View* view, Size windowSize = {});

private:
    QImage image_;
    View* view_;
};

} // namespace platform::ui

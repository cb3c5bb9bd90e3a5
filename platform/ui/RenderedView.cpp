/*
 * Draws a view and its children once into an image and answers pixel questions from that picture,
 * so later changes to the view do not show. The view must outlive this object, because each
 * look-up converts its point through the view.
 */
#include "platform/ui/RenderedView.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include <QCoreApplication>
#include <cmath>

namespace platform::ui {

RenderedView::RenderedView(View& view, const Color& background) : view_(&view) {
    QSize size = view.size();
    image_ = QImage(size.isEmpty() ? QSize(1, 1) : size, QImage::Format_ARGB32_Premultiplied);
    image_.fill(background.toQColor());
    view.render(&image_, QPoint(), QRegion(), QWidget::DrawChildren);
}

QColor RenderedView::pixel(Point p) const {
    // Converts the centre of the square, not its corner. If y runs upwards in a view 10 high, 0.5
    // maps to 9.5 and row 9, while 0 would map to 10, outside the image.
    QPointF q = view_->toWidget(Point{std::floor(p.x) + 0.5, std::floor(p.y) + 0.5});
    int x = int(std::floor(q.x())), y = int(std::floor(q.y()));
    if (x < 0 || y < 0 || x >= image_.width() || y >= image_.height()) return QColor(0, 0, 0, 0);
    return image_.pixelColor(x, y);
}

double RenderedView::gray(Point p) const {
    QColor c = pixel(p);
    return (c.red() + c.green() + c.blue()) / 3.0;
}

std::unique_ptr<Window> RenderedView::host(View* view, Size size) {
    Rect f = view->frame();
    if (size.width <= 0 || size.height <= 0) size = {f.origin.x + f.size.width, f.origin.y + f.size.height};
    auto w = std::make_unique<Window>(makeRect(0, 0, std::max(1.0, size.width), std::max(1.0, size.height)));
    w->contentView()->addSubview(view);
    w->show();
    QCoreApplication::processEvents();
    return w;
}

} // namespace platform::ui

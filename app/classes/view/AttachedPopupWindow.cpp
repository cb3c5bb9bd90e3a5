/*
 * Shapes, places and paints a pop-up bubble whose arrow points into its parent window. place()
 * sizes the widget from its content, cuts its mask and moves it so that the arrow meets the
 * anchor; it runs at construction, before each showing and when the parent moves or resizes while
 * the pop-up is visible. The same outline() serves the mask and the painting, so the two agree.
 * Parent events arrive through an event filter that lives as long as the pop-up.
 */
#include "app/classes/view/AttachedPopupWindow.h"

#include "platform/ui/View.h"
#include "platform/ui/Window.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include <cmath>

namespace tonkara {

using namespace platform;

AttachedPopupWindow::AttachedPopupWindow(ui::View* content, ui::Window* parent, Point anchor, const Style& style)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus),
      content_(content), parentWindow_(parent), anchor_(anchor), style_(style) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    if (content_) {
        content_->setParent(this);
        content_->setFrameOrigin({0, 0});
    }
    if (parent) parent->installEventFilter(this);
    place();
}

AttachedPopupWindow::~AttachedPopupWindow() {
    // The guarded pointer is null if the parent has already gone, and then there is no filter to
    // remove.
    if (parentWindow_) parentWindow_->removeEventFilter(this);
}

// Unparenting passes ownership to the caller. Clearing the pointer stops later place() calls from
// moving the view; the window keeps its size until the next one.
ui::View* AttachedPopupWindow::takeContentView() {
    ui::View* v = content_.data();
    if (v) v->setParent(nullptr);
    content_.clear();
    update();
    return v;
}

Point AttachedPopupWindow::arrowTip() const { return {anchor_.x, anchor_.y + style_.distance}; }

void AttachedPopupWindow::place() {
    const Size cs = content_ ? content_->frame().size : Size{};
    const double m = style_.viewMargin;
    // With the default style, content of 200 x 100 gives a width of 220, a bubble of 120 and a
    // height of 140 with the arrow.
    const int width = int(std::ceil(cs.width + 2 * m));
    const int bubble = int(std::ceil(cs.height + 2 * m));
    const int height = bubble + int(std::ceil(style_.arrowHeight));
    // The resize has to come before the mask, because outline() reads the widget's current size.
    resize(width, height);
    // Without a compositing window manager the transparent corners would show black.
    setMask(QRegion(outline().toFillPolygon().toPolygon()));
    // The content inside the margin: bottom-left coordinates of this widget put it at y = arrow + m.
    if (content_) content_->setFrameOrigin({m, style_.arrowHeight + m});

    if (!parentWindow_ || !parentWindow_->contentView()) return;
    // The tip in global coordinates; the arrow's tip lies at x = m + base/2 of the pop-up.
    ui::View* base = parentWindow_->contentView();
    const Point tip = arrowTip();
    // Base coordinates count up from the bottom and Qt counts down from the top, hence the
    // subtraction: in a view 600 high, a tip at y = 110 lies at 490.
    const QPoint global = base->mapToGlobal(
        QPoint(int(std::lround(tip.x)), int(std::lround(base->height() - tip.y))));
    // By default the tip is 10 + 10 = 20 from the left edge. Subtracting the full height puts the
    // lower edge, where the arrow ends, on the tip.
    move(global.x() - int(std::lround(m + style_.arrowBaseWidth / 2)), global.y() - height);
}

void AttachedPopupWindow::orderFront() {
    place();
    show();
    raise();
}

void AttachedPopupWindow::orderOut() { hide(); }

QPainterPath AttachedPopupWindow::outline() const {
    // The pen is centred on the path, so half its width is kept free on each side; otherwise the
    // widget's edge would cut the border.
    const double inset = style_.borderWidth / 2;
    const double w = width() - 2 * inset;
    const double bubble = height() - style_.arrowHeight - 2 * inset;
    const double r = style_.cornerRadius;
    const double tipX = style_.viewMargin + style_.arrowBaseWidth / 2;
    const double half = style_.arrowBaseWidth / 2;
    // The bubble with the arrow joined into its lower edge; the corner beside the arrow stays round.
    QPainterPath path;
    const double x0 = inset, y0 = inset, x1 = inset + w, y1 = inset + bubble;
    path.moveTo(x0 + r, y0);
    path.lineTo(x1 - r, y0);
    path.quadTo(x1, y0, x1, y0 + r);
    path.lineTo(x1, y1 - r);
    path.quadTo(x1, y1, x1 - r, y1);
    path.lineTo(tipX + half, y1);
    path.lineTo(tipX, height() - inset);
    // With the defaults the arrow's left foot is at 10 and the corner ends at 5.75, so the foot is
    // used. With a small margin the corner's end wins, and the arrow does not cut into the curve.
    path.lineTo(std::max(x0 + r, tipX - half), y1);
    path.lineTo(x0 + r, y1);
    path.quadTo(x0, y1, x0, y1 - r);
    path.lineTo(x0, y0 + r);
    path.quadTo(x0, y0, x0 + r, y0);
    path.closeSubpath();
    return path;
}

void AttachedPopupWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath path = outline();
    p.fillPath(path, style_.background.toQColor());
    p.setPen(QPen(style_.border.toQColor(), style_.borderWidth));
    p.drawPath(path);
}

bool AttachedPopupWindow::eventFilter(QObject* watched, QEvent* e) {
    if (watched == parentWindow_.data()) {
        switch (e->type()) {
        case QEvent::Close:
        case QEvent::Hide: hide(); break;
        case QEvent::Move:
        case QEvent::Resize:
            // A hidden pop-up need not follow, as orderFront places it again. After the parent
            // hides, it also stays hidden until orderFront.
            if (isVisible()) place();
            break;
        default: break;
        }
    }
    return QWidget::eventFilter(watched, e);
}

} // namespace tonkara

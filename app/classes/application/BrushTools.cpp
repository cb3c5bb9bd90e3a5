/*
 * Draws the pen's cursor picture, builds the brush menu's column of buttons and frames that column
 * in an arrowed panel. buildMenuView gives its view the final height before returning it, because
 * the BrushMenuPopover constructor measures the content once and sizes itself around it.
 * attachAbove and drawRect work from the same arrow constants, so the painted tip and the placed
 * tip share one x.
 */
#include "app/classes/application/BrushTools.h"

#include "app/classes/brushes/ui/BrushTextField.h"
#include "app/classes/view/HorizontalLine.h"

#include "platform/foundation/Localization.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"

#include <QImage>
#include <QPainter>
#include <QPen>

#include <cmath>

namespace tonkara {

using namespace platform;
using namespace platform::ui;

std::shared_ptr<Image> BrushTools::cursorPicture(double outer, double inner, double s) {
    // Rounded up so that a fractional size loses nothing: outer 100 at scale 1.25 gives 127.5, so
    // 128 pixels a side. A size or scale that leaves no pixels yields null.
    const int side = static_cast<int>(std::ceil((outer + 2) * s));
    if (side <= 0) return nullptr;
    QImage picture(side, side, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    const QColor light = Color::gray(0.8).toQColor(), dark = Color::gray(0.25).toQColor();
    auto circle = [&](double x, double y, double d, const QColor& colour, bool dashed) {
        QPen pen(colour, 0.5);
        if (dashed) pen.setDashPattern({5 / 0.5, 5 / 0.5});   // in line widths: 5 on, 5 off
        p.setPen(pen);
        p.drawEllipse(QRectF(x * s, y * s, d * s, d * s));
    };
    // With outer 100 and inner 0.5 the core is 50: the light dashed circle starts at 25 and is 50
    // across, the dark one starts at 26 and is 48 across, so both stay centred on 50.
    const double c = std::floor(inner * outer);
    circle(1, 1, outer - 2, light, false);
    circle(2, 2, outer - 4, dark, false);
    circle((outer - c) / 2, (outer - c) / 2, c, light, true);
    circle((outer - c) / 2 + 1, (outer - c) / 2 + 1, c - 2, dark, true);
    auto cross = [&](double arm, const QColor& colour, double width) {
        p.setPen(QPen(colour, width));
        const double cx = outer / 2 * s, cy = outer / 2 * s;
        p.drawLine(QPointF(cx - arm, cy), QPointF(cx + arm, cy));
        p.drawLine(QPointF(cx, cy - arm), QPointF(cx, cy + arm));
    };
    // The wider white cross goes first, so that it remains as a rim round the black one. The arms
    // are not scaled.
    cross(5, Qt::white, 3);
    cross(4, Qt::black, 1);
    // The painter must let go of the picture before it is moved into the Image.
    p.end();
    return std::make_shared<Image>(std::move(picture));
}

View* BrushTools::buildMenuView(const std::vector<std::string>& kinds,
                                const std::function<void(const std::string&)>& clicked) {
    auto* view = new View(makeRect(0, 0, 210, 10));
    double y = 5;
    for (const std::string& kind : kinds) {
        const Rect frame = makeRect(8, y, 202, 17);
        if (kind == "-") {
            view->addSubview(new HorizontalLine(frame));
        } else {
            auto* button = new Button(frame, localizedStringForKey(kind));
            button->setControlSize(ControlSize::Small);
            button->setFont(Font::systemFont(Font::smallSystemFontSize()));
            button->setTarget(view);
            // Captured by value, since the caller's arguments may be gone when the button is
            // pressed.
            button->setAction([clicked, kind](Control*) { clicked(kind); });
            view->addSubview(button);
        }
        y += 25;
    }
    // Three kinds sit at 5, 30 and 55 and leave y at 80, so the view becomes 88 high.
    view->setFrameSize({210, y + 8});
    auto* label = new BrushTextField(makeRect(0, y - 1, 210, 11));
    label->setStringValue(localizedStringForKey("Brush"));
    label->setFont(Font::systemFont(Font::systemFontSizeForControlSize(ControlSize::Mini)));
    label->setControlSize(ControlSize::Mini);
    label->setTextColor(Color::white());
    view->addSubview(label);
    return view;
}

// A 210 x 88 menu makes this view 230 x 128 and lands at (10, 30), above the arrow's strip.
BrushMenuPopover::BrushMenuPopover(View* content) : View(makeRect(0, 0, 10, 10)), content_(content) {
    const Size c = content->frame().size;
    setFrameSize({c.width + 2 * margin, c.height + 2 * margin + arrowHeight});
    content->setFrameOrigin({margin, margin + arrowHeight});
    addSubview(content);
}

void BrushMenuPopover::attachAbove(Point anchor, double distance) {
    // The tip lies 20 points from the left edge: an anchor of (100, 50) with distance 5 puts the
    // frame at (80, 55).
    setFrameOrigin({anchor.x - arrowInset - arrowWidth / 2, anchor.y + distance});
}

void BrushMenuPopover::drawRect(const Rect&) {
    auto* ctx = GraphicsContext::current();
    if (!ctx) return;
    const Rect b = bounds();
    const double w = b.size.width, h = b.size.height, a = arrowHeight, r = cornerRadius;
    // A stroke is centred on its path, so half its width is kept inside the bounds.
    const double i = borderWidth / 2;
    // One outline: the panel above the arrow, the arrow's tip at the bottom; the corner beside the
    // arrow stays rounded.
    BezierPath path;
    path.moveTo({arrowInset + arrowWidth / 2, i});
    path.lineTo({arrowInset + arrowWidth, a});
    path.lineTo({w - r - i, a});
    path.curveTo({w - i, a + r}, {w - i, a}, {w - i, a});
    path.lineTo({w - i, h - r - i});
    path.curveTo({w - r - i, h - i}, {w - i, h - i}, {w - i, h - i});
    path.lineTo({r + i, h - i});
    path.curveTo({i, h - r - i}, {i, h - i}, {i, h - i});
    path.lineTo({i, a + r});
    path.curveTo({r + i, a}, {i, a}, {i, a});
    // This edge runs rightwards from r + i (5.75) to the arrow's base, so arrowInset must not fall
    // below that sum or the outline doubles back.
    path.lineTo({arrowInset, a});
    path.closePath();
    ctx->setFillColor(Color::gray(0.0784).withAlpha(0.9));
    ctx->fillPath(path);
    ctx->setStrokeColor(Color::white().withAlpha(0.1));
    path.setLineWidth(borderWidth);
    ctx->strokePath(path);
}

} // namespace tonkara

/*
 * Draws the button and turns clicks into state changes and actions. A click by mouse and one by
 * performClick() end the same way: toggleForClick() picks the new state from the type, then
 * sendAction() runs, so the action already sees that state. A changed state asks for a redraw,
 * which shows it as a mark or a darker body.
 */
#include "platform/ui/Button.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include <cmath>

namespace platform::ui {

Button::Button(const Rect& frame, const std::string& title) : Control(frame), title_(title) {}

void Button::setState(int s) {
    // Any integer is reduced to its sign, so 5 is stored as 1 and -3 as -1.
    s = s > 0 ? 1 : s < 0 ? -1 : 0;
    if (state_ == s) return;
    state_ = s;
    setNeedsDisplay(true);
}

void Button::toggleForClick() {
    switch (type_) {
    case ButtonType::PushOnPushOff:
    case ButtonType::Toggle:
    // Mixed (-1) goes to 1 as well; only 1 is switched off.
    case ButtonType::Switch: setState(state_ == 1 ? 0 : 1); break;
    case ButtonType::Radio: setState(1); break;
    default: break;
    }
}

void Button::performClick() {
    if (!isEnabled()) return;
    toggleForClick();
    sendAction();
}

void Button::mouseUp(const Event& e) {
    // A release counts only if this button was tracking; outside the bounds it just ends the
    // highlight.
    if (!tracking()) return;
    setTracking(false);
    const bool inside = pointInRect(e.locationInView(*this), bounds());
    setHighlighted(false);
    if (!inside) return;
    toggleForClick();
    sendAction();
}

void Button::drawRect(const Rect&) {
    auto* ctx = GraphicsContext::current();
    if (!ctx) return;
    const Rect b = bounds();
    const double alpha = isEnabled() ? 1.0 : 0.5;
    TextAttributes attrs;
    attrs.font = font();
    attrs.color = Color::black().withAlpha(alpha);
    if (type_ == ButtonType::Switch || type_ == ButtonType::Radio) {
        const double box = std::min(14.0, b.size.height);
        // At a height of 20 the box slot is 14, so the square is 12 wide at (1, 3) and the title
        // starts at 18. Below a height of 14 the slot shrinks with the button.
        Rect r = makeRect(1, (b.size.height - box) / 2, box - 2, box - 2);
        BezierPath p = type_ == ButtonType::Radio ? BezierPath::oval(r) : BezierPath::roundedRect(r, 3, 3);
        ctx->setFillColor(Color::white().withAlpha(alpha));
        ctx->fillPath(p);
        ctx->setStrokeColor(Color::gray(0.4, alpha));
        ctx->strokePath(p);
        if (state_ != 0) {
            BezierPath mark;
            if (state_ < 0) { mark.moveTo({r.origin.x + 3, midY(r)}); mark.lineTo({maxX(r) - 3, midY(r)}); }
            else { mark.moveTo({r.origin.x + 3, midY(r)}); mark.lineTo({midX(r) - 1, maxY(r) - 3}); mark.lineTo({maxX(r) - 2, r.origin.y + 2}); }
            mark.setLineWidth(2);
            ctx->setStrokeColor(Color::black().withAlpha(alpha));
            ctx->strokePath(mark);
        }
        attrs.lineBreak = LineBreakMode::TruncateTail;
        Size ts = attrs.sizeOf(title_);
        ctx->drawString(title_, makeRect(box + 4, (b.size.height - ts.height) / 2, b.size.width - box - 4, ts.height), attrs);
        return;
    }
    if (bordered_) {
        // A stroke runs half on each side of its path, so the half-unit inset keeps the 1-unit
        // outline inside the bounds.
        BezierPath body = BezierPath::roundedRect(insetRect(b, 0.5, 0.5), 4, 4);
        ctx->setFillColor((isHighlighted() || state_ == 1) ? Color::gray(0.8, alpha) : Color::gray(0.95, alpha));
        ctx->fillPath(body);
        ctx->setStrokeColor(Color::gray(0.5, alpha));
        ctx->strokePath(body);
    }
    if (image_ && image_->isValid()) {
        Size s = image_->size();
        // The origin is cut to whole units: an image 16 wide in a button 21 wide starts at 2, not
        // 2.5.
        ctx->drawImage(*image_, makeRect(std::trunc((b.size.width - s.width) / 2), std::trunc((b.size.height - s.height) / 2),
                                         s.width, s.height),
                       {}, CompositingOperation::SourceOver, alpha);
    } else if (!title_.empty()) {
        attrs.alignment = TextAlignment::Center;
        attrs.lineBreak = LineBreakMode::TruncateTail;
        Size ts = attrs.sizeOf(title_);
        ctx->drawString(title_, makeRect(2, (b.size.height - ts.height) / 2, b.size.width - 4, ts.height), attrs);
    }
}

} // namespace platform::ui

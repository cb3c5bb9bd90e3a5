/*
 * Draws a note with a text and a close button, in two separate ways that share only the stored
 * text. On screen, drawRect paints a paper picture, a coloured panel and the text in a small
 * system font. For use elsewhere, image() renders a curved paper shape with the text in a
 * handwriting font and a magnet on it. Closing asks the delegate if there is one.
 */
#include "app/classes/view/StickyView.h"
#include "platform/foundation/Log.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/Gradient.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include <QFontDatabase>
#include <cmath>
#include <mutex>

namespace tonkara {

using namespace platform;
using namespace platform::ui;

namespace {
std::shared_ptr<Image>& magnetSlot() {
    // One picture shared by all notes; it stays null until loadMagnetOnce has found the file.
    static std::shared_ptr<Image> magnet;
    return magnet;
}

// Loaded once, by the first note; a missing picture costs one log line and only affects image().
void loadMagnetOnce() {
    static std::once_flag once;
    // Returning early still counts as done, so a failed load is not tried again and is logged
    // once.
    std::call_once(once, [] {
        auto img = Image::named("Magnet.png");
        if (!img || !img->isValid()) {
            platform::log("Sticky error: enable to find magnet image (magnet.png) in resources directory.");
            return;
        }
        magnetSlot() = img;
    });
}

// The close picture, scaled down proportionally when it is larger than the button.
std::shared_ptr<Image> closePicture(Size button) {
    auto img = Image::named("Delete.png");
    if (!img || !img->isValid()) return nullptr;
    const Size s = img->size();
    // The 1.0 keeps small pictures from being enlarged. A 40 by 20 picture for a 20 by 20 button
    // gives k = 0.5 and is drawn at 20 by 10.
    const double k = std::min({1.0, button.width / s.width, button.height / s.height});
    if (k >= 1) return img;
    const Size d{std::floor(s.width * k), std::floor(s.height * k)};
    return Image::drawn(d, [&](GraphicsContext& ctx) {
        ctx.setImageInterpolation(ImageInterpolation::High);
        ctx.drawImage(*img, makeRect(0, 0, d.width, d.height));
    });
}

bool hasFamily(const char* family) {
    return QFontDatabase::families().contains(QString::fromLatin1(family), Qt::CaseInsensitive);
}
} // namespace

StickyView::StickyView(const Rect& frame) : View(frame) {
    loadMagnetOnce();
    // Placed from the height given at construction: a note 200 high puts the button at y 144.
    closeButton_ = new Button(makeRect(12, frame.size.height - 56, 20, 20));
    closeButton_->setButtonType(ButtonType::MomentaryPushIn);
    closeButton_->setBordered(false);
    closeButton_->setImage(closePicture({20, 20}));
    closeButton_->setTargetAction(this, &StickyView::close);
    addSubview(closeButton_);
    attrText_.attributes = handwritingAttributes();
}

std::shared_ptr<Image> StickyView::magnetImage() {
    // Lets the picture be asked for before any note has been made.
    loadMagnetOnce();
    return magnetSlot();
}

TextAttributes StickyView::handwritingAttributes() {
    TextAttributes a;
    // The first installed family wins, each with its own size; the system font is the fallback, so
    // a font is set in every case.
    if (hasFamily("Mistral")) a.font = Font::named("Mistral", 18);
    else if (hasFamily("Lucida Handwriting")) a.font = Font::named("Lucida Handwriting", 12);
    else a.font = Font::systemFont(12);
    a.alignment = TextAlignment::Justified;
    a.color = Color::black();
    return a;
}

void StickyView::setText(const std::string& text) {
    attrText_.string = text;
    attrText_.attributes = handwritingAttributes();
    setNeedsDisplay(true);
    display();
}

void StickyView::close(Control*) {
    // With a delegate the note is at most hidden and stays in its superview, so it can be shown
    // again; a refusal leaves it as it is. Without one it is taken out of its superview.
    if (delegate_) {
        if (delegate_->stickyViewWillClose(this)) setHidden(true);
        return;
    }
    removeFromSuperview();
}

void StickyView::drawRect(const Rect&) { drawPostWithFrame(bounds()); }

void StickyView::drawPostWithFrame(const Rect& r) {
    auto* ctx = GraphicsContext::current();
    if (!ctx) return;
    ctx->saveGraphicsState();
    ctx->clipToRect(r);
    if (auto paper = Image::named("PostItBack.png"); paper && paper->isValid())
        ctx->drawImage(*paper, r, {}, CompositingOperation::SourceOver, 1);
    ctx->restoreGraphicsState();

    // The saved state keeps the shadow to the panel. In a 300 by 200 note the panel is 263 by 150,
    // starting at (12, 16).
    ctx->saveGraphicsState();
    ctx->setShadow(Shadow{{1.1, -3.1}, 3, Color::black().withAlpha(0.5)});
    ctx->setFillColor(Color::rgb(0.068, 0.609, 0.92));
    ctx->fillRect(makeRect(r.origin.x + 12, r.origin.y + 16, r.size.width - 37, r.size.height - 50));
    ctx->restoreGraphicsState();

    const Rect textRect = makeRect(r.origin.x + 26, r.origin.y + 27, r.size.width - 60, r.size.height - 80);
    // The margins take 60 points of width and 80 of height, so a note no larger than that in
    // either direction shows no text.
    if (!attrText_.string.empty() && !isEmpty(textRect)) {
        TextAttributes plain;
        plain.font = Font::systemFont(Font::smallSystemFontSize());
        plain.color = Color::black();
        plain.alignment = TextAlignment::Left;
        ctx->saveGraphicsState();
        ctx->setShadow(std::nullopt);
        ctx->drawString(attrText_.string, textRect, plain);
        ctx->restoreGraphicsState();
    }

    if (auto clip = Image::named("CuttedTrombone.png"); clip && clip->isValid()) {
        ctx->saveGraphicsState();
        ctx->clipToRect(makeRect(r.origin.x + 26, r.origin.y + r.size.height - 50, 46, 68));
        // Rounds both coordinates to whole points; the picture is cut to the 46 by 68 clip.
        ctx->drawImageAtPoint(*clip, {std::floor(r.origin.x + 26 + 0.5), std::ceil(r.origin.y + r.size.height - 50 - 0.5)});
        ctx->restoreGraphicsState();
    }
}

std::shared_ptr<Image> StickyView::image() const {
    const double w = frame().size.width, h = frame().size.height;
    const Size canvas{std::max(0.0, w - 8), std::max(0.0, h - 8)};
    // The canvas is 8 points smaller than the note each way; a note of 8 points or less gets an
    // empty image instead of a drawing.
    if (canvas.width <= 0 || canvas.height <= 0) return std::make_shared<Image>();
    auto magnet = magnetSlot();
    return Image::drawn(canvas, [&](GraphicsContext& ctx) {
        // A paper shape 4 points inside the note, its top and bottom edges slightly curved.
        BezierPath paper;
        const double x0 = 4, x1 = w - 4, y0 = 4, y1 = h - 4;
        paper.moveTo({x0, y0 + 3});
        paper.curveTo({x1, y0 + 3}, {x0 + (x1 - x0) / 3, y0 - 1}, {x0 + 2 * (x1 - x0) / 3, y0 + 5});
        paper.lineTo({x1, y1 - 2});
        paper.curveTo({x0, y1}, {x0 + 2 * (x1 - x0) / 3, y1 + 1}, {x0 + (x1 - x0) / 3, y1 - 3});
        paper.closePath();
        ctx.saveGraphicsState();
        ctx.setShadow(Shadow{{2, -2}, 4, Color::black().withAlpha(0.3)});
        ctx.beginTransparencyLayer();
        ctx.drawLinearGradient(Gradient(Color::rgb(1, 0.844, 0.151), Color::rgb(0.993, 0.989, 0.697)), paper, 225);
        ctx.endTransparencyLayer();
        ctx.restoreGraphicsState();

        // Uses the stored handwriting attributes, unlike the plain font of the on-screen drawing.
        ctx.drawString(attrText_.string, makeRect(8, 12, w - 16, h - 44), attrText_.attributes);

        if (magnet && magnet->isValid()) {
            const Size m{magnet->size().width * 0.9, magnet->size().height * 0.9};
            ctx.saveGraphicsState();
            ctx.setShadow(Shadow{{1, -1}, 2, Color::black().withAlpha(0.6)});
            // Centres the magnet at nine tenths of its size: on a canvas 192 wide, a picture 40
            // wide becomes 36 and starts at x 78.
            ctx.drawImage(*magnet, makeRect(std::floor((canvas.width - m.width) / 2), canvas.height - 4 - m.height,
                                            m.width, m.height));
            ctx.restoreGraphicsState();
        }
    });
}

} // namespace tonkara

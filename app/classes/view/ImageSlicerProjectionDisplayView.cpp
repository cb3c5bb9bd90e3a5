/*
 * Shows an image slicer projection either scaled to fit inside a margin or pixel for pixel with
 * scroll bars, and passes pointer input to the anchor-point overlay or to a tool delegate. Each
 * drawing asks isFullSizeDisplay for the mode, fetches a rendering under the projection's lock,
 * merges it with a cached background into a composite bitmap, and draws the composite and then the
 * overlays. contentOrigin_ is the scroll position that drawing, knobs, navigator and coordinate
 * mapping share. The projection is held here by shared pointer and lent to the navigator, lenses
 * and overlay as a raw pointer, so a replacement has to reach them too.
 */
#include "app/classes/view/ImageSlicerProjectionDisplayView.h"
#include "app/classes/view/ImageSlicerProjectionDisplayViewPointingDeviceDelegate.h"

#include "app/classes/alignment/ui/AlignmentDelegateProtocol.h"
#include "app/classes/alignment/ui/AlignmentMagnifierView.h"
#include "app/classes/alignment/ui/ImageSlicerProjectionAnchorPointDisplay.h"
#include "app/classes/imaging/ImageSlicerProjection.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/ColorPanel.h"
#include "platform/ui/DelayedPerform.h"
#include "platform/ui/Gradient.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>

namespace tonkara {

using namespace platform;
using namespace platform::ui;

namespace {

constexpr double kBackgroundGrey = 30.0 / 255.0;   // in place of a missing texture
// Used when the background texture is switched off.
constexpr double kPlainBackgroundGrey = 0.1;

// Halves go away from zero: 99.5 becomes 100 and -2.5 becomes -3.
int roundToInt(double v) { return static_cast<int>(std::round(v)); }

// A null bitmap counts as a different size, which makes compose allocate one on first use.
bool sameSize(const BitmapImageRep* rep, Size size) {
    return rep && rep->pixelsWide() == static_cast<int>(size.width) && rep->pixelsHigh() == static_cast<int>(size.height);
}

} // namespace

// The navigator is created here but joins the view tree only when setSelectedDisplay leaves mode
// 0. Until then the unique_ptr alone keeps it.
ImageSlicerProjectionDisplayView::ImageSlicerProjectionDisplayView(const Rect& frame)
    : View(frame), zoomView_(std::make_unique<ZoomView>(makeRect(0, 0, 256, 256))) {
    setAutoresizesSubviews(true);
    zoomView_->setDelegate(this);
    zoomView_->setAnchorPoint(ZoomView::BottomRight);
}

ImageSlicerProjectionDisplayView::~ImageSlicerProjectionDisplayView() {
    // The delayed tracking-area rebuild captures this view, so a pending one has to be cancelled
    // before the view goes away.
    cancelPreviousPerformRequests(this);
    // Lenses and navigator hold raw pointers to this view and to the projection. They are members
    // and outlive this body, so the pointers are cleared before member destruction begins.
    for (auto& lens : alignmentViews_) {
        lens->setAlignmentMagnifierViewDelegate(nullptr);
        lens->setImageSlicer(nullptr);
    }
    zoomView_->setDelegate(nullptr);
    zoomView_->setImageSlicerProjection(nullptr);
}

// ---- the picture

void ImageSlicerProjectionDisplayView::setImageSlicerProjection(std::shared_ptr<ImageSlicerProjection> projection) {
    // Setting the same projection again does nothing: no redraw and no call to the delegate.
    if (projection == imageSlicerProjection_) return;
    imageSlicerProjection_ = std::move(projection);
    // Navigator, lenses and overlay get a raw pointer; the shared reference stays in this view.
    // Any new holder of the pointer has to be updated here and cleared in the destructor.
    zoomView_->setImageSlicerProjection(imageSlicerProjection_.get());
    for (auto& lens : alignmentViews_) lens->setImageSlicer(imageSlicerProjection_.get());
    // The panel's pads edit through the overlay before the next drawing too.
    if (anchorPointDisplay_) anchorPointDisplay_->setImageSlicerProjection(imageSlicerProjection_.get());
    setNeedsDisplay(true);
    // Told last, when the navigator, the lenses and the overlay already point at the new
    // projection.
    if (delegate_) delegate_->imageSlicerDidChanged(imageSlicerProjection_);
}

void ImageSlicerProjectionDisplayView::forceImageRefresh() {
    if (imageSlicerProjection_) imageSlicerProjection_->forceRefresh();
}

void ImageSlicerProjectionDisplayView::setDrawBackgroundTexture(bool on) {
    if (on == drawBackgroundTexture_) return;
    drawBackgroundTexture_ = on;
    // backgroundRep() compares nothing but the bounds, so without this reset a changed texture
    // setting would keep showing the old background.
    cacheFrame_ = {};
    backgroundRep_.reset();
    setNeedsDisplay(true);
}

void ImageSlicerProjectionDisplayView::setEnableWhiteBorder(bool on) {
    if (on == enableWhiteBorder_) return;
    enableWhiteBorder_ = on;
    // The border lives in the projection's cached rendering: it must render again.
    if (imageSlicerProjection_) imageSlicerProjection_->markImageRepAsUpdated();
    setNeedsDisplay(true);
}

void ImageSlicerProjectionDisplayView::setEnableBounding(bool on) {
    if (on == enableBounding_) return;
    enableBounding_ = on;
    if (imageSlicerProjection_) imageSlicerProjection_->markImageRepAsUpdated();
    setNeedsDisplay(true);
}

// ---- geometry

bool ImageSlicerProjectionDisplayView::isFullSizeDisplay() const {
    // Mode 1 alone is not enough: the picture must exceed the bounds in both directions. A 3000 x
    // 500 picture in an 800 x 600 view is still drawn fitted, because 500 is not above 600.
    if (selectedDisplay_ != 1 || !imageSlicerProjection_) return false;
    const Size image = imageSlicerProjection_->imageSize();
    const Rect b = bounds();
    return image.width > b.size.width && image.height > b.size.height;
}

// The space left for a fitted picture. It turns negative in a view smaller than two margins, which
// drawAdjustedSizeRect checks before it asks for a rendering.
Size ImageSlicerProjectionDisplayView::renderSize() const {
    const Size s = bounds().size;
    return {s.width - 2 * fitMargin, s.height - 2 * fitMargin};
}

Rect ImageSlicerProjectionDisplayView::adjustedImageRect() const {
    if (!imageSlicerProjection_) return {};
    // Scrolled to (300, 200), the picture's corner lies at (-300, -200) in the view, so view point
    // (0, 0) falls on picture point (300, 200).
    if (isFullSizeDisplay()) return {{-contentOrigin_.x, -contentOrigin_.y}, imageSlicerProjection_->imageSize()};
    const Size S = renderSize();
    const Size fitted = imageSlicerProjection_->fullImageRepSizeForSize(S);
    const double w = std::trunc(fitted.width), h = std::trunc(fitted.height);
    // The same centring as in drawAdjustedSizeRect. The two must stay in step, or points mapped
    // through this rectangle no longer match the picture on screen.
    return makeRect(roundToInt((S.width - w) / 2 + fitMargin), roundToInt((S.height - h) / 2 + fitMargin), w, h);
}

// In full size the result is in picture coordinates: the scroll position and the view's size less
// the scroller bands. In fitted mode it is simply the bounds.
Rect ImageSlicerProjectionDisplayView::documentVisibleRect() const {
    const Rect b = bounds();
    if (!isFullSizeDisplay()) return b;
    return {contentOrigin_, {b.size.width - scrollerBandWidth, b.size.height - scrollerBandWidth}};
}

Rect ImageSlicerProjectionDisplayView::horizontalKnobRect() const {
    const Rect B = bounds(), R = documentVisibleRect();
    const Size I = imageSlicerProjection_ ? imageSlicerProjection_->imageSize() : Size{};
    const double s = scrollerBandWidth;
    // With no picture width the knob fills its band, and the divisions below are not reached.
    if (I.width <= 0) return makeRect(B.origin.x, B.origin.y + B.size.height - s, B.size.width - s, s);
    // The scroll position as a share of the picture, scaled to the view: scrolled to 500 of 2000
    // in a view 400 wide, the knob starts at 100.
    const float position = static_cast<float>(R.origin.x) / static_cast<float>(I.width);
    const float ratio = static_cast<float>(R.size.width) / static_cast<float>(I.width);
    return makeRect(B.size.width * position, B.origin.y + B.size.height - s, ratio * B.size.width - s, s);
}

Rect ImageSlicerProjectionDisplayView::verticalKnobRect() const {
    const Rect B = bounds(), R = documentVisibleRect();
    const Size I = imageSlicerProjection_ ? imageSlicerProjection_->imageSize() : Size{};
    const double s = scrollerBandWidth;
    // As for the horizontal knob, an empty picture gives a knob that fills the band instead of a
    // division by zero.
    if (I.height <= 0) return makeRect(B.size.width - s, B.origin.y, s, B.size.height);
    const float position = static_cast<float>(R.origin.y) / static_cast<float>(I.height);
    const float ratio = static_cast<float>(R.size.height) / static_cast<float>(I.height);
    return makeRect(B.size.width - s, (B.size.height - s) * position, s, ratio * B.size.height);
}

// ---- toolkit overrides

void ImageSlicerProjectionDisplayView::setNeedsDisplay(bool flag) {
    View::setNeedsDisplay(flag);
    if (flag && delegate_) delegate_->imageSlicerProjectionNeedsDisplay();
}

void ImageSlicerProjectionDisplayView::setFrameSize(Size size) {
    const Size old = bounds().size;
    View::setFrameSize(size);
    // Compared after the base class has applied the size, so a call that changes nothing keeps the
    // cached background.
    if (bounds().size != old) {
        cacheFrame_ = {};
        backgroundRep_.reset();
    }
    updateMagnifierViewsLocation();
}

void ImageSlicerProjectionDisplayView::drawRect(const Rect&) {
    if (!GraphicsContext::current()) return;
    // Read once, so that the picture, the scrollers and the navigator's visibility in this pass
    // follow the same mode. The test at the end acts only if the navigator is hidden in full size
    // or visible in fitted mode.
    const bool fullSize = isFullSizeDisplay();
    if (fullSize) {
        drawFullsizeRect();
        drawScrollers();
    } else {
        drawAdjustedSizeRect();
    }
    drawBrushOutline();
    // The navigator only makes sense over the one-to-one picture.
    if (zoomView_->superview() == this && zoomView_->isHidden() == fullSize) zoomView_->setHidden(!fullSize);
}

// ---- the mode switch and scrolling

Size ImageSlicerProjectionDisplayView::imageSize() const {
    return imageSlicerProjection_ ? imageSlicerProjection_->imageSize() : Size{};
}

// The part of the view that takes tool input, in view coordinates: the visible rectangle's size
// moved to the origin. In full size it leaves out the scroller bands, so a press there can reach a
// knob.
Rect ImageSlicerProjectionDisplayView::inputArea() const {
    const Rect R = documentVisibleRect();
    return makeRect(0, 0, R.size.width, R.size.height);
}

void ImageSlicerProjectionDisplayView::setSelectedDisplay(std::uint64_t mode) {
    if (mode == selectedDisplay_) return;
    if (mode != 0) {
        // Given again here because the navigator may have been out of the view tree since the mode
        // was last on.
        zoomView_->setImageSlicerProjection(imageSlicerProjection_.get());
        addSubview(zoomView_.get());
        zoomView_->adjustFrameToAnchorPointAnimate(false);
        // Still in the old mode here: the first centring uses the whole bounds as visible size.
        if (firstFullSizeDisplay_) {
            // The centring happens once in the view's life; later switches return to the scroll
            // position left in contentOrigin_.
            firstFullSizeDisplay_ = false;
            centerDocumentVisibleRect();
        }
    } else if (zoomView_->superview() == this) {
        zoomView_->removeFromSuperview();
    }
    // Stored before the calls below, since the lens positions and the input area that the tracking
    // area is built on both depend on the mode.
    selectedDisplay_ = mode;
    setNeedsDisplay(true);
    updateMagnifierViewsLocation();
    updateTrackingAreas();
}

void ImageSlicerProjectionDisplayView::centerDocumentVisibleRect() {
    const Size I = imageSize();
    const Rect R = documentVisibleRect();
    // A picture 2000 wide with 800 visible starts at (2000 - 800) / 2 = 600, leaving 600 hidden on
    // either side.
    contentOrigin_ = {(I.width - R.size.width) / 2, (I.height - R.size.height) / 2};
    setNeedsDisplay(true);
}

// Takes just the origin of the rectangle, as it is and without limiting it to the picture, and
// returns true even when nothing moved. It does not ask for a redraw; zoomViewScrolled does that
// itself.
bool ImageSlicerProjectionDisplayView::scrollRectToVisible(const Rect& r) {
    const Size I = imageSize();
    if (isFullSizeDisplay() && I.width > 0 && I.height > 0) contentOrigin_ = r.origin;
    updateMagnifierViewsLocation();
    return true;
}

// Stores the origin unchecked; knobDrag and scrollWheel limit it to the picture before they call.
void ImageSlicerProjectionDisplayView::moveContentOrigin(Point origin) {
    contentOrigin_ = origin;
    setNeedsDisplay(true);
    updateMagnifierViewsLocation();
}

void ImageSlicerProjectionDisplayView::zoomViewScrolled(const Rect& visible) {
    scrollRectToVisible(visible);
    setNeedsDisplay(true);
}

void ImageSlicerProjectionDisplayView::zoomViewDidFinishScroll() {
    if (zoomViewDelegate_) zoomViewDelegate_->zoomViewDidFinishScroll();
}

void ImageSlicerProjectionDisplayView::zoomViewDidMove() {
    if (zoomViewDelegate_) zoomViewDelegate_->zoomViewDidMove();
}

// Works from the pointer and scroll positions saved at the press rather than from the previous
// step, so rounding does not add up over a long drag. scrollMode_ 2 moves the picture vertically,
// 1 horizontally.
void ImageSlicerProjectionDisplayView::knobDrag(Point current) {
    const Size I = imageSize();
    const Rect R = documentVisibleRect();
    Point origin = contentOrigin_;
    // The upper bound is applied last: with a picture smaller than the visible area it wins.
    if (scrollMode_ == 2) {
        // Picture points per point of knob travel: with 3000 high and 600 visible the ratio is 5,
        // so 10 points of drag scroll by 50.
        const float ratio = static_cast<float>(I.height) / static_cast<float>(R.size.height);
        double y = mouseDownContentOrigin_.y - std::round(mouseDown_.y - current.y) * ratio;
        y = std::min(std::max(y, 0.0), I.height - R.size.height);
        origin.y = y;
    } else if (scrollMode_ == 1) {
        const float ratio = static_cast<float>(I.width) / static_cast<float>(R.size.width);
        double x = mouseDownContentOrigin_.x - ratio * std::round(mouseDown_.x - current.x);
        x = std::min(std::max(x, 0.0), I.width - R.size.width);
        origin.x = x;
    }
    // A knob held against its end yields the same origin, and then no redraw is requested.
    if (origin != contentOrigin_) moveContentOrigin(origin);
}

void ImageSlicerProjectionDisplayView::scrollWheel(const Event& e) {
    const Size I = imageSize();
    if (!isFullSizeDisplay() || I.width <= 0 || I.height <= 0) return;
    const Rect R = documentVisibleRect();
    // One wheel unit scrolls ten points against the sign of the delta: a deltaX of 1.5 moves the
    // origin by -15. Both axes are then held between 0 and the picture's size less the visible
    // size.
    double x = contentOrigin_.x + static_cast<float>(e.deltaX() * -10.0);
    double y = contentOrigin_.y + static_cast<float>(e.deltaY() * -10.0);
    x = std::min(std::max(x, 0.0), I.width - R.size.width);
    y = std::min(std::max(y, 0.0), I.height - R.size.height);
    moveContentOrigin({x, y});
}

// ---- pointer input

namespace {

// Halves go away from zero, as in roundToInt. route applies it to the view point before any scroll
// offset is added.
Point rounded(Point p) { return {std::round(p.x), std::round(p.y)}; }

// A mouse presses with full pressure (the layer reports 0 on its release); a pen or eraser with
// its own.
float pressureOf(const Event& e) {
    const unsigned kind = e.pointingDeviceType();
    return kind == PointingDevicePen || kind == PointingDeviceEraser ? e.pressure() : 1.0f;
}

} // namespace

// Picture coordinates in full size, where one point is one pixel. In fitted mode the view point
// goes out unchanged, and imageLocationForPoint is what converts it to a place in the picture.
Point ImageSlicerProjectionDisplayView::delegateLocation(Point p) const {
    if (!isFullSizeDisplay()) return p;
    return {p.x + contentOrigin_.x, p.y + contentOrigin_.y};
}

void ImageSlicerProjectionDisplayView::route(Phase phase, Point location, float pressure) {
    const Point p = rounded(location);
    // While the overlay exists it takes the input alone, and the pointing device delegate hears
    // nothing.
    if (anchorPointDisplay_) {
        // The overlay works in view coordinates and never takes a right press.
        if (phase == Phase::Down) {
            anchorPointDisplay_->mouseDownAtLocation(p);
            if (alignmentDelegate_) alignmentDelegate_->imageSlicerWillChangeAlignment(imageSlicerProjection_);
        } else if (phase == Phase::Dragged) {
            anchorPointDisplay_->mouseDraggedAtLocation(p);
        } else if (phase == Phase::Up) {
            anchorPointDisplay_->mouseUpAtLocation(p);
            if (alignmentDelegate_) alignmentDelegate_->imageSlicerDidChangedAlignment(imageSlicerProjection_);
        }
    } else if (ImageSlicerProjectionDisplayViewPointingDeviceDelegate* d = pointingDeviceDelegate_) {
        // Asked for on each phase a tool receives, before the tool itself is called.
        zoomView_->forceImageRefresh();
        const Point q = delegateLocation(p);
        switch (phase) {
        case Phase::Down: d->pointingDeviceDownAtLocation(q, pressure); break;
        case Phase::Dragged: d->pointingDeviceDraggedAtLocation(q, pressure); break;
        case Phase::Up: d->pointingDeviceUpAtLocation(q, pressure); break;
        case Phase::RightDown: d->pointingDeviceRightDownAtLocation(q, pressure); break;
        }
    }
    // Runs for each event, even when neither an overlay nor a delegate took it.
    setNeedsDisplay(true);
}

// These four entry points do not test the location. The area checks belong to the mouse handlers,
// so a direct caller may pass a point outside the input area.
void ImageSlicerProjectionDisplayView::pointingDeviceDownAtLocation(Point p, float pressure) {
    route(Phase::Down, p, pressure);
}
void ImageSlicerProjectionDisplayView::pointingDeviceDraggedAtLocation(Point p, float pressure) {
    route(Phase::Dragged, p, pressure);
}
void ImageSlicerProjectionDisplayView::pointingDeviceUpAtLocation(Point p, float pressure) {
    route(Phase::Up, p, pressure);
}
void ImageSlicerProjectionDisplayView::pointingDeviceRightDownAtLocation(Point p, float pressure) {
    route(Phase::RightDown, p, pressure);
}

void ImageSlicerProjectionDisplayView::mouseDown(const Event& e) {
    // 0 means no knob is held. mouseUp leaves the mode as it was, so each press has to start from
    // a clean one or a later drag would still move the old knob.
    scrollMode_ = 0;
    const Point p = e.locationInView(*this);
    if (pointInRect(p, inputArea())) {
        pointingDeviceDownAtLocation(p, pressureOf(e));
        return;
    }
    if (!isFullSizeDisplay()) return;
    if (pointInRect(p, verticalKnobRect())) scrollMode_ = 2;
    else if (pointInRect(p, horizontalKnobRect())) scrollMode_ = 1;
    else return;
    // The fixed starting point from which knobDrag computes each step.
    mouseDown_ = p;
    mouseDownContentOrigin_ = contentOrigin_;
}

void ImageSlicerProjectionDisplayView::mouseDragged(const Event& e) {
    const Point p = e.locationInView(*this);
    // The outline follows a drag beyond the input area too, unlike in mouseMoved; drawBrushOutline
    // clips whatever falls outside.
    if (brushOutline_) outlineCentre_ = p;
    if (scrollMode_ == 0) {
        // Steps outside the input area are dropped, and the stroke resumes if the pointer comes
        // back.
        if (pointInRect(p, inputArea())) pointingDeviceDraggedAtLocation(p, pressureOf(e));
        return;
    }
    // The mode may have changed under a held knob (a new picture): then the knob lets go.
    if (!isFullSizeDisplay()) return;
    knobDrag(p);
}

void ImageSlicerProjectionDisplayView::mouseUp(const Event& e) {
    // Wherever the pointer is, and after a knob drag too: a stroke always ends.
    pointingDeviceUpAtLocation(e.locationInView(*this), pressureOf(e));
}

void ImageSlicerProjectionDisplayView::rightMouseDown(const Event& e) {
    const Point p = e.locationInView(*this);
    if (pointInRect(p, inputArea())) pointingDeviceRightDownAtLocation(p, pressureOf(e));
}

void ImageSlicerProjectionDisplayView::tabletProximity(const Event& e) {
    // Only the approach of a device is reported, with its type, so the delegate can switch tools
    // before the first press. Leaving proximity is ignored.
    if (e.isEnteringProximity() && pointingDeviceDelegate_)
        pointingDeviceDelegate_->pointingDeviceChanged(e.pointingDeviceType());
}

// ---- anchor-point overlay

void ImageSlicerProjectionDisplayView::setEnableAnchorPoints(bool on) {
    // The overlay's existence is the on/off state; there is no separate flag.
    if (on == (anchorPointDisplay_ != nullptr)) return;
    if (on) {
        anchorPointDisplay_ = std::make_unique<ImageSlicerProjectionAnchorPointDisplay>();
        anchorPointDisplay_->setEditionEnabled(true);
        // The edition mode picks the handles when the overlay is made: 0 gives rotation and
        // distortion, 1 zoom, 2 rotation alone. The middle points stay off in each case.
        const std::uint64_t m = editionMode_;
        anchorPointDisplay_->setZoomAnchorPointEnabled(m == 1);
        anchorPointDisplay_->setMiddleAnchorPointsEnabled(false);
        anchorPointDisplay_->setRotationAnchorPointEnabled(m == 0 || m == 2);
        anchorPointDisplay_->setDistortionAnchorPointsEnabled(m == 0);
        anchorPointDisplay_->setImageSlicerProjection(imageSlicerProjection_.get());
    } else {
        anchorPointDisplay_.reset();
    }
    if (imageSlicerProjection_) imageSlicerProjection_->markImageRepAsUpdated();
    setNeedsDisplay(true);
}

// ---- magnifier lenses

AlignmentMagnifierView* ImageSlicerProjectionDisplayView::addAlignmentMagnifierView(
    std::unique_ptr<AlignmentMagnifierView> lens) {
    // Without a projection the lens is not kept: the unique_ptr parameter destroys it on return,
    // and the caller gets nullptr.
    if (!imageSlicerProjection_ || !lens) return nullptr;
    lens->setImageSlicer(imageSlicerProjection_.get());
    lens->setAlignmentMagnifierViewDelegate(this);
    const Rect b = bounds();
    lens->setCenter({b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2});
    addSubview(lens.get());
    // The vector owns the lens, while the view tree and the caller use the raw pointer. Moving the
    // unique_ptr does not move the lens itself, so that pointer stays valid until
    // deleteMagnifierGlasses or the view's end.
    alignmentViews_.push_back(std::move(lens));
    return alignmentViews_.back().get();
}

void ImageSlicerProjectionDisplayView::setShowMagnifierGlasses(bool show) {
    if (show == showMagnifierGlasses_) return;
    if (show) {
        // Lenses hidden earlier are still in the vector and come back with their state; the five
        // default ones are made only when it is empty.
        if (!alignmentViews_.empty()) {
            for (auto& lens : alignmentViews_) addSubview(lens.get());
        } else {
            const Rect r = adjustedImageRect();
            // Fractions of the picture's rectangle: its centre and four places near the corners.
            // With the rectangle at (20, 10) and 500 x 400 in size, {0.8, 0.2} puts a lens at
            // (420, 90).
            static constexpr std::array<std::array<double, 2>, 5> kPlaces{
                {{0.5, 0.5}, {0.8, 0.2}, {0.8, 0.8}, {0.2, 0.8}, {0.2, 0.2}}};
            for (const auto& place : kPlaces) {
                if (auto* lens = addAlignmentMagnifierView(std::make_unique<AlignmentMagnifierView>()))
                    lens->setCenter({r.origin.x + place[0] * r.size.width, r.origin.y + place[1] * r.size.height});
            }
        }
        // Each showing starts with the first lens selected and the others not.
        for (std::size_t i = 0; i < alignmentViews_.size(); ++i) alignmentViews_[i]->setSelected(i == 0);
    } else {
        // Hiding takes the lenses off the view but keeps them; deleteMagnifierGlasses is what
        // destroys them.
        for (auto& lens : alignmentViews_) lens->removeFromSuperview();
    }
    showMagnifierGlasses_ = show;
}

void ImageSlicerProjectionDisplayView::deleteMagnifierGlasses() {
    // Each lens is cut off from projection, delegate, observer and superview before clear()
    // destroys it, so nothing keeps a pointer to a dead lens through those links.
    for (auto& lens : alignmentViews_) {
        lens->setImageSlicer(nullptr);
        lens->setAlignmentMagnifierViewDelegate(nullptr);
        lens->removeObserver();
        lens->removeFromSuperview();
    }
    alignmentViews_.clear();
    // The colour panel is shared and outlives the lenses. Target and action go first, so resetting
    // the colour has no receiver.
    ColorPanel& panel = ColorPanel::shared();
    panel.setTarget(nullptr);
    panel.setAction({});
    panel.setColor(Color::clear());
    panel.close();
    showMagnifierGlasses_ = false;
}

// The first selected lens in the order they were added, or nullptr when none is.
AlignmentMagnifierView* ImageSlicerProjectionDisplayView::selectedAlignmentMagnifierView() const {
    for (const auto& lens : alignmentViews_)
        if (lens->selected()) return lens.get();
    return nullptr;
}

// Needed after a change of size, mode or scroll position, since each of them shifts the picture
// under a lens.
void ImageSlicerProjectionDisplayView::updateMagnifierViewsLocation() {
    for (auto& lens : alignmentViews_) lens->adjustFrameWithCurrentCenter();
}

Point ImageSlicerProjectionDisplayView::imageLocationForPoint(Point p) {
    const Rect r = adjustedImageRect();
    const Size I = imageSize();
    // No picture area (no projection, or a view too small to fit one): nothing to map onto.
    if (r.size.width <= 0 || r.size.height <= 0) return {};
    // With the picture's rectangle at (50, 20), 400 x 300 in size, and an image of 4000 x 3000,
    // view point (150, 170) gives (100 x 10, 150 x 10) = (1000, 1500).
    return {(p.x - r.origin.x) * I.width / r.size.width, (p.y - r.origin.y) * I.height / r.size.height};
}

Point ImageSlicerProjectionDisplayView::adjustedImageLocationForPoint(Point q) {
    const Rect r = adjustedImageRect();
    const Size I = imageSize();
    if (I.width <= 0 || I.height <= 0) return {};
    // Scales back but does not add the rectangle's origin, so the result counts from the drawn
    // picture's corner: (1000, 1500) in that same layout gives (100, 150), not (150, 170).
    return {q.x * r.size.width / I.width, q.y * r.size.height / I.height};
}

void ImageSlicerProjectionDisplayView::alignmentMagnifierUpdated() {
    // Goes straight to the delegate; this view is not marked for drawing.
    if (delegate_) delegate_->imageSlicerProjectionNeedsDisplay();
}

// ---- brush cursor

void ImageSlicerProjectionDisplayView::setBrushCursor(std::optional<Cursor> cursor) {
    // Stored at once, while the rebuild waits a tenth of a second. The rebuild reads the member
    // when it runs, so the last cursor of a burst is the one used.
    brushCursor_ = std::move(cursor);
    // A burst of cursor changes rebuilds the tracking area once.
    cancelPreviousPerformRequests(this);
    performAfterDelay(this, 0.1, [this] { updateTrackingAreas(); });
}

void ImageSlicerProjectionDisplayView::updateTrackingAreas() {
    if (!brushCursor_) {
        if (trackingArea_) removeTrackingArea(trackingArea_);
        trackingArea_.reset();
        return;
    }
    // The old area goes first because its rectangle may date from another mode or size; leaving it
    // would add a second one.
    if (trackingArea_) removeTrackingArea(trackingArea_);
    const Rect area = inputArea();
    trackingArea_ = std::make_shared<TrackingArea>(
        area, TrackingMouseEnteredAndExited | TrackingActiveInActiveApp, this);
    addTrackingArea(trackingArea_);
    discardCursorRects();
    // brushCursor_ has a value here, since the empty case returned above.
    addCursorRect(area, *brushCursor_);
}

void ImageSlicerProjectionDisplayView::mouseEntered(const Event&) {
    // The cursor rectangle is set again from the present input area, which may have changed since
    // the last rebuild.
    discardCursorRects();
    if (brushCursor_) addCursorRect(inputArea(), *brushCursor_);
}

void ImageSlicerProjectionDisplayView::setBrushOutline(std::optional<double> diameter, double innerRatio) {
    // An unchanged outline returns early, so repeated calls cost no redraw.
    if (diameter == brushOutline_ && innerRatio == brushOutlineInner_) return;
    brushOutline_ = diameter;
    brushOutlineInner_ = innerRatio;
    // Moves without a button report the pointer only while an outline follows it.
    setMouseTracking(diameter.has_value());
    if (!diameter) outlineCentre_.reset();
    setNeedsDisplay(true);
}

void ImageSlicerProjectionDisplayView::mouseMoved(const Event& e) {
    if (!brushOutline_) return;
    const Point p = e.locationInView(*this);
    // Outside the input area the centre is cleared and the outline disappears, so it does not
    // follow the pointer onto the scroll bars.
    outlineCentre_ = pointInRect(p, inputArea()) ? std::optional<Point>(p) : std::nullopt;
    setNeedsDisplay(true);
}

void ImageSlicerProjectionDisplayView::mouseExited(const Event&) {
    // Without an outline on screen there is nothing to erase, hence no redraw.
    if (!outlineCentre_) return;
    outlineCentre_.reset();
    setNeedsDisplay(true);
}

void ImageSlicerProjectionDisplayView::drawBrushOutline() {
    auto* ctx = GraphicsContext::current();
    if (!ctx || !brushOutline_ || !outlineCentre_) return;
    const Point c = *outlineCentre_;
    auto circle = [&](double d, const Color& colour) {
        BezierPath path = BezierPath::oval(makeRect(c.x - d / 2, c.y - d / 2, d, d));
        path.setLineWidth(1);
        ctx->setStrokeColor(colour);
        ctx->strokePath(path);
    };
    // For a diameter of 40 and a ratio of 0.5 the circles are 38 (light), 36 (dark) and 20 (faint
    // light). The outer two, one point wide each, touch, so the edge shows on bright and dark
    // pictures.
    const double outer = *brushOutline_, inner = std::floor(outer * brushOutlineInner_);
    ctx->saveGraphicsState();
    // Keeps an outline near the edge from painting over the scroll bars.
    ctx->clipToRect(inputArea());
    circle(outer - 2, Color::gray(0.8));
    circle(outer - 4, Color::gray(0.25));
    circle(inner, Color::gray(0.8).withAlpha(0.6));
    ctx->restoreGraphicsState();
}

// ---- fit mode

void ImageSlicerProjectionDisplayView::drawAdjustedSizeRect() {
    if (!imageSlicerProjection_) {
        // Without a rendering compose fills the whole bitmap with the background. Passing the
        // current profile back leaves the colours as they were.
        compose(enfuseImgRep_, bounds().size, nullptr, 0, 0, colorSyncProfileData_);
        drawComposite(*enfuseImgRep_);
        return;
    }
    ImageSlicerProjection& projection = *imageSlicerProjection_;
    const Size S = renderSize();
    const Bytes profile = profileOf(projection);
    int x = 0, y = 0;
    bool rendered = false;
    // The slot-0 bitmap is shared with the pre-renderer: border and composition happen under the
    // image lock, and the composite is drawn after it was released.
    {
        std::lock_guard imageLock(projection);
        std::shared_ptr<BitmapImageRep> rendering;
        // A view no larger than its margins skips the rendering and shows plain background; x and
        // y then stay 0.
        if (S.width > 0 && S.height > 0) rendering = projection.fullImageRepForSizeWithType(S, 0);
        if (rendering && rendering->pixelsWide() > 0 && rendering->pixelsHigh() > 0) {
            const int w = rendering->pixelsWide(), h = rendering->pixelsHigh();
            // Centred by the rendering's real pixel size. Should it differ from the size
            // adjustedImageRect predicts, the bitmap decides where it is drawn.
            x = roundToInt((S.width - w) / 2 + fitMargin);
            y = roundToInt((S.height - h) / 2 + fitMargin);
            // The white goes into the projection's own bitmap, not into a copy. Later drawings of
            // that bitmap write the same pixels again, and turning the border off needs a new
            // rendering.
            if (enableWhiteBorder_) drawWhiteBorderOnImageRep(*rendering);
            rendered = true;
        }
        compose(enfuseImgRep_, bounds().size, rendered ? rendering.get() : nullptr, x, y, profile);
    }
    drawComposite(*enfuseImgRep_);
    if (anchorPointDisplay_) drawAnchorPoints(makeRect(x, y, S.width, S.height));
    if (enableBounding_) drawBoundings({static_cast<double>(x), static_cast<double>(y)});
}

// ---- one-to-one mode

void ImageSlicerProjectionDisplayView::drawFullsizeRect() {
    // Reached only when isFullSizeDisplay is true, which already requires a projection, so the
    // pointer is not tested again.
    ImageSlicerProjection& projection = *imageSlicerProjection_;
    const Size V{bounds().size.width - scrollerBandWidth, bounds().size.height - scrollerBandWidth};
    const Bytes profile = profileOf(projection);
    {
        std::lock_guard imageLock(projection);
        auto rendering = projection.imageRepForRectWithType({contentOrigin_, V}, 8, 0);
        // enfuse copies three bytes per pixel, so a rendering of another depth is treated as
        // missing and the background is shown.
        const BitmapImageRep* picture = rendering && rendering->bitsPerSample() == 8 ? rendering.get() : nullptr;
        int x0 = 0, y0 = 0;
        if (picture) {
            // A rendering smaller than the visible area is centred: 700 pixels in 800 leave 50 on
            // the left. A larger one starts at 0 and enfuse cuts it off.
            if (picture->pixelsWide() < V.width) x0 = roundToInt((V.width - picture->pixelsWide()) / 2);
            if (picture->pixelsHigh() < V.height) y0 = roundToInt((V.height - picture->pixelsHigh()) / 2);
        }
        // What the picture does not cover shows the background, not what the window held before.
        compose(fullSizeEnfuseImgRep_, V, picture, x0, y0, profile);
    }
    drawComposite(*fullSizeEnfuseImgRep_);
    if (anchorPointDisplay_) drawAnchorPoints(bounds());
    if (enableBounding_) drawBoundings({0, 0});
}

void ImageSlicerProjectionDisplayView::drawScrollers() {
    auto* ctx = GraphicsContext::current();
    if (!ctx || !isFullSizeDisplay()) return;
    const Rect B = bounds();
    const double s = scrollerBandWidth;
    ctx->saveGraphicsState();
    ctx->setFillColor(Color::gray(0.09));
    // Stops one band width short, so the corner belongs to the vertical bar alone.
    ctx->fillRect(makeRect(B.origin.x, B.origin.y + B.size.height - s, B.size.width - s, s));
    drawKnob(horizontalKnobRect());
    ctx->setFillColor(Color::gray(0.09));
    ctx->fillRect(makeRect(B.size.width - s, B.origin.y, s, B.size.height));
    drawKnob(verticalKnobRect());
    ctx->restoreGraphicsState();
}

void ImageSlicerProjectionDisplayView::drawKnob(const Rect& knob) {
    auto* ctx = GraphicsContext::current();
    // Four points come off each side, so a knob 8 points or less in either direction is not drawn
    // at all.
    const Rect inset = insetRect(knob, 4.0, 4.0);
    if (!ctx || inset.size.width <= 0 || inset.size.height <= 0) return;
    // Half the shorter side rounds the ends fully; truncated, a side of 7 gives a radius of 3.
    const double radius = std::trunc(std::min(inset.size.width, inset.size.height) / 2);
    BezierPath path = BezierPath::roundedRect(inset, radius, radius);
    ctx->setFillColor(Color::gray(0.15));
    ctx->fillPath(path);
    path.setLineWidth(1);
    ctx->setStrokeColor(Color::gray(0.2));
    ctx->strokePath(path);
}

// ---- overlays

void ImageSlicerProjectionDisplayView::drawAnchorPoints(const Rect& frame) {
    // Both callers have checked that the overlay exists. Its frame is set anew at each drawing
    // because mode, view size and picture offset may have changed since the last one.
    anchorPointDisplay_->setFrame(frame);
    anchorPointDisplay_->setImageSlicerProjection(imageSlicerProjection_.get());
    anchorPointDisplay_->drawControlPoints();
}

void ImageSlicerProjectionDisplayView::drawBoundings(Point o) {
    auto* ctx = GraphicsContext::current();
    if (!ctx || !imageSlicerProjection_) return;
    ImageSlicerProjection& projection = *imageSlicerProjection_;
    const Size image = projection.imageSize();
    if (image.width <= 0 || image.height <= 0) return;
    // Takes the corners by value, so the caller's array changes only where the result is assigned
    // back.
    auto shifted = [](std::array<Point, 4> corners, Point by) {
        for (Point& p : corners) p = {p.x + by.x, p.y + by.y};
        return corners;
    };
    auto quadrilateral = [](const std::array<Point, 4>& c) {
        BezierPath path;
        path.moveTo(c[0]);
        for (int i = 1; i < 4; ++i) path.lineTo(c[i]);
        path.closePath();
        return path;
    };
    std::array<Point, 4> inside{}, outer{};
    projection.insideBox(&inside);
    projection.boundingBox(&outer);
    inside = shifted(inside, o);
    outer = shifted(outer, o);
    ctx->saveGraphicsState();
    ctx->setStrokeColor(Color::lightGray().withAlpha(0.5));
    ctx->strokePath(quadrilateral(inside));
    ctx->strokePath(quadrilateral(outer));
    // Joins corner i of one box to corner i of the other, which relies on both boxes listing their
    // corners in the same order.
    for (int i = 0; i < 4; ++i) ctx->strokePath(BezierPath::line(inside[i], outer[i]));

    const bool real = selectedDisplay_ == 1;
    std::array<Point, 4> crop{}, intersections{};
    std::vector<std::array<double, 4>> colours;
    projection.croppingBox(&crop, &intersections, &colours, real);
    // In full size the crop follows the scroll position: a corner at x 900 with the origin at 600
    // is drawn at 300. In fitted mode it gets the picture's offset instead.
    const Point by = isFullSizeDisplay() ? Point{-contentOrigin_.x, -contentOrigin_.y} : o;
    crop = shifted(crop, by);
    intersections = shifted(intersections, by);
    for (int i = 0; i < 4; ++i) {
        // Where the projection gives fewer than four colours, the remaining dots are opaque white.
        const auto c = i < static_cast<int>(colours.size()) ? colours[i] : std::array<double, 4>{1, 1, 1, 1};
        ctx->setFillColor(Color::rgb(c[0], c[1], c[2], c[3]));
        // Subtracting 5 centres the 10-point dot on the intersection.
        ctx->fillPath(BezierPath::oval(makeRect(intersections[i].x - 5, intersections[i].y - 5, 10, 10)));
    }
    ctx->setStrokeColor(Color::greenColor());
    ctx->strokePath(quadrilateral(crop));
    ctx->restoreGraphicsState();
}

// ---- background and composition

const BitmapImageRep& ImageSlicerProjectionDisplayView::backgroundRep() {
    const Rect b = bounds();
    // The cache is keyed by the bounds alone. Anything else that alters the background has to
    // reset it, as setDrawBackgroundTexture does.
    if (backgroundRep_ && b == cacheFrame_) return *backgroundRep_;
    // At least one pixel each way, because a QImage of zero size is null and cannot be painted on.
    const int W = std::max(1, static_cast<int>(b.size.width)), H = std::max(1, static_cast<int>(b.size.height));
    QImage canvas(W, H, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::black);
    {
        // The inner block ends the drawing context before the canvas is read below; the pixels are
        // taken only after painting has finished.
        GraphicsContext ctx(canvas, true);
        const Rect all = makeRect(0, 0, W, H);
        const BezierPath area = BezierPath::rect(all);
        if (drawBackgroundTexture_) {
            auto texture = Image::named("main_background");
            if (texture && texture->isValid()) {
                ctx.fillWithPattern(area, *texture);
            } else {
                ctx.setFillColor(Color::gray(kBackgroundGrey));
                ctx.fillRect(all);
            }
            const Gradient shade({{Color::black().withAlpha(0.4), 0.0},
                                  {Color::black().withAlpha(0.2), 0.25},
                                  {Color::gray(0.3).withAlpha(0.2), 1.0}});
            ctx.drawLinearGradient(shade, area, -90);
            ctx.drawInnerShadow(area, Shadow{{0, 0}, 8, Color::black()});
        } else {
            ctx.setFillColor(Color::gray(kPlainBackgroundGrey));
            ctx.fillRect(all);
        }
    }
    backgroundRep_ = Image(canvas).bitmap(true);
    // A rebuilt background starts without the current profile; compose covers the other case, a
    // new profile on an existing background.
    if (backgroundRep_ && !colorSyncProfileData_.empty()) backgroundRep_->setColorProfile(colorSyncProfileData_);
    cacheFrame_ = b;
    return *backgroundRep_;
}

// Builds the composite from a three-byte rendering and a four-byte background. Picture rows and
// margins cover separate pixels, so the tasks write side by side without a lock, and together they
// fill the whole bitmap. A bands value of 0 means one band per worker.
void ImageSlicerProjectionDisplayView::enfuse(BitmapImageRep& composite, const BitmapImageRep* rendering, int x, int y,
                                              const BitmapImageRep& background, std::size_t bands) {
    const int W = composite.pixelsWide(), H = composite.pixelsHigh();
    const int BW = std::min(W, background.pixelsWide()), BH = std::min(H, background.pixelsHigh());
    // Background RGB into composite pixels [x0, x1) of row r.
    auto fillFromBackground = [&](int r, int x0, int x1) {
        std::uint8_t* out = composite.row(r);
        x0 = std::max(x0, 0), x1 = std::min(x1, W);
        // Rows the background does not reach are black, as are the columns beyond its width
        // further down.
        if (r >= BH) {
            if (x1 > x0) std::memset(out + 3 * x0, 0, 3 * static_cast<std::size_t>(x1 - x0));
            return;
        }
        const std::uint8_t* in = background.row(r);
        int c = x0;
        // Copies three of the background's four bytes per pixel, the fourth having no place in the
        // composite.
        for (; c < std::min(x1, BW); ++c) out[3 * c] = in[4 * c], out[3 * c + 1] = in[4 * c + 1], out[3 * c + 2] = in[4 * c + 2];
        if (x1 > c) std::memset(out + 3 * c, 0, 3 * static_cast<std::size_t>(x1 - c));
    };
    if (!rendering || rendering->pixelsWide() <= 0 || rendering->pixelsHigh() <= 0) {
        for (int r = 0; r < H; ++r) fillFromBackground(r, 0, W);
        return;
    }
    const int w = rendering->pixelsWide(), h = rendering->pixelsHigh();
    // The picture's rectangle clipped to the composite.
    const int left = std::clamp(x, 0, W), right = std::clamp(x + w, 0, W);
    // Clipping example across: W = 100, x = -10 and w = 130 give left = 0 and right = 100, and
    // each row is then read from picture column left - x = 10.
    const int top = std::clamp(y, 0, H), bottom = std::clamp(y + h, 0, H);

    // The picture's rows in bands of ceil(h / bands) rows, the margins as three more tasks of the group.
    dispatch::Queue& queue = dispatch::Queue::global(dispatch::Priority::High);
    dispatch::Group group;
    const std::size_t count = bands ? bands : queue.workerCount();
    dispatch::asyncBands(group, queue, dispatch::ceilBands(static_cast<std::size_t>(h), count),
                         [&](std::size_t first, std::size_t last) {
                             if (right <= left) return;
                             for (int k = static_cast<int>(first); k < static_cast<int>(last); ++k) {
                                 // With y = 2 and h = 4, picture row 0 lands in composite row 5
                                 // and row 3 in row 2, which turns the picture upright.
                                 const int r = y + h - 1 - k;   // renderings hold the bottom row first
                                 if (r < top || r >= bottom) continue;
                                 std::memcpy(composite.row(r) + 3 * left, rendering->row(k) + 3 * (left - x),
                                             3 * static_cast<std::size_t>(right - left));
                             }
                         });
    group.async(queue, [&] { for (int r = 0; r < top; ++r) fillFromBackground(r, 0, W); });
    group.async(queue, [&] { for (int r = bottom; r < H; ++r) fillFromBackground(r, 0, W); });
    group.async(queue, [&] {
        for (int r = top; r < bottom; ++r) {
            // A picture wholly beside the composite leaves no columns to copy. The whole row then
            // takes the background, matching the early return in the picture's bands.
            if (right <= left) {
                fillFromBackground(r, 0, W);
                continue;
            }
            fillFromBackground(r, 0, left);
            fillFromBackground(r, right, W);
        }
    });
    // The tasks use this call's locals by reference, so it must not return before they end. The
    // wait also keeps them inside the image lock that the drawing methods hold.
    group.wait();
}

void ImageSlicerProjectionDisplayView::drawWhiteBorderOnImageRep(BitmapImageRep& rendering) {
    const int w = rendering.pixelsWide(), h = rendering.pixelsHigh();
    // The byte arithmetic below fits three 8-bit samples per pixel; a bitmap of another layout is
    // left untouched.
    if (w <= 0 || h <= 0 || rendering.bitsPerSample() != 8 || rendering.samplesPerPixel() != 3) return;
    const std::size_t rowBytes = 3 * static_cast<std::size_t>(w);
    // Limited to the picture's width, so a picture narrower than the border is whitened without
    // writing past the row.
    const std::size_t edge = 3 * static_cast<std::size_t>(std::min(whiteBorderWidth, w));
    for (int r = 0; r < h; ++r) {
        std::uint8_t* row = rendering.row(r);
        // A picture no taller than two borders has every row pass this test and turns white
        // throughout.
        if (r < whiteBorderWidth || r >= h - whiteBorderWidth) {
            std::memset(row, 255, rowBytes);
        } else {
            std::memset(row, 255, edge);
            std::memset(row + rowBytes - edge, 255, edge);
        }
    }
}

void ImageSlicerProjectionDisplayView::compose(std::shared_ptr<BitmapImageRep>& composite, Size size,
                                                      const BitmapImageRep* rendering, int x, int y,
                                                      const Bytes& profile) {
    const int W = std::max(1, static_cast<int>(size.width)), H = std::max(1, static_cast<int>(size.height));
    // The cached background gets the new profile too, so that it stays in step with the composite
    // it is copied into.
    if (profile != colorSyncProfileData_) {
        colorSyncProfileData_ = profile;
        if (backgroundRep_) backgroundRep_->setColorProfile(profile);
    }
    // The bitmap is reused while its size holds. enfuse writes each pixel anew, so nothing of the
    // previous picture remains.
    if (!sameSize(composite.get(), {static_cast<double>(W), static_cast<double>(H)}))
        composite = BitmapImageRep::make(W, H, 3, 8);
    composite->setColorProfile(colorSyncProfileData_);
    enfuse(*composite, rendering, x, y, backgroundRep(), bandCount_);
}

void ImageSlicerProjectionDisplayView::drawComposite(const BitmapImageRep& composite) {
    auto* ctx = GraphicsContext::current();
    if (!ctx) return;
    ctx->saveGraphicsState();
    // One bitmap pixel covers one point, so smoothing could only blur the picture. Copy replaces
    // what was there instead of blending with it.
    ctx->setImageInterpolation(ImageInterpolation::None);
    ctx->drawBitmap(composite, makeRect(0, 0, composite.pixelsWide(), composite.pixelsHigh()), false,
                    CompositingOperation::Copy);
    ctx->restoreGraphicsState();
}

Bytes ImageSlicerProjectionDisplayView::profileOf(const ImageSlicerProjection& projection) {
    // Kept in a local because the profile below is a reference into it.
    const Value description = projection.slicerDescription();
    if (!description.isDictionary()) return {};
    const Value& profile = description["ColorSyncProfileData"];
    // An absent profile or one of another type gives empty bytes, which compose applies like any
    // other change, replacing the previous picture's profile.
    return profile.isData() ? profile.toData() : Bytes{};
}

} // namespace tonkara

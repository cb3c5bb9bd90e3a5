/*
 * Draws a strip cell in layers: selection marker, cell picture, glass background, the photograph's
 * region under the lens, cross-hair and glass front. The cell picture comes from the base class's
 * cache and render requests; until it exists only the loading picture is drawn. When the
 * projection is locked or not yet rendered, the draw shows the placeholder and schedules a poll,
 * which repeats itself until it can ask for a redraw or finds that the cell no longer waits for
 * that projection.
 */
#include "app/classes/view/StackMagnifierSubview.h"

#include "app/classes/alignment/ui/AlignmentMagnifierView.h"
#include "app/classes/imaging/ImageSlicerProjection.h"
#include "app/classes/imaging/StackObject.h"
#include "app/classes/view/StackView.h"
#include "app/classes/view/StackViewMagnifierDelegate.h"

#include "platform/ui/BezierPath.h"
#include "platform/ui/DelayedPerform.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"

namespace tonkara {

using namespace platform;
using namespace platform::ui;

namespace {

constexpr const char* cachedKey = "Cached";
constexpr double kGlassSide = 108;
const Point kGlassOrigin{61, 22};
// The middle of the glass square: 61 + 54 = 115 and 22 + 54 = 76.
const Point kGlassCentre{115, 76};
constexpr double kGlassRadius = 52.53;
// The central 108 x 108 pixels of the 220 x 220 lens rendering (and the placeholder's square).
const Rect kGlassSource = makeRect(56, 56, 108, 108);

bool isCached(const ImageSlicerProjection& projection) {
    // A projection without the key counts as not rendered.
    const Value v = projection.objectForKey(cachedKey);
    return !v.isNull() && v.toBool();
}

void drawGlassPicture(GraphicsContext& gc, const char* name) {
    if (auto picture = Image::named(name); picture && picture->isValid())
        gc.drawImage(*picture, {kGlassOrigin, {kGlassSide, kGlassSide}}, makeRect(0, 0, kGlassSide, kGlassSide));
}

} // namespace

StackMagnifierSubview::StackMagnifierSubview(const Rect& frame) : StackThumbnailSubview(frame) {}

// The scheduled poll captures this cell, so it must be cancelled before the cell goes.
StackMagnifierSubview::~StackMagnifierSubview() { cancelPoll(); }

// The base class's mouse handling hit-tests against this override, so the square reacts to clicks
// although drawRect paints no button there.
Rect StackMagnifierSubview::deleteButtonFrame() const { return makeRect(59, 114, 14, 14); }

const std::shared_ptr<Image>& StackMagnifierSubview::placeholder() {
    static const std::shared_ptr<Image> picture = Image::drawn({256, 256}, [](GraphicsContext& gc) {
        gc.setFillColor(Color::gray(0.1));
        gc.fillRect(makeRect(0, 0, 256, 256));
        if (auto loading = Image::named("loading"); loading && loading->isValid()) {
            const Size s = loading->size();
            gc.drawImage(*loading, {{128 - s.width, 128 - s.height}, s});
        }
    });
    return picture;
}

void StackMagnifierSubview::setHidden(bool hidden) {
    // Done before the base class is called, which returns early when the state does not change.
    if (hidden) cancelPoll();
    StackThumbnailSubview::setHidden(hidden);
}

void StackMagnifierSubview::cancelPoll() {
    // Cancelling by this address leaves the base class's delayed render request, filed under the
    // cell itself, in place.
    cancelPreviousPerformRequests(&pollTarget_);
    pollPending_ = false;
    polled_.reset();
}

void StackMagnifierSubview::schedulePoll(const std::shared_ptr<ImageSlicerProjection>& projection, double delay) {
    // At most one poll is outstanding: a redraw during the wait replaces the earlier request and
    // starts the delay afresh.
    cancelPoll();
    // Held weakly, so waiting does not keep a discarded projection alive.
    polled_ = projection;
    pollPending_ = true;
    performAfterDelay(&pollTarget_, delay, [this] { testCacheAvailablility(); });
}

void StackMagnifierSubview::testCacheAvailablility() {
    // This request has just fired; schedulePoll sets the flag again if another round is needed.
    pollPending_ = false;
    const std::shared_ptr<ImageSlicerProjection> projection = stackObject() ? stackObject()->imageSlicer() : nullptr;
    // A hidden cell, a cell of a rebuilt strip or a photograph given another projection waits for
    // nothing any more.
    StackView* strip = stackView();
    // If the awaited projection is gone, lock() gives null and cannot equal the non-null current
    // one, so the poll ends.
    const bool wanted = projection && projection == polled_.lock() && !isHidden() && strip && isDescendantOf(strip);
    if (!wanted) {
        polled_.reset();
        return;
    }
    if (isCached(*projection)) {
        polled_.reset();
        // The redraw takes the image lock itself; if the projection is busy at that moment,
        // drawRect starts polling again.
        setNeedsDisplay(true);
        return;
    }
    schedulePoll(projection, pollInterval);
}

void StackMagnifierSubview::drawRect(const Rect& dirty) {
    GraphicsContext* gc = GraphicsContext::current();
    if (!gc) return;
    View* parent = superview();
    if (!parent || !intersectsRect(frame(), parent->bounds()) || !stackObject() || isHidden()) {
        dropCachedDisplay();
        return;
    }
    if (!incrementalLoad()) loadCache();
    const std::shared_ptr<Image> cell = cachedDisplay();
    if (!cell) {
        // A finished render marks the cell for display, which brings control back here with a
        // picture to draw.
        requestBackgroundRender();
        if (auto loading = Image::named("loading"); loading && loading->isValid()) {
            const Size s = loading->size();
            gc->drawImage(*loading, {{midX(dirty) - s.width / 2, midY(dirty) - s.height / 2}, s});
        }
        return;
    }
    if (selected()) drawSelectionMarker(*gc);
    gc->drawImage(*cell, {{0, 0}, cell->size()});
    drawGlassPicture(*gc, selected() ? "smallMagnifierGlassBackgroundSelected.png" : "smallMagnifierGlassBackground.png");

    // The picture under the glass: the lens's region once the photograph is rendered, the
    // placeholder while it is not (or busy), nothing without a lens.
    AlignmentMagnifierView* lens = magnifierDelegate_ ? magnifierDelegate_->selectedAlignmentMagnifierView() : nullptr;
    std::shared_ptr<Image> glass;
    bool rendering = false;
    if (lens) {
        const Rect crop = lens->cropRect();
        const std::shared_ptr<ImageSlicerProjection> projection = stackObject()->imageSlicer();
        if (projection && crop.size.width > 0 && crop.size.height > 0) {
            // Only tried, so that drawing does not block while another holder works on the
            // projection. On failure nothing was acquired, and that branch must not unlock.
            if (!projection->tryLock()) {
                glass = placeholder();
                schedulePoll(projection, pollDelay);
            } else {
                if (isCached(*projection)) {
                    // If no bitmap comes back, the glass stays empty and no poll is scheduled; the
                    // cross-hair and the front are still drawn.
                    if (auto rep = projection->imageRepForRectWithType(crop, 8, 1)) {
                        glass = Image::fromBitmap(*rep, true);
                        rendering = true;
                    }
                } else {
                    glass = placeholder();
                    schedulePoll(projection, pollDelay);
                }
                projection->unlock();
            }
        }
    }

    gc->saveGraphicsState();
    // The circle trims the enlarged picture and the ends of the cross-hair. The state is restored
    // before the front picture, which is drawn unclipped.
    gc->clipToCircle(kGlassCentre, kGlassRadius);
    // Without interpolation, enlarged pixels keep hard edges.
    gc->setImageInterpolation(ImageInterpolation::None);
    if (glass && glass->isValid()) {
        // The rendering is enlarged (zoom + 1) times about the glass's centre; the placeholder never.
        Rect dest{kGlassOrigin, {kGlassSide, kGlassSide}};
        const unsigned zoom = lens ? lens->zoom() : 0;
        if (rendering && zoom >= 1 && zoom <= 3) {
            // Zoom 2 moves x from 61 to 61 - 108 = -47 and widens the square to 324, so its middle
            // stays at -47 + 162 = 115. Other zoom values outside 1 to 3 draw at normal size.
            dest.origin.x -= zoom / 2.0 * kGlassSide;
            dest.origin.y -= zoom / 2.0 * kGlassSide;
            dest.size = {(zoom + 1) * kGlassSide, (zoom + 1) * kGlassSide};
        }
        // Drawn upright in the cell's bottom-up coordinates, the same way up as the lens shows it.
        gc->drawImage(*glass, dest, kGlassSource);
    }
    // The cross-hair through x 115 and 55 points below the glass's top edge.
    BezierPath cross;
    // 130 is the glass's top edge (22 + 108), so the vertical line runs from y 129 to 21 and the
    // horizontal one lies at y 75.
    cross.moveTo({115, 130 - 1});
    cross.lineTo({115, 130 - 109});
    cross.moveTo({61, 130 - 55});
    cross.lineTo({169, 130 - 55});
    cross.setLineWidth(0.5);
    cross.setLineCap(LineCap::Square);
    cross.setMiterLimit(4);
    gc->setStrokeColor(lens ? lens->color() : Color::gray(0.6));
    gc->strokePath(cross);
    gc->restoreGraphicsState();
    drawGlassPicture(*gc, "smallMagnifierGlassFront.png");
}

} // namespace tonkara

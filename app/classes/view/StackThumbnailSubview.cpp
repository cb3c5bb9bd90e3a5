/*
 * Shows one photograph cell and handles its hover, selection and deletion. drawRect paints the
 * picture in the shared Cache; if there is none, it renders at once or, in an incrementally
 * loading list, requests a delayed render on the global queue that ends in a redraw. Each render
 * remembers the cache's generation and delivers only if it is unchanged, so dropping the picture
 * also disowns renders under way. View state is read on the main thread, and the worker gets only
 * copies and shared pointers. Delegate and list calls may destroy the cell, hence the QPointer
 * checks around them.
 */
#include "app/classes/view/StackThumbnailSubview.h"

#include "app/classes/view/StackView.h"
#include "app/classes/view/StackViewDelegate.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/DelayedPerform.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Gradient.h"
#include "platform/ui/Image.h"

#include <cmath>

namespace tonkara {

using namespace platform;
using namespace platform::ui;

namespace {

constexpr double kPrintBoxX = 6, kPrintBoxY = 23;
const Rect kTitleRect = makeRect(5, -1, 217, 17);
const Rect kSelectionRect = makeRect(6, 22, 217, 104);
constexpr Color kSelectionBlue = Color::rgb(0.169, 0.369, 0.518);

// Centres the print in the printWidth x printHeight box whose lower left corner is at (6, 23); a
// print 20 points narrower than the box starts at x 16.
Point printOrigin(Size print) {
    return {(StackObject::printWidth - print.width) / 2 + kPrintBoxX,
            (StackObject::printHeight - print.height) / 2 + kPrintBoxY};
}

std::shared_ptr<Image> deleteImage() { return Image::named("Delete.png"); }

} // namespace

StackThumbnailSubview::StackThumbnailSubview(const Rect& frame) : View(frame), cache_(std::make_shared<Cache>()) {
    cache_->cell = this;
    createTrackingArea();
}

StackThumbnailSubview::~StackThumbnailSubview() {
    // Renders in flight may still hold the cache after this; they find a null cell and skip the
    // redraw.
    std::lock_guard lock(cache_->lock);
    cache_->cell = nullptr;
}

StackView* StackThumbnailSubview::stackView() const { return stackView_.data(); }
void StackThumbnailSubview::setStackView(StackView* view) { stackView_ = view; }

void StackThumbnailSubview::setStackObject(std::shared_ptr<StackObject> object) {
    // Setting the same photograph again keeps the finished picture.
    if (object == stackObject_) return;
    stackObject_ = std::move(object);
    dropCachedDisplay();
}

bool StackThumbnailSubview::incrementalLoad() const { return stackView_ ? stackView_->incrementalLoad() : true; }

std::shared_ptr<Image> StackThumbnailSubview::cachedDisplay() const {
    std::lock_guard lock(cache_->lock);
    return cache_->picture;
}

bool StackThumbnailSubview::renderPending() const {
    std::lock_guard lock(cache_->lock);
    return cache_->pending;
}

void StackThumbnailSubview::dropCachedDisplay() {
    // Declared before the lock guard, so it is destroyed after it: the old picture is released
    // with the lock already free.
    std::shared_ptr<Image> old;
    std::lock_guard lock(cache_->lock);
    old = std::move(cache_->picture);
    ++cache_->generation; // a render still in flight delivers into nothing
    // Lets the next draw request a new render without waiting for the disowned one to finish.
    cache_->pending = false;
}

// Works only from its arguments and touches no cell, which is what lets the worker thread call it.
// The title is drawn even when there is no print.
std::shared_ptr<Image> StackThumbnailSubview::renderCellPicture(const StackObject& object, Size size, Size* printSize) {
    const std::shared_ptr<Image> print = object.image();
    const std::string title = object.title();
    if (printSize) *printSize = print ? print->size() : Size{};
    return Image::drawn(size, [&](GraphicsContext& gc) {
        if (print) gc.drawImage(*print, {printOrigin(print->size()), print->size()});
        TextAttributes attrs;
        attrs.font = Font::boldSystemFont(10);
        attrs.color = Color::white();
        attrs.alignment = TextAlignment::Center;
        gc.drawString(title, kTitleRect, attrs);
    });
}

void StackThumbnailSubview::loadCache() {
    std::shared_ptr<StackObject> object = stackObject_;
    if (!object) return;
    std::uint64_t generation;
    {
        std::lock_guard lock(cache_->lock);
        if (cache_->picture) return;
        // Rendering happens outside the lock, so the generation is noted first: if it was 3 and a
        // drop made it 4 meanwhile, the result is discarded below.
        generation = cache_->generation;
    }
    Size print;
    auto picture = renderCellPicture(*object, frame().size, &print);
    std::lock_guard lock(cache_->lock);
    if (cache_->generation != generation) return;
    cache_->picture = std::move(picture);
    cache_->printSize = print;
    cache_->pending = false;
}

// One render per cell at a time: a draw asks for it, the pause lets a cell scrolled past drop out
// before any work is done, and the render runs on the shared pool (no thread per draw).
void StackThumbnailSubview::requestBackgroundRender() {
    std::uint64_t generation;
    {
        std::lock_guard lock(cache_->lock);
        if (cache_->picture || cache_->pending) return;
        // Set before the pause, so repeated draws during the wait or the render do not queue
        // further requests.
        cache_->pending = true;
        generation = cache_->generation;
    }
    std::shared_ptr<Cache> cache = cache_;
    performAfterDelay(this, renderDelay, [this, cache, generation] {
        // Runs on the main thread; the request dies with the cell (View cancels it).
        std::shared_ptr<StackObject> object = stackObject_;
        const bool wanted = object && !isHidden() && stackView_ && isDescendantOf(stackView_.data());
        {
            std::lock_guard lock(cache->lock);
            // Tested before anything is changed: after a drop, the pending flag may already belong
            // to a newer request and must be left alone.
            if (cache->generation != generation) return;
            if (!wanted) {
                // The cell is not shown now; clearing the flag lets a later draw ask again.
                cache->pending = false;
                return;
            }
        }
        // Read here because the worker must not touch the view.
        const Size size = frame().size;
        dispatch::Queue::global().async([cache, object, size, generation] {
            Size print;
            auto picture = renderCellPicture(*object, size, &print);
            {
                std::lock_guard lock(cache->lock);
                if (cache->generation != generation) return;
                cache->picture = std::move(picture);
                cache->printSize = print;
                cache->pending = false;
            }
            // The cell pointer is followed only back on the main thread, where the destructor
            // clears it, so the cell cannot vanish between the test and the call.
            MainThread::async([cache] {
                if (cache->cell) cache->cell->setNeedsDisplay(true);
            });
        });
    });
}

void StackThumbnailSubview::thumbnailNeedsRefresh() {
    View* parent = superview();
    if (!parent || !intersectsRect(frame(), parent->bounds()) || !stackObject_ || isHidden()) return;
    // Needed first, since loadCache does nothing while a picture exists.
    dropCachedDisplay();
    loadCache();
    setNeedsDisplay(true);
}

void StackThumbnailSubview::drawRect(const Rect& dirty) {
    GraphicsContext* gc = GraphicsContext::current();
    if (!gc) return;
    View* parent = superview();
    if (!parent || !intersectsRect(frame(), parent->bounds()) || !stackObject_ || isHidden()) {
        // A cell outside its parent's bounds gives up its picture, so memory is held for visible
        // cells; it is rendered again when next drawn.
        dropCachedDisplay();
        return;
    }
    if (!incrementalLoad()) loadCache();
    const std::shared_ptr<Image> picture = cachedDisplay();
    if (picture) {
        // Drawn before the picture so that it lies behind the print.
        if (selected_) drawSelectionMarker(*gc);
        gc->drawImage(*picture, {{0, 0}, picture->size()});
    } else {
        requestBackgroundRender();
        if (auto loading = Image::named("loading"); loading && loading->isValid()) {
            const Size s = loading->size();
            gc->drawImage(*loading, {{midX(dirty) - s.width / 2, midY(dirty) - s.height / 2}, s});
        }
    }
    if (mouseIsOver_) {
        if (auto button = deleteImage(); button && button->isValid())
            gc->drawImage(*button, deleteButtonFrame(), {}, CompositingOperation::SourceOver,
                          deletePressed_ ? 0.7 : 1.0);
    }
}

void StackThumbnailSubview::drawSelectionMarker(GraphicsContext& gc) {
    BezierPath marker = BezierPath::roundedRect(kSelectionRect, 10, 10);
    marker.setLineWidth(2);
    gc.setStrokeColor(Color::darkGray());
    gc.strokePath(marker);
    Gradient gradient(kSelectionBlue.withAlpha(0.5), kSelectionBlue.withAlpha(1.0));
    gc.drawLinearGradient(gradient, marker, 90);
}

Rect StackThumbnailSubview::deleteButtonFrame() const {
    std::optional<Size> print;
    {
        std::lock_guard lock(cache_->lock);
        print = cache_->printSize;
    }
    // Before the first render the print is made once here just for its size; without a photograph
    // or print the size is 0 x 0.
    if (!print) {
        const auto image = stackObject_ ? stackObject_->image() : nullptr;
        print = image ? image->size() : Size{};
    }
    const auto button = deleteImage();
    const Size b = button && button->isValid() ? button->size() : Size{};
    const Point o = printOrigin(*print);
    // With the print at (20.4, 30), 80 high, and a button 16 high, x is 20 - 4 = 16 and y is 94 +
    // 4 = 98, so the button's top is at 114, 4 above the print's.
    return {{std::round(o.x) - 4, std::round(o.y + print->height - b.height) + 4}, b};
}

void StackThumbnailSubview::createTrackingArea() {
    // The area is fixed to the bounds at its creation, so it is replaced whenever tracking areas
    // are updated.
    if (trackingArea_) removeTrackingArea(trackingArea_);
    trackingArea_ = std::make_shared<TrackingArea>(bounds(), TrackingMouseEnteredAndExited | TrackingActiveAlways, this);
    addTrackingArea(trackingArea_);
    // The flag is right at once, without waiting for the pointer to move.
    Event::Init init;
    const bool inside = pointInRect(mouseLocation(), bounds());
    init.type = inside ? EventType::MouseEntered : EventType::MouseExited;
    init.trackingArea = trackingArea_.get();
    // The handlers run only when the state really changed, so replacing the area does not cause
    // needless redraws.
    if (inside != mouseIsOver_) inside ? mouseEntered(Event(init)) : mouseExited(Event(init));
}

void StackThumbnailSubview::updateTrackingAreas() {
    createTrackingArea();
    View::updateTrackingAreas();
}

void StackThumbnailSubview::mouseEntered(const Event&) {
    mouseIsOver_ = true;
    setNeedsDisplay(true);
}

void StackThumbnailSubview::mouseExited(const Event&) {
    mouseIsOver_ = false;
    setNeedsDisplay(true);
}

void StackThumbnailSubview::setSelected(bool selected) {
    if (selected == selected_) return;
    QPointer<StackView> list(stackView_);
    // The will and did calls must enclose the change, and an unchanged value returns above without
    // either.
    if (list) list->willChangeSelectionIndex();
    selected_ = selected;
    setNeedsDisplay(true);
    if (list) list->didChangeSelectionIndex();
}

void StackThumbnailSubview::setHidden(bool hidden) {
    // Keeps the delegate's load and unload messages to real changes of visibility.
    if (hidden == isHidden()) return;
    View::setHidden(hidden);
    const std::shared_ptr<StackObject> object = stackObject_;
    if (hidden) {
        dropCachedDisplay();
        if (delegate_ && object) delegate_->stackViewUnloadCache(object);
    } else if (delegate_ && object) {
        delegate_->stackViewLoadCache(object);
    }
    setNeedsDisplay(true);
}

void StackThumbnailSubview::mouseDown(const Event& e) {
    if (pointInRect(e.locationInView(*this), deleteButtonFrame())) {
        deletePressed_ = true;
        setNeedsDisplay(true);
        // In this mode a press on the button does not select the cell; otherwise selection goes on
        // as for a press elsewhere.
        if (autoUnselect_) return;
    }
    QPointer<StackThumbnailSubview> self(this);
    if (StackView* list = stackView_.data()) {
        // Asked before anything is unselected, so selectionIndex() still gives the old selection.
        if (StackViewDelegate* delegate = list->stackViewDelegate())
            delegate->stackViewSelectionWillChangeWithNewIndex(list->indexForView(this), list->selectionIndex(),
                                                               autoUnselect_);
        // The delegate may have removed this cell or its list; members are usable only after this
        // test.
        if (!self || !stackView_) return;
        // Clearing the others first leaves this cell as the only one selected.
        stackView_->unselectSubviews();
    }
    if (self) setSelected(true);
}

void StackThumbnailSubview::mouseUp(const Event&) {
    QPointer<StackThumbnailSubview> self(this);
    if (autoUnselect_) {
        // With autoUnselect the selection lasts only while the button is held down.
        setSelected(false);
        if (!self) return;
        setNeedsDisplay(true);
    }
    if (deletePressed_) {
        deleteStackObject();
        if (!self) return;
    }
    // Reached after a deletion only if the cell survived, for instance because the delegate
    // refused; the button then returns to full opacity.
    deletePressed_ = false;
    setNeedsDisplay(true);
}

void StackThumbnailSubview::deleteStackObject() {
    const std::shared_ptr<StackObject> object = stackObject_; // held through the delegate's calls
    // Copied to locals because removing the view below may destroy this cell; from there on no
    // member may be used.
    StackViewDelegate* delegate = delegate_;
    QPointer<StackView> list(stackView_);
    if (!object || !delegate || !delegate->stackViewCanDeleteThumbnail(object)) return;
    if (list) {
        list->removeViewForStackObject(object);
        list->removeStackObject(object);
    }
    // The list has already let go of the view and the photograph when the delegate hears of it,
    // and the notification follows last. The list is tested again because the delegate may have
    // destroyed it.
    delegate->stackViewDeletedThumbnail(object);
    if (list) NotificationCenter::defaultCenter().post(StackView::stackObjectRemovedNotification, list.data());
}

} // namespace tonkara

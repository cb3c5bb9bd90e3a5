/*
 * Shows a list of shared photographs as a column of equally high cells, one per list entry and in
 * list order. The entries come from a folder scan, from a caller, or from another list set as data
 * manager. Whenever the list or its order changes, the old cells are retired and buildSubviews
 * makes new ones; optimizeSubviewsDisplay then reveals those in the visible part. Selection is
 * stored in the cells alone, so a rebuild loses it unless the caller restores it. Deleting a
 * photograph instead keeps the remaining cells and slides them together, and visibility is worked
 * out again when that animation ends.
 */
#include "app/classes/view/StackView.h"

#include "app/classes/view/DarkScroller.h"
#include "app/classes/view/StackThumbnailSubview.h"
#include "app/classes/view/StackViewDelegate.h"

#include "platform/foundation/Log.h"
#include "platform/ui/ClipView.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/ViewAnimation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace tonkara {

using namespace platform;
using namespace platform::ui;

namespace {

constexpr double kCellHeight = StackThumbnailSubview::cellHeight;

// Anything but a number counts as absent, which the sort puts last and assignTitles answers with a
// file name where it needs the value.
std::optional<double> number(const Value& description, const char* key) {
    const Value& v = description[key];
    if (!v.isNumber()) return std::nullopt;
    return v.toDouble();
}

// Three-way comparison of optional values, absent after present; `descending` flips present ones.
template <class T> int compare(const std::optional<T>& a, const std::optional<T>& b, bool descending) {
    if (!a || !b) return a ? -1 : b ? 1 : 0;
    if (*a == *b) return 0;
    const bool less = *a < *b;
    // Comparing 2 with 1 in descending order, less is false and differs from descending, so the
    // result is -1 and the 2 comes first.
    return (less != descending) ? -1 : 1;
}

// Pads to two digits: 7 gives "07", while 101 keeps its three digits.
std::string folderName(int n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", n);
    return buf;
}

std::string withFileName(const std::string& title, const std::string& fileName) {
    return title + " (" + fileName + ")";
}

} // namespace

StackView::StackView(const Rect& frame) : ScrollView(frame) {
    // The common construction step of the interface file's list and one made in code.
    setVerticalScroller(new DarkScroller(makeRect(0, 0, 15, 100)));
    setHorizontalScroller(new DarkScroller(makeRect(0, 0, 100, 15)));
    setContentView(new StackContentView(makeRect(0, 0, frame.size.width, frame.size.height)));
    incrementalLoad_ = true;
    setSynchronizedScrollView(nullptr);
    // The base constructor cannot reach this class's setFrame override, so it is called here to
    // draw the background; an empty frame has nothing to draw.
    if (frame.size.width > 0 && frame.size.height > 0) setFrame(frame);
}

StackView::~StackView() {
    // The notification handlers and the animation's end callback capture this, so they are
    // withdrawn before the object goes.
    NotificationCenter::defaultCenter().removeObserver(this);
    if (reflow_) reflow_->stopAnimation();
}

// ---- the array

StackView::StackObjectList& StackView::shownList() {
    // The link is one level deep: the manager's own array is used even when the manager mirrors a
    // third list. Once the manager is destroyed the QPointer reads null and this list's own array
    // applies again.
    return dataManager_ ? dataManager_->stackObjectList_ : stackObjectList_;
}

// Keeps "no list yet" (nullptr) apart from a list that exists but is empty.
const StackView::StackObjectList* StackView::shownListIfAny() const {
    if (dataManager_) return dataManager_->hasList_ ? &dataManager_->stackObjectList_ : nullptr;
    return hasList_ ? &stackObjectList_ : nullptr;
}

// Returns a copy of the pointers, so later removals from the list do not disturb a caller that is
// still looping over the result.
StackView::StackObjectList StackView::stackObjectList() const {
    const StackObjectList* list = shownListIfAny();
    return list ? *list : StackObjectList{};
}

bool StackView::hasStackObjectList() const { return shownListIfAny() != nullptr; }

void StackView::setStackObjectList(StackObjectList list) {
    if (dataManager_) {
        log("Unable to set stackObjectList. StackViewDataManager already setted.");
        return;
    }
    // The comparison is by pointer: the same objects in the same order count as unchanged, equal
    // data in other objects does not. Testing hasList_ lets a first, empty list through, so that
    // it is recorded as existing.
    if (hasList_ && list == stackObjectList_) return;
    stackObjectList_ = std::move(list);
    hasList_ = true;
    retireCells();
    buildSubviews();
}

void StackView::setExifControlDisabled(bool on) {
    if (on == exifControlDisabled_) return;
    exifControlDisabled_ = on;
    // While mirroring, the order and titles belong to the manager, so only the flag changes.
    if (dataManager_ || stackObjectList_.empty()) return;
    // Must be read before the rebuild, which discards the cells holding the selection.
    const std::shared_ptr<StackObject> selected = selectedObject();
    std::stable_sort(stackObjectList_.begin(), stackObjectList_.end(),
                     [this](const auto& a, const auto& b) { return sortsBefore(*a, *b, exifControlDisabled_); });
    assignTitles(stackObjectList_, exifControlDisabled_);
    buildSubviews();
    if (!selected) return;
    const auto at = std::find(stackObjectList_.begin(), stackObjectList_.end(), selected);
    // The photograph is selected again at its new position. Had it not been found, the index would
    // equal the list's size, which selectObjectAtIndex treats as out of range and so selects
    // nothing.
    selectObjectAtIndex(at - stackObjectList_.begin());
}

void StackView::setStackViewDataManager(StackView* manager) {
    if (manager == this) {
        log("StackViewDataManager can not be itself");
        return;
    }
    if (manager == dataManager_.data()) return;
    dataManager_ = manager;
    retireCells();
    buildSubviews();
    auto& center = NotificationCenter::defaultCenter();
    // Dropping the former registration first leaves this list following one manager at most; with
    // nullptr it follows none and shows its own array.
    center.removeObserver(this, stackObjectRemovedNotification);
    if (manager)
        center.addObserver(this, stackObjectRemovedNotification, manager,
                           [this](const Notification&) { stackObjectRemovedFromStackViewDataManager(); });
}

void StackView::stackObjectRemovedFromStackViewDataManager() { buildSubviews(); }

// ---- scanning a project

bool StackView::sortsBefore(const StackObject& a, const StackObject& b, bool exifControlDisabled) {
    // A key decides only where the two values differ. Two photographs that both lack a value tie
    // on it and go on to the next key, down to the file name.
    if (int c = compare(a.ev(), b.ev(), true)) return c < 0;
    if (int c = compare(a.exposure(), b.exposure(), false)) return c < 0;
    if (int c = compare(a.aperture(), b.aperture(), false)) return c < 0;
    if (int c = compare(a.iso(), b.iso(), true)) return c < 0;
    if (exifControlDisabled)
        if (int c = compare(a.lumAverage(), b.lumAverage(), false)) return c < 0;
    return a.fileName() < b.fileName();
}

void StackView::assignTitles(const StackObjectList& list, bool exifControlDisabled) {
    if (list.empty()) return;
    // Taking the middle element gives a median only if the list is already sorted by exposure
    // value, so sort first. With three entries it is index 1, with four index 2. If that element
    // has no value, every title becomes a file name.
    const std::optional<float> median = list[list.size() / 2]->ev();
    const bool allAtMedian = median && std::all_of(list.begin(), list.end(), [&](const auto& o) {
        const auto ev = o->ev();
        return ev && *ev == *median;
    });
    for (const auto& object : list) {
        const auto ev = object->ev();
        const float aperture = static_cast<float>(object->aperture().value_or(0));
        // With all values equal every title would read "0.0 EV", so with the flag set file names
        // are used instead. A missing aperture was turned into 0 above and also ends here.
        if ((exifControlDisabled && allAtMedian) || !(aperture > 0) || !ev || !median) {
            object->setTitle(object->fileName());
            continue;
        }
        // Rounds to tenths, counted from the median. For values 12, 10 and 8 the median is 10: the
        // first gives -20 steps and "-2.0 EV", the last 20 steps and "2.0 EV".
        const float steps = std::round((*median - *ev) * 10.0f);
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.1f EV", static_cast<double>(steps) * 0.1);
        object->setTitle(buf);
    }
    // Equal titles are told apart by file name; later comparisons see the changed titles.
    for (const auto& b : list) {
        // If a and b are both titled "0.0 EV", the pass for a renames b to "0.0 EV (b)" and then a
        // to "0.0 EV (a)". The pass for b finds no equal title any more, so no name is appended
        // twice.
        bool found = false;
        const std::string title = b->title();
        for (const auto& f : list) {
            if (f == b || f->title() != title) continue;
            f->setTitle(withFileName(f->title(), f->fileName()));
            found = true;
        }
        if (found) b->setTitle(withFileName(title, b->fileName()));
    }
}

void StackView::setProjectPath(const std::string& path) {
    // The photographs are the manager's, so the path is not scanned.
    if (dataManager_) {
        retireCells();
        buildSubviews();
        return;
    }
    if (hasList_) {
        retireCells();
        setContentView(new StackContentView(bounds()));
        stackObjectList_.clear();
    }
    hasList_ = true;
    // The list now exists and is empty, which hasStackObjectList reports as true.
    if (path.empty()) return;

    std::error_code ec;
    for (int n = 1; n <= maximumFolderNumber; ++n) {
        const std::string folder = (std::filesystem::path(path) / folderName(n)).string();
        // Gaps in the numbering are skipped rather than ending the scan. With the error code
        // passed in, a folder that cannot be examined counts as missing instead of throwing.
        if (!std::filesystem::exists(folder, ec)) continue;
        auto slicer = ImageSlicerProjection::imageSlicerAtPath(folder);
        const Value d = slicer->slicerDescription();
        auto object = StackObject::make();
        // Provisional: assignTitles replaces it once the whole list is sorted and the median is
        // known.
        object->setTitle(folderName(n));
        object->setExposure(number(d, "ExposureTime"));
        object->setLumAverage(number(d, "LumAverage"));
        object->setAperture(number(d, "Aperture"));
        if (auto ev = number(d, "EV")) object->setEv(static_cast<float>(*ev));
        object->setFileName(d["FileName"].toString());
        object->setIso(number(d, "Iso"));
        object->setDirectory(folder);
        object->setImageSlicer(std::move(slicer));
        stackObjectList_.push_back(std::move(object));
    }
    std::stable_sort(stackObjectList_.begin(), stackObjectList_.end(),
                     [this](const auto& a, const auto& b) { return sortsBefore(*a, *b, exifControlDisabled_); });
    assignTitles(stackObjectList_, exifControlDisabled_);
    buildSubviews();
}

// ---- cells

double StackView::cellWidth() const { return std::trunc(bounds().size.width - scrollerMargin); }

// Also nullptr when the document view is of another type.
StackContentView* StackView::cellContainer() const { return dynamic_cast<StackContentView*>(documentView()); }

// The order is that of the document's subviews, which buildSubviews adds in list order. Selection
// indices depend on this match between cell position and photograph.
std::vector<StackThumbnailSubview*> StackView::cells() const {
    std::vector<StackThumbnailSubview*> out;
    if (View* doc = documentView())
        for (View* v : doc->subviews())
            if (auto* cell = dynamic_cast<StackThumbnailSubview*>(v)) out.push_back(cell);
    return out;
}

// Old cells leave with their document view later on the main loop, not at once: a rebuild may
// be asked for from inside one of their own event handlers or delegate calls.
void StackView::retireCells() {
    // The animation's targets point at the cells and the document view, so it has to stop before
    // they are taken away.
    if (reflow_) reflow_->stopAnimation();
    View* doc = documentView();
    if (!doc) return;
    doc->removeFromSuperview();
    if (contentView()) contentView()->setDocumentView(nullptr); // detached: not deleted here
    doc->deleteLater();
}

void StackView::buildSubviews() {
    setHasVerticalScroller(true);
    retireCells();
    auto* doc = new StackContentView(bounds());
    const double width = cellWidth();
    const StackObjectList list = stackObjectList();
    for (std::size_t i = 0; i < list.size(); ++i) {
        // Cells are stacked without gaps: the third one starts at twice the cell height.
        auto* cell = new StackThumbnailSubview(makeRect(0, kCellHeight * double(i), width, kCellHeight));
        cell->setStackObject(list[i]);
        cell->setStackView(this);
        cell->setHidden(true); // no delegate yet: nothing is announced
        // Set only after the cell is hidden, so the delegate first hears of it when
        // optimizeSubviewsDisplay shows it.
        cell->setStackViewDelegate(delegate_);
        cell->setAutoresizingMask(ViewMinXMargin | ViewMaxXMargin);
        doc->addSubview(cell);
    }
    doc->setFrame(makeRect(7, 0, width, kCellHeight * double(list.size())));
    // Has to precede the next two calls, since they find the cells, the visible part and the
    // content height through the document view.
    setDocumentView(doc);
    optimizeSubviewsDisplay();
    updateScroller();
}

void StackView::updateScroller() {
    View* doc = documentView();
    const double docHeight = doc ? std::trunc(doc->frame().size.height) : 0;
    // Fractions are cut off on both sides so that less than a point cannot bring up the scroller:
    // a frame of 300.4 and a document of 300.9 both count as 300, and none is shown.
    setHasVerticalScroller(std::trunc(frame().size.height) < docHeight);
}

void StackView::optimizeSubviewsDisplay() {
    const Rect visible = documentVisibleRect();
    for (StackThumbnailSubview* cell : cells()) cell->setHidden(!intersectsRect(cell->frame(), visible));
}

void StackView::subviewsNeedDisplay() {
    for (StackThumbnailSubview* cell : cells()) cell->setNeedsDisplay(true);
}

void StackView::thumbnailsNeedRefresh() {
    for (StackThumbnailSubview* cell : cells()) cell->thumbnailNeedsRefresh();
}

std::vector<std::shared_ptr<ImageSlicerProjection>> StackView::imageSlicerList() const {
    std::vector<std::shared_ptr<ImageSlicerProjection>> out;
    // Reads this list's own array even while a data manager is set, unlike stackObjectList.
    for (const auto& object : stackObjectList_) out.push_back(object->imageSlicer());
    return out;
}

// ---- selection

void StackView::addSelectionIndexObserver(const void* owner, std::function<void(bool)> observer) {
    selectionObservers_.emplace_back(owner, std::move(observer));
}

void StackView::removeSelectionIndexObserver(const void* owner) {
    // Drops every registration made under this owner, however many there are.
    std::erase_if(selectionObservers_, [owner](const auto& entry) { return entry.first == owner; });
}

void StackView::willChangeSelectionIndex() {
    // Works on a copy, so an observer may add or remove registrations while being called; one
    // removed during the round is still called in it.
    const auto observers = selectionObservers_;
    for (const auto& [owner, fn] : observers) fn(true);
}

void StackView::didChangeSelectionIndex() {
    const auto observers = selectionObservers_;
    for (const auto& [owner, fn] : observers) fn(false);
}

std::int64_t StackView::selectionIndex() const {
    const auto all = cells();
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i]->selected()) return static_cast<std::int64_t>(i);
    // More than one cell can be selected, because selectItemForView leaves the others alone; the
    // loop reports the first.
    return notFound;
}

std::shared_ptr<StackObject> StackView::selectedObject() const {
    for (StackThumbnailSubview* cell : cells())
        if (cell->selected()) return cell->stackObject();
    return nullptr;
}

std::int64_t StackView::indexForView(const View* view) const {
    const auto all = cells();
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i] == view) return static_cast<std::int64_t>(i);
    return notFound;
}

void StackView::selectItemForView(View* view) {
    auto* cell = dynamic_cast<StackThumbnailSubview*>(view);
    // A cell that has already been retired or removed is no longer among cells(), so it is ignored
    // and nothing is announced.
    if (!cell || indexForView(cell) == notFound) return;
    willChangeSelectionIndex();
    cell->setSelected(true);
    didChangeSelectionIndex();
}

void StackView::unselectSubviews() {
    // Runs without telling the observers; a caller that needs them told brackets it with
    // willChangeSelectionIndex and didChangeSelectionIndex.
    for (StackThumbnailSubview* cell : cells()) cell->setSelected(false);
}

void StackView::selectObjectAtIndex(std::int64_t index) {
    willChangeSelectionIndex();
    const auto all = cells();
    // Negative values and notFound both fail this test, so passing notFound clears the selection.
    const bool inRange = index >= 0 && index < static_cast<std::int64_t>(stackObjectList().size());
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i]->setSelected(inRange && static_cast<std::int64_t>(i) == index);
    didChangeSelectionIndex();
    setNeedsDisplay(true);
}

void StackView::setAutoUnselect(bool on) {
    for (StackThumbnailSubview* cell : cells()) cell->setAutoUnselect(on);
}

// ---- deletion and reflow

void StackView::removeViewForStackObject(const std::shared_ptr<StackObject>& object) {
    for (StackThumbnailSubview* cell : cells()) {
        if (cell->stackObject() != object) continue;
        // The cell may be the one whose mouse-up runs this; it goes once that has returned.
        cell->removeFromSuperview();
        cell->deleteLater();
        break;
    }
    refreshSubviewsFrames();
}

void StackView::removeStackObject(const std::shared_ptr<StackObject>& object) {
    // Changes the array and the manager's cell only; this list's own cell is left to
    // removeViewForStackObject.
    StackObjectList& list = shownList();
    if (auto it = std::find(list.begin(), list.end(), object); it != list.end()) list.erase(it);
    // The manager's own cell on the photograph goes too, or its list would show a removed one.
    if (StackView* manager = dataManager_.data()) manager->removeViewForStackObject(object);
}

void StackView::refreshSubviewsFrames() {
    // A second deletion may arrive during the animation; the running one is stopped before new
    // targets replace it.
    if (reflow_) reflow_->stopAnimation();
    View* doc = documentView();
    if (!doc) return;
    const double width = cellWidth();
    std::vector<ViewAnimation::Target> targets;
    const auto all = cells();
    // Places follow from the current position alone, which closes the gap: when the second of
    // three cells is gone, the third moves from twice the cell height to once.
    for (std::size_t i = 0; i < all.size(); ++i)
        targets.push_back({all[i], makeRect(0, kCellHeight * double(i), width, kCellHeight), std::nullopt});
    targets.push_back({doc, makeRect(0, 0, width, kCellHeight * double(all.size())), std::nullopt});
    reflow_ = std::make_unique<ViewAnimation>(std::move(targets), 0.5);
    reflow_->setAnimationBlockingMode(AnimationBlockingMode::Nonblocking);
    reflow_->setAnimationDidEnd([this](Animation&) { animationDidEnd(); });
    reflow_->startAnimation();
}

void StackView::animationDidEnd() {
    // During the slide each cell keeps its earlier hidden state; those that have moved into view
    // are shown here.
    optimizeSubviewsDisplay();
    updateScroller();
}

bool StackView::isReflowing() const { return reflow_ && reflow_->isAnimating(); }

// ---- scrolling in step

void StackView::stopSynchronizing() {
    synchronizedScrollView_ = nullptr;
    // This also ends the visibility updates on scrolling, which the same handler makes.
    // setSynchronizedScrollView registers it again, even for nullptr.
    NotificationCenter::defaultCenter().removeObserver(this, View::boundsDidChangeNotification);
}

void StackView::setSynchronizedScrollView(ScrollView* view) {
    stopSynchronizing();
    synchronizedScrollView_ = view;
    if (view && view->contentView()) view->contentView()->setPostsBoundsChangedNotifications(true);
    auto& center = NotificationCenter::defaultCenter();
    // No sender is given, so this list's own scrolling reaches the handler too and can update
    // which cells are visible.
    center.addObserver(this, View::boundsDidChangeNotification, nullptr,
                       [this](const Notification& note) { synchronizedViewContentBoundsDidChange(note); });
    // Runs the handler at once to refresh visibility. The sender is null and matches no clip view,
    // so this does not scroll the list to the other view's position.
    center.post(View::boundsDidChangeNotification, nullptr);
}

void StackView::synchronizedViewContentBoundsDidChange(const Notification& note) {
    ScrollView* other = synchronizedScrollView_.data();
    ClipView* otherClip = other ? other->contentView() : nullptr;
    if (otherClip && note.object == otherClip && contentView()) {
        const Point theirs = otherClip->documentVisibleRect().origin;
        const Point mine = contentView()->bounds().origin;
        if (theirs.x != mine.x || theirs.y != mine.y) {
            // Only the vertical position is taken over; the horizontal one stays this list's own.
            contentView()->scrollToPoint({mine.x, theirs.y});
            reflectScrolledClipView(contentView());
        }
    }
    if (delegate_ && delegate_->stackViewIsCurrentCacheLoader(this)) optimizeSubviewsDisplay();
}

// ---- geometry and background

void StackView::setFrame(const Rect& frame) {
    // An empty frame leaves no background, and then isOpaque is false and drawRect draws nothing.
    background_.reset();
    if (frame.size.width > 0 && frame.size.height > 0) {
        const auto art = Image::named("stack_background");
        background_ = Image::drawn(frame.size, [&](GraphicsContext& gc) {
            if (art && art->isValid())
                gc.drawImage(*art, {{0, 0}, frame.size}, {}, CompositingOperation::DestinationOver, 1);
        });
    }
    // The base class must take the new frame first, because both calls below measure against it.
    ScrollView::setFrame(frame);
    updateScroller();
    optimizeSubviewsDisplay();
}

void StackView::setFrameSize(Size size) {
    ScrollView::setFrameSize(size);
    updateScroller();
}

void StackView::drawRect(const Rect& dirty) {
    if (!background_) return;
    if (auto* gc = GraphicsContext::current()) {
        // The background is laid out bottom-up; the list itself is flipped.
        const Rect from = makeRect(dirty.origin.x, bounds().size.height - dirty.origin.y - dirty.size.height,
                                   dirty.size.width, dirty.size.height);
        // In a view 400 high, a dirty strip at y 100 with height 50 is copied from y 400 - 100 -
        // 50 = 250 of the picture.
        gc->drawImage(*background_, dirty, from, CompositingOperation::SourceOver, 1);
    }
}

} // namespace tonkara

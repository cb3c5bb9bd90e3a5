#pragma once
// The list of the project's photographs: a vertical, scrollable column of cells (one per
// StackObject) built from the project folder's numbered image folders, sorted by exposure and
// titled relative to the median exposure value. One photograph can be selected (observable as
// "selectionIndex") and one deleted through its cell's delete button, after the delegate agreed.
// The list tells its delegate which photographs become visible or hidden. A second list can mirror
// this one's photographs (the data manager) and follow another view's scrolling. Main thread only.
#include "app/classes/view/StackContentView.h"
#include "app/classes/imaging/StackObject.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ScrollView.h"

#include <QPointer>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace platform::ui {
class Image;
class ViewAnimation;
}

namespace tonkara {

class StackThumbnailSubview;
class StackViewDelegate;

class StackView : public platform::ui::ScrollView {
public:
    using StackObjectList = std::vector<std::shared_ptr<StackObject>>;
    // The platform's not-found index: the largest signed 64-bit integer.
    static constexpr std::int64_t notFound = std::numeric_limits<std::int64_t>::max();
    // Posted with the list as object after the user deleted a photograph.
    static constexpr const char* stackObjectRemovedNotification = "StackObjectRemoved";
    // The widest project numbering the scan looks at ("01" ... "101").
    static constexpr int maximumFolderNumber = 101;
    // Points the cells leave for the vertical scroller.
    static constexpr double scrollerMargin = 15;

    explicit StackView(const platform::Rect& frame = {});
    ~StackView() override;

    // Rebuilds the photographs and cells from the numbered image folders of `path` (empty: none,
    // which leaves an empty list). With a data manager only the cells are rebuilt.
    void setProjectPath(const std::string& path);

    // The photographs in display order: the data manager's when one is set.
    StackObjectList stackObjectList() const;
    // Whether an array exists (the first scan or setStackObjectList makes it).
    bool hasStackObjectList() const;
    // Takes `list` and rebuilds the cells; refused (logged) while a data manager is set.
    void setStackObjectList(StackObjectList list);
    StackView* stackViewDataManager() const { return dataManager_.data(); }
    // Shows `manager`'s photographs instead of this list's own and rebuilds whenever the manager
    // posts "StackObjectRemoved". Itself is refused (logged); the same manager again changes nothing.
    void setStackViewDataManager(StackView* manager);

    // Makes one hidden, unselected cell per photograph, then shows the visible ones.
    virtual void buildSubviews();
    // The cells in order (empty without a document view).
    std::vector<StackThumbnailSubview*> cells() const;
    // The document view holding the cells, or nullptr.
    StackContentView* cellContainer() const;
    // Truncated bounds width minus the scroller's 15 points.
    double cellWidth() const;

    // ---- selection ("selectionIndex")
    // Selects the cell at `index`, deselecting the others; out of range deselects every cell.
    // Always announced to the observers.
    void selectObjectAtIndex(std::int64_t index);
    // Position of the first selected cell, notFound when none.
    std::int64_t selectionIndex() const;
    std::shared_ptr<StackObject> selectedObject() const;
    // Position of `view` among the cells; notFound when it is not one.
    std::int64_t indexForView(const platform::ui::View* view) const;
    // Marks that cell selected inside an announced change, leaving the others.
    void selectItemForView(platform::ui::View* view);
    void unselectSubviews();
    // Sets the flag of every current cell (cells built later start with true).
    void setAutoUnselect(bool on);
    // Observers of "selectionIndex": called with true before a change and false after it.
    // `owner` groups registrations for removal and is never dereferenced.
    void addSelectionIndexObserver(const void* owner, std::function<void(bool prior)> observer);
    void removeSelectionIndexObserver(const void* owner);
    void willChangeSelectionIndex();
    void didChangeSelectionIndex();

    // ---- deletion and reflow
    // Removes the first cell showing `object` and starts the reflow (also when no cell showed it).
    void removeViewForStackObject(const std::shared_ptr<StackObject>& object);
    // Removes `object` from the array the list shows (the manager's when mirroring, whose cell on
    // it goes too: no list keeps a cell on a removed photograph).
    void removeStackObject(const std::shared_ptr<StackObject>& object);
    // Moves the remaining cells to their places and resizes the document view over 0.5 s
    // (non-blocking); visibility is recomputed at its end.
    void refreshSubviewsFrames();
    void animationDidEnd();
    bool isReflowing() const;

    // ---- scrolling in step with another view, visibility, redraws
    // Follows `view`'s vertical scrolling (nullptr: none); registers for bounds changes of any view.
    void setSynchronizedScrollView(platform::ui::ScrollView* view);
    void stopSynchronizing();
    void synchronizedViewContentBoundsDidChange(const platform::Notification& note);
    // Hides exactly the cells outside the visible part of the document.
    void optimizeSubviewsDisplay();
    void reloadCache() { optimizeSubviewsDisplay(); }
    void subviewsNeedDisplay();
    // Every shown cell renders its picture again at once.
    void thumbnailsNeedRefresh();
    // The projections of the list's own photographs, in order.
    std::vector<std::shared_ptr<ImageSlicerProjection>> imageSlicerList() const;

    // ---- flags and delegate
    bool exifControlDisabled() const { return exifControlDisabled_; }
    // A change sorts and titles the list's own photographs by the new rule at once (the shown
    // selection keeps its photograph) and rebuilds the cells.
    void setExifControlDisabled(bool on);
    bool incrementalLoad() const { return incrementalLoad_; }
    void setIncrementalLoad(bool on) { incrementalLoad_ = on; }
    StackViewDelegate* stackViewDelegate() const { return delegate_; }
    // Cells keep the delegate they were built with.
    void setStackViewDelegate(StackViewDelegate* delegate) { delegate_ = delegate; }

    // ---- geometry and drawing
    void setFrame(const platform::Rect& frame) override;
    void setFrameSize(platform::Size size) override;
    void drawRect(const platform::Rect& dirty) override;
    bool isOpaque() const override { return background_ != nullptr; }
    bool acceptsFirstResponder() const override { return true; }
    const std::shared_ptr<platform::ui::Image>& background() const { return background_; }

    // ---- the order and titles of a scan (exposed for the tests)
    // "ev" descending, "exposure" ascending, "aperture" ascending, "iso" descending, then (only
    // with exifControlDisabled) "lumAverage" ascending, and "fileName" ascending; absent values
    // after present ones.
    static bool sortsBefore(const StackObject& a, const StackObject& b, bool exifControlDisabled);
    // Titles relative to the median exposure value, file names where there is no aperture, then
    // duplicate titles told apart by their file names.
    static void assignTitles(const StackObjectList& list, bool exifControlDisabled);

protected:
    // Takes the document view with its cells away (deleted later).
    void retireCells();

private:
    StackObjectList& shownList();
    const StackObjectList* shownListIfAny() const;
    void updateScroller();
    void stackObjectRemovedFromStackViewDataManager();

    StackObjectList stackObjectList_;
    bool hasList_ = false;
    std::shared_ptr<platform::ui::Image> background_;
    bool exifControlDisabled_ = false;
    bool incrementalLoad_ = true;
    QPointer<platform::ui::ScrollView> synchronizedScrollView_; // not owned
    StackViewDelegate* delegate_ = nullptr;                   // not owned
    QPointer<StackView> dataManager_;                         // not owned
    std::unique_ptr<platform::ui::ViewAnimation> reflow_;
    std::vector<std::pair<const void*, std::function<void(bool)>>> selectionObservers_;
};

} // namespace tonkara

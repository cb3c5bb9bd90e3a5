#pragma once
// What the photograph list tells the application controller: which photographs become visible or
// hidden (so it keeps renderings of just those), deletions it may refuse, and selection changes.
// Photographs are passed shared: they stay alive for the whole call.
#include <cstdint>
#include <memory>

namespace tonkara {

class StackObject;
class StackView;

class StackViewDelegate {
public:
    virtual ~StackViewDelegate() = default;
    // A cell showing `object` became visible.
    virtual void stackViewLoadCache(const std::shared_ptr<StackObject>& object) = 0;
    // A cell showing `object` became hidden and dropped its picture.
    virtual void stackViewUnloadCache(const std::shared_ptr<StackObject>& object) = 0;
    // The user released a press on the cell's delete button; true lets the deletion go on.
    virtual bool stackViewCanDeleteThumbnail(const std::shared_ptr<StackObject>& object) = 0;
    // `object` has left the cells and the list's array.
    virtual void stackViewDeletedThumbnail(const std::shared_ptr<StackObject>& object) = 0;
    // After each bounds change: true makes `view` recompute which cells are visible.
    virtual bool stackViewIsCurrentCacheLoader(StackView* view) = 0;
    // At a press on a cell, before the selection changes. `oldIndex` is StackView::notFound when
    // nothing was selected.
    virtual void stackViewSelectionWillChangeWithNewIndex(std::int64_t newIndex, std::int64_t oldIndex,
                                                          bool autoUnselect) = 0;
};

} // namespace tonkara

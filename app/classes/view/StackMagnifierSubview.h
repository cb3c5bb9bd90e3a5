#pragma once
// One cell of the magnifier strip: the list cell's print and title, and a round glass (108 points,
// lower left corner at (61, 22)) showing the region of the cell's photograph under the selected
// lens, at the lens's magnification, with a cross-hair in the lens's colour. A photograph not yet
// pre-rendered ("Cached" not yet true), or busy under its image lock, shows a grey placeholder and
// is polled until it is rendered; the poll stops when the cell hides, leaves the strip (a rebuild)
// or its photograph gets another projection. The delete button is the fixed square
// (59, 114, 14, 14), not drawn. Main thread only; the picture renders as in the list.
#include "app/classes/view/StackThumbnailSubview.h"

#include <memory>

namespace tonkara {

class ImageSlicerProjection;
class StackViewMagnifierDelegate;

class StackMagnifierSubview : public StackThumbnailSubview {
public:
    static constexpr double pollDelay = 0.1;        // after a draw that showed the placeholder
    static constexpr double pollInterval = 0.05;    // while still not rendered

    explicit StackMagnifierSubview(const platform::Rect& frame = {});
    ~StackMagnifierSubview() override;

    void drawRect(const platform::Rect& dirty) override;
    platform::Rect deleteButtonFrame() const override;
    // Hiding stops the poll.
    void setHidden(bool hidden) override;

    // One poll: a rendered photograph redraws the cell; otherwise the next poll follows.
    void testCacheAvailablility();
    // A poll is scheduled.
    bool pollPending() const { return pollPending_; }

    StackViewMagnifierDelegate* stackViewMagnifierDelegate() const { return magnifierDelegate_; }
    void setStackViewMagnifierDelegate(StackViewMagnifierDelegate* delegate) { magnifierDelegate_ = delegate; }

    // 256 x 256 opaque grey (0.1) with the "loading" picture at (128 - w, 128 - h); made once.
    static const std::shared_ptr<platform::ui::Image>& placeholder();

private:
    void schedulePoll(const std::shared_ptr<ImageSlicerProjection>& projection, double delay);
    void cancelPoll();

    StackViewMagnifierDelegate* magnifierDelegate_ = nullptr;   // not owned
    std::weak_ptr<ImageSlicerProjection> polled_;   // the projection the poll waits for
    bool pollPending_ = false;
    char pollTarget_ = 0;   // its address names this cell's poll requests (renders use the cell's)
};

} // namespace tonkara

#pragma once
// The navigator: a small panel floating in one corner of the main image view while it shows the
// picture one to one. It holds a thumbnail of the whole picture (at most 256 x 256 points, at
// (5, 5)) on which the part visible in the main view is framed and the rest darkened. Dragging the
// frame scrolls the main view (through the delegate); dragging elsewhere moves the panel, which
// snaps to the nearest corner of the main view when released (a blocking 0.3 s animation).
// Flipped: top-left origin, y down. The projection and the delegate are not owned. Main thread.
#include "platform/graphics/BitmapImageRep.h"
#include "platform/ui/View.h"

#include <cstdint>
#include <memory>

namespace tonkara {

class ImageSlicerProjection;
class ZoomViewDelegate;

class ZoomView : public platform::ui::View {
public:
    // The corners of the main view: 0 top-left, 1 bottom-left, 2 top-right, 3 bottom-right.
    enum : std::uint64_t { TopLeft = 0, BottomLeft = 1, TopRight = 2, BottomRight = 3 };
    static constexpr double thumbnailSide = 256;
    static constexpr double inset = 5;          // the thumbnail's distance from the panel's edges
    static constexpr double snapDuration = 0.3;

    explicit ZoomView(const platform::Rect& frame = {});
    ~ZoomView() override;

    bool isFlipped() const override { return true; }
    bool acceptsFirstResponder() const override { return false; }

    ImageSlicerProjection* imageSlicerProjection() const { return imageSlicerProjection_; }
    // Ignored for the same projection; otherwise drops the thumbnail, sizes the panel to the
    // thumbnail plus 10 points, places it at its corner (without animation, when the superview
    // has a size) and redraws.
    void setImageSlicerProjection(ImageSlicerProjection* projection);
    ZoomViewDelegate* delegate() const { return delegate_; }
    void setDelegate(ZoomViewDelegate* d) { delegate_ = d; }

    std::uint64_t anchorPoint() const { return anchorPoint_; }
    // Stores the corner and places the panel there without animation (when the superview has a size).
    void setAnchorPoint(std::uint64_t corner);
    // Places the panel at its corner; animated, the call returns when the panel has arrived.
    void adjustFrameToAnchorPointAnimate(bool animate);
    // The frame the panel takes at its corner (the zero rectangle for an unknown corner).
    platform::Rect anchoredFrame() const;

    // The part of the picture visible in the main view, in navigator coordinates; the zero
    // rectangle without a projection or a thumbnail.
    platform::Rect zoomRect() const;
    // Marks the projection's navigator rendering (slot 2) for rendering again.
    void forceImageRefresh();

    bool isDraggingZoomFrame() const { return draggingZoomFrame_; }
    bool isDraggingView() const { return draggingView_; }
    // The snap animation is running (presses meanwhile are ignored).
    bool isSnapping() const { return snapping_; }

    void setFrameOrigin(platform::Point origin) override;   // the superview redraws
    void setFrameSize(platform::Size size) override;
    void drawRect(const platform::Rect& dirty) override;
    void mouseDown(const platform::ui::Event& e) override;
    void mouseDragged(const platform::ui::Event& e) override;
    void mouseUp(const platform::ui::Event& e) override;

private:
    // The thumbnail's size T and the picture's full size I; false when either has no area.
    bool geometry(platform::Size& T, platform::Size& I) const;
    platform::Rect delegateVisibleRect() const;   // the delegate's, or the zero rectangle
    void superviewNeedsDisplay();

    platform::Point mouseDown_;
    platform::Rect mouseDownDocumentVisisbleRect_;
    platform::Point delta_;
    bool draggingZoomFrame_ = false;
    bool draggingView_ = false;
    bool snapping_ = false;
    std::shared_ptr<platform::BitmapImageRep> zoomRep_;
    std::uint64_t anchorPoint_ = TopLeft;
    ZoomViewDelegate* delegate_ = nullptr;
    ImageSlicerProjection* imageSlicerProjection_ = nullptr;
};

} // namespace tonkara

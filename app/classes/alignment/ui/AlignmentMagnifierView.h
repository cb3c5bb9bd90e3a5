#pragma once
// A round magnifying lens of 220 × 220 points floating over the main image view: it shows the
// 220 × 220-pixel region of the photograph under it at full resolution, magnified 1 to 4 times,
// with a cross-hair in its colour, zoom buttons and a colour well. It can be dragged; one lens
// among its siblings is selected. Bottom-up coordinates inside a flipped main view. Main thread.
#include "app/classes/alignment/ui/AlignmentMagnifierViewDelegate.h"
#include "app/classes/alignment/ui/NSColorWellAlignmentMagnifierCustom.h"

#include "platform/graphics/Geometry.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"
#include "platform/ui/View.h"

#include <memory>

namespace tonkara {

class ImageSlicerProjection;

class AlignmentMagnifierView : public platform::ui::View {
public:
    static constexpr const char* AlignmentMagnifierViewSelectionChangedNotification =
        "AlignmentMagnifierViewSelectionChangedNotification";
    static constexpr double lensSide = 220;

    // A 220 × 220 lens centred on (0, 0), zoom 0 (100 %), observing the selection notification.
    AlignmentMagnifierView();
    // Stops observing (removeObserver is still the owner's first step) and lets go of the panel.
    ~AlignmentMagnifierView() override;

    // Centres the frame on `p` (the superview's coordinates) and stores the image point shown there.
    void setCenter(platform::Point p);
    // The lens centre in full-resolution image coordinates.
    platform::Point center() const { return center_; }
    // Centres the frame again on the stored image point (after the main view's layout changed).
    void adjustFrameWithCurrentCenter();
    // The image rectangle of the lens's size centred on the image point under the lens centre.
    platform::Rect cropRect();
    // The magnification index 0..3 (factor zoom + 1); a change redraws the lens.
    unsigned zoom() const { return zoom_; }
    void setZoom(unsigned zoom);
    bool selected() const { return selected_; }
    // On a change: redraws the lens and its superview; a newly selected lens takes over the shared
    // colour panel when it is visible.
    void setSelected(bool selected);
    // The colour well's colour.
    platform::ui::Color color() const { return colorWell_->color(); }
    NSColorWellAlignmentMagnifierCustom* colorWell() const { return colorWell_; }
    // Not owned.
    ImageSlicerProjection* imageSlicer() const { return imageSlicer_; }
    void setImageSlicer(ImageSlicerProjection* projection);
    AlignmentMagnifierViewDelegate* alignmentMagnifierViewDelegate() const { return delegate_; }
    // Not owned.
    void setAlignmentMagnifierViewDelegate(AlignmentMagnifierViewDelegate* d) { delegate_ = d; }
    // Stops observing the selection notification.
    void removeObserver();
    // The selection notification: the pressed lens selects itself and deselects its siblings.
    void selectionChangedNotification(const void* object);

    // With true, drops the cached front and tells the delegate; then requests the redraw.
    void setNeedsDisplay(bool flag = true) override;
    bool isFlipped() const override { return false; }
    // Whether `p` (lens coordinates) lies on the disc; presses elsewhere reach the views below.
    bool containsLensPoint(platform::Point p) const;

    void drawRect(const platform::Rect& dirty) override;
    // The frame, cross-hair, glass highlight, selection ring and control bar, built once into a
    // bitmap and drawn over the picture.
    void drawFront();
    void mouseDown(const platform::ui::Event& e) override;
    void mouseDragged(const platform::ui::Event& e) override;
    void mouseUp(const platform::ui::Event& e) override;

    // The zoom buttons (lens coordinates).
    const platform::ui::BezierPath& zoomLessPath() const { return zoomLessPath_; }
    const platform::ui::BezierPath& zoomMorePath() const { return zoomMorePath_; }
    bool zoomLessPressed() const { return zoomLessPressed_; }
    bool zoomMorePressed() const { return zoomMorePressed_; }
    // Whether a cached front is held (rebuilt lazily after each full redraw request).
    bool hasFrontRep() const { return frontRep_ != nullptr; }

private:
    void drawFrontInto(platform::ui::GraphicsContext& ctx);

    platform::Point mouseDown_;
    platform::Point delta_;
    ImageSlicerProjection* imageSlicer_ = nullptr;
    platform::ui::BezierPath zoomLessPath_, zoomMorePath_;
    bool zoomLessPressed_ = false, zoomMorePressed_ = false;
    NSColorWellAlignmentMagnifierCustom* colorWell_ = nullptr; // a child: Qt parenthood owns it
    bool isDragging_ = false;
    std::shared_ptr<platform::ui::Image> frontRep_;
    bool selected_ = false;
    AlignmentMagnifierViewDelegate* delegate_ = nullptr;
    unsigned zoom_ = 0;
    platform::Point center_;
};

} // namespace tonkara

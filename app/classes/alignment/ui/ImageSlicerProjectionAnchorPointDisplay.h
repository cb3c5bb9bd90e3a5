#pragma once
// The overlay with which the user aligns a photograph by hand on the main image view: up to eleven
// handles over the projected photograph (edge middles 0..3, corners 4..7, centre 8, rotation 9,
// zoom 10; 11 is none), their hit areas, and the drags that turn into new corners, offsets, rotation
// or zoom of the projection. A plain object, not a view: the main view sets its frame and projection
// before drawing, calls drawControlPoints() while it draws (y grows downward there) and hands it its
// pointer presses, drags and releases in its own coordinates. Main thread only.
#include "app/classes/alignment/ui/ImageSlicerProjectionAnchorPointDisplayDelegate.h"

#include "app/classes/imaging/ImageSlicerProjection.h"
#include "app/classes/imaging/PerspectiveMapping.h"

#include "platform/graphics/Geometry.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/Color.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace tonkara {

class ImageSlicerProjectionAnchorPointDisplay {
public:
    // Handle indices.
    static constexpr std::uint64_t topMiddleControlPoint = 0, rightMiddleControlPoint = 1,
                                   bottomMiddleControlPoint = 2, leftMiddleControlPoint = 3;
    static constexpr std::uint64_t upLeftControlPoint = 4, upRightControlPoint = 5, bottomRightControlPoint = 6,
                                   bottomLeftControlPoint = 7, centerControlPoint = 8, rotationControlPoint = 9,
                                   zoomControlPoint = 10, noControlPoint = 11;
    static constexpr std::size_t anchorCount = 11;
    // Arrow masks of drawXYArrowsAroundPoint.
    static constexpr unsigned horizontalArrows = 16, verticalArrows = 1;

    ImageSlicerProjectionAnchorPointDisplay() = default;
    // Shows the pointer again when destroyed in the middle of a drag.
    ~ImageSlicerProjectionAnchorPointDisplay();
    ImageSlicerProjectionAnchorPointDisplay(const ImageSlicerProjectionAnchorPointDisplay&) = delete;
    ImageSlicerProjectionAnchorPointDisplay& operator=(const ImageSlicerProjectionAnchorPointDisplay&) = delete;

    // ---- drawing and pointer handling (view coordinates of the main view) ----
    // Draws the enabled handles into the current graphics context and rebuilds the hit areas. With
    // editing off, no projection, a zero image size or no usable mapping nothing is drawn and no hit
    // area is left, so a later press selects nothing.
    void drawControlPoints();
    // A press selects the first handle (lower index first) whose hit area holds `p` and records the
    // drag's start values; it hides the pointer and tells the delegate. With editing off, without a
    // projection or without an inverse mapping it does nothing.
    void mouseDownAtLocation(platform::Point p);
    // Moves the selected handle (4..10) to `p`; the edge middles and no selection do nothing.
    void mouseDraggedAtLocation(platform::Point p);
    // Ends a drag: shows the pointer, selects nothing and tells the delegate (11). Nothing without
    // a selected handle.
    void mouseUpAtLocation(platform::Point p);

    // ---- the button panel's access ----
    std::uint64_t selectedControlPoint() const { return selectedAnchorPoint_; }
    // Sets the selected index; nothing else.
    void selectControlPoint(std::uint64_t index) { selectedAnchorPoint_ = index; }
    // 4..7: the corner's position; 8: (x offset, y offset); else (and without a projection) (0, 0).
    platform::Point pointForSelectedControlPoint() const;
    // 4..7: the corner becomes `p`; 8: the offsets become p's coordinates truncated; else nothing.
    void updateSelectedControlPointWithPoint(platform::Point p);
    // 9: the projection's rotation in degrees; else 0.
    double angleForSelectedControlPoint() const;
    // 9: the rotation becomes `degrees` in single precision (no limit). A NaN leaves the rotation as
    // it is; a value beyond the single-precision range is held at its largest finite value.
    void updateSelectedControlPointWithAngle(double degrees);

    // ---- properties ----
    // Not owned; a different projection drops the hit areas of the old one.
    ImageSlicerProjection* imageSlicerProjection() const { return imageSlicerProjection_; }
    void setImageSlicerProjection(ImageSlicerProjection* projection);
    // Its origin is the view position of the projection's output origin; its width is the
    // view-to-image scale of the centre drag.
    platform::Rect frame() const { return frame_; }
    void setFrame(platform::Rect frame) { frame_ = frame; }
    // Not owned.
    ImageSlicerProjectionAnchorPointDisplayDelegate* delegate() const { return delegate_; }
    void setDelegate(ImageSlicerProjectionAnchorPointDisplayDelegate* d) { delegate_ = d; }
    bool editionEnabled() const { return editionEnabled_; }
    void setEditionEnabled(bool on) { editionEnabled_ = on; }
    bool zoomAnchorPointEnabled() const { return zoomAnchorPointEnabled_; }
    void setZoomAnchorPointEnabled(bool on) { zoomAnchorPointEnabled_ = on; }
    bool middleAnchorPointsEnabled() const { return middleAnchorPointsEnabled_; }
    void setMiddleAnchorPointsEnabled(bool on) { middleAnchorPointsEnabled_ = on; }
    bool rotationAnchorPointEnabled() const { return rotationAnchorPointEnabled_; }
    void setRotationAnchorPointEnabled(bool on) { rotationAnchorPointEnabled_ = on; }
    bool distortionAnchorPointsEnabled() const { return distortionAnchorPointsEnabled_; }
    void setDistortionAnchorPointsEnabled(bool on) { distortionAnchorPointsEnabled_ = on; }

    // The view-space hit area of handle `index` from the last drawing; nullptr when it was not drawn.
    const platform::ui::BezierPath* anchorPath(std::uint64_t index) const;
    // Whether the pointer is hidden by a drag in progress.
    bool hidesPointer() const { return pointerHidden_; }

    // ---- drawing helpers ----
    // The outline of a handle circle about `center` (image coordinates) of integer `radius`, smoothed
    // through eight points and projected into the view; stroked (and filled when asked) in the
    // selected style when `index` is the selected handle (a negative index never is), dashed when
    // asked. Answers the outline (empty without a projection).
    platform::ui::BezierPath drawProjetedCircleWithCenterPoint(platform::Point center, int radius,
                                                               platform::Size imageSize, bool fill, bool dashed,
                                                               int index);
    // Arrow pairs about p + origin, turned by `degrees`: mask bit 16 the horizontal pair, bit 1 the
    // vertical pair.
    static void drawXYArrowsAroundPoint(platform::Point p, float degrees, unsigned arrows, platform::Point origin);
    // Sets `color` as the fill colour and answers the arrow from `from` to `to` (empty for a zero length).
    static platform::ui::BezierPath bezierPathWithArrowFromPoint(platform::Point from, platform::Point to,
                                                                 float tailWidth, float headWidth, float headLength,
                                                                 const platform::ui::Color& color);
    // The seven outline points of an arrow of `length` along the x axis from the origin.
    static std::array<platform::Point, 7> getAxisAlignedArrowPoints(float length, float tailWidth, float headWidth,
                                                                    float headLength);
    // A 16 × 16 point disc centred on `p`, green at half opacity with a 2-point dark outline.
    static void drawAnchorPointAtLocation(platform::Point p);

private:
    platform::Point projected(platform::Point imagePoint) const;
    platform::Point cornerValue(std::uint64_t index) const;
    void setCornerValue(std::uint64_t index, platform::Point p);
    void dropAnchorPaths();
    void hidePointer();
    void showPointer();

    bool zoomAnchorPointEnabled_ = true;
    bool editionEnabled_ = false;
    bool middleAnchorPointsEnabled_ = true;
    ImageSlicerProjection* imageSlicerProjection_ = nullptr;
    platform::Rect frame_;
    std::array<std::optional<platform::ui::BezierPath>, anchorCount> anchorPath_;
    std::uint64_t selectedAnchorPoint_ = noControlPoint;
    PerspectiveCoefficients cunprjCoefs_{};
    platform::Point startMousePoint_;
    platform::Point startOffset_;
    float startZoomFactor_ = 0;
    float startAngleFactor_ = 0;
    platform::Point startCorner_;
    ImageSlicerProjectionAnchorPointDisplayDelegate* delegate_ = nullptr;
    bool rotationAnchorPointEnabled_ = true;
    bool distortionAnchorPointsEnabled_ = true;
    bool pointerHidden_ = false;
};

} // namespace tonkara

#pragma once
// The main image view: one projection (a photograph of the set or the merged picture, any subclass)
// tone-mapped by the projection itself, either fitted into the view with a 10-point margin over a
// textured, shaded background, or one to one: a view-sized window onto the full-resolution picture
// with two scroller bands drawn by the view. Flipped: the origin is the top-left corner, y down.
//
// Drawing composes a raster of the view's size in parallel row bands on the high-priority global
// queue (the main thread waits) and hands it to the window in one draw: Qt cannot paint into a
// window from worker threads. The projection's slot-0 rendering is read under its image lock, since
// the pre-renderer renders into the same slot from its own thread.
//
// Which mode is in effect is decided in one place (isFullSizeDisplay): one-to-one needs the picture
// to be larger than the view in both directions. Drawing, the geometry that input and the lenses
// use, and the scrollers all follow that answer, so a one-to-one view drawn fitted also maps points
// as fitted; so do the pointer offsets, the knobs, the wheel and the navigator.
//
// Input: presses, drags and releases inside the visible area go to the anchor-point overlay when
// it exists, else to the pointing-device delegate (view coordinates when fitted, full-resolution
// image coordinates one to one); a release always goes, wherever the pointer is. The lenses and
// the navigator are subviews while shown and owned by the view throughout. Main thread only.
#include "app/classes/view/ImageSlicerProjectionDisplayViewDelegate.h"
#include "app/classes/view/ZoomView.h"
#include "app/classes/view/ZoomViewDelegate.h"
#include "app/classes/alignment/ui/AlignmentMagnifierViewDelegate.h"
#include "app/classes/alignment/ui/AnchorPointDisplayHost.h"

#include "platform/foundation/Value.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/ui/View.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tonkara {

class AlignmentDelegateProtocol;
class AlignmentMagnifierView;
class ImageSlicerProjection;
class ImageSlicerProjectionAnchorPointDisplay;
class ImageSlicerProjectionDisplayViewPointingDeviceDelegate;

class ImageSlicerProjectionDisplayView : public platform::ui::View, public AnchorPointDisplayHost,
                                         public ZoomViewDelegate, public AlignmentMagnifierViewDelegate {
public:
    static constexpr double fitMargin = 10;       // points on every side in fit mode
    static constexpr int whiteBorderWidth = 3;    // pixels burnt into the fitted rendering
    static constexpr double scrollerBandWidth = 15;

    explicit ImageSlicerProjectionDisplayView(const platform::Rect& frame = {});
    ~ImageSlicerProjectionDisplayView() override;

    bool isFlipped() const override { return true; }
    bool isOpaque() const override { return true; }
    bool acceptsFirstResponder() const override { return true; }

    // ---- the picture
    std::shared_ptr<ImageSlicerProjection> imageSlicerProjection() const override { return imageSlicerProjection_; }
    // Ignored for the projection already shown; otherwise the view redraws and then tells its
    // delegate (imageSlicerDidChanged) with the new one (nullptr: nothing shown).
    void setImageSlicerProjection(std::shared_ptr<ImageSlicerProjection> projection);
    // Asks the projection to drop its cached renderings.
    void forceImageRefresh();

    // ---- settings (the application leaves them at their defaults)
    bool drawBackgroundTexture() const { return drawBackgroundTexture_; }
    void setDrawBackgroundTexture(bool on);       // drops the cached background on a change
    bool enableWhiteBorder() const { return enableWhiteBorder_; }
    void setEnableWhiteBorder(bool on);           // marks the renderings stale on a change
    bool enableBounding() const { return enableBounding_; }
    void setEnableBounding(bool on);              // the crop-geometry overlay; marks the renderings stale

    // ---- the display mode
    // Requested mode: 0 fit, 1 one to one.
    std::uint64_t selectedDisplay() const { return selectedDisplay_; }
    // Ignored when unchanged. One to one attaches the navigator at its corner (and the first time
    // centres the picture, over the whole bounds); fit detaches it. Then redraws, re-centres the
    // lenses and rebuilds the tracking area.
    void setSelectedDisplay(std::uint64_t mode);
    // Whether one-to-one is in effect: requested, and the picture larger than the view in both
    // directions (strictly). Without a projection: no.
    bool isFullSizeDisplay() const;
    // One to one: the full-resolution picture point shown at the view's top-left corner.
    platform::Point contentOrigin() const { return contentOrigin_; }
    void setContentOrigin(platform::Point origin) { contentOrigin_ = origin; }
    bool firstFullSizeDisplay() const { return firstFullSizeDisplay_; }
    void setFirstFullSizeDisplay(bool on) { firstFullSizeDisplay_ = on; }

    // ---- geometry shared with input, lenses, navigator and the controller (view coordinates)
    // The picture's rectangle: fitted, its placement in the view; one to one, origin -contentOrigin
    // and the full-resolution size. Zero without a projection.
    platform::Rect adjustedImageRect() const;
    platform::Rect adjustedImageRect() override { return std::as_const(*this).adjustedImageRect(); }
    // One to one: {contentOrigin, bounds less the scroller bands}; fitted: the bounds.
    platform::Rect documentVisibleRect() const override;
    // The input area {0, 0, visible width, visible height}; its right and bottom edges are outside.
    platform::Rect inputArea() const;
    double scrollerWidth() const { return scrollerBandWidth; }
    platform::Rect horizontalKnobRect() const;
    platform::Rect verticalKnobRect() const;
    // The render size of fit mode: the bounds less the margins.
    platform::Size renderSize() const;

    // ---- scrolling (one to one; nothing while the picture is drawn fitted)
    // Sets contentOrigin to the rectangle's origin (the navigator clamps it); re-centres the lenses.
    bool scrollRectToVisible(const platform::Rect& r) override;
    // contentOrigin = (image size - visible size) / 2, unclamped; redraws.
    void centerDocumentVisibleRect();
    std::uint64_t scrollMode() const { return scrollMode_; }   // 0 none, 1 horizontal knob, 2 vertical
    ZoomView* zoomView() const { return zoomView_.get(); }

    // ---- the navigator's delegate
    void zoomViewScrolled(const platform::Rect& visible) override;
    void zoomViewDidFinishScroll() override;   // forwarded to zoomViewDelegate
    void zoomViewDidMove() override;           // forwarded to zoomViewDelegate

    // ---- pointer routing (p in view coordinates, rounded here)
    void pointingDeviceDownAtLocation(platform::Point p, float pressure);
    void pointingDeviceDraggedAtLocation(platform::Point p, float pressure);
    void pointingDeviceUpAtLocation(platform::Point p, float pressure);
    void pointingDeviceRightDownAtLocation(platform::Point p, float pressure);

    // ---- anchor-point overlay
    // Yes makes the overlay (editing on, handle groups from editionMode) unless it exists; no
    // removes it. Either change marks the renderings stale and redraws.
    void setEnableAnchorPoints(bool on);
    // 0 rotation and distortion handles, 1 zoom handle, 2 rotation handle, other: none; used at the
    // next creation of the overlay.
    std::uint64_t editionMode() const { return editionMode_; }
    void setEditionMode(std::uint64_t mode) { editionMode_ = mode; }

    // ---- magnifier lenses (owned; subviews while shown)
    // Without a projection: nullptr. Otherwise gives the lens the projection and this view as
    // delegate, centres it on the bounds' middle, adds it and lists it.
    AlignmentMagnifierView* addAlignmentMagnifierView(std::unique_ptr<AlignmentMagnifierView> lens);
    bool showMagnifierGlasses() const { return showMagnifierGlasses_; }
    // Showing puts existing lenses back where they were, or makes five over the picture; either
    // way lens 0 is selected. Hiding detaches them but keeps them.
    void setShowMagnifierGlasses(bool show);
    void deleteMagnifierGlasses();
    AlignmentMagnifierView* selectedAlignmentMagnifierView() const;
    const std::vector<std::unique_ptr<AlignmentMagnifierView>>& alignmentViews() const { return alignmentViews_; }
    void updateMagnifierViewsLocation();
    platform::Point imageLocationForPoint(platform::Point p) override;
    platform::Point adjustedImageLocationForPoint(platform::Point q) override;
    void alignmentMagnifierUpdated() override;

    // ---- brush cursor over the input area (nullopt: none)
    // Rebuilds the tracking area 0.1 s later, once for a burst of changes.
    void setBrushCursor(std::optional<platform::ui::Cursor> cursor);
    const std::optional<platform::ui::Cursor>& brushCursor() const { return brushCursor_; }
    void updateTrackingAreas() override;
    void mouseEntered(const platform::ui::Event& e) override;
    // A pen too large for a cursor picture: the view draws its circles around the pointer itself,
    // `diameter` view points wide with a hard core of `innerRatio` of that (nullopt: none).
    void setBrushOutline(std::optional<double> diameter, double innerRatio);
    std::optional<double> brushOutline() const { return brushOutline_; }
    void mouseMoved(const platform::ui::Event& e) override;
    void mouseExited(const platform::ui::Event& e) override;

    // ---- overlays and delegates (not owned)
    // The manual-alignment overlay while anchor points are on (owned), else nullptr; it is drawn
    // over the picture in either mode.
    ImageSlicerProjectionAnchorPointDisplay* anchorPointDisplay() const override { return anchorPointDisplay_.get(); }
    bool enableAnchorPoints() const { return anchorPointDisplay_ != nullptr; }
    ImageSlicerProjectionDisplayViewDelegate* imageSlicerProjectionDisplayViewDelegate() const { return delegate_; }
    void setImageSlicerProjectionDisplayViewDelegate(ImageSlicerProjectionDisplayViewDelegate* d) { delegate_ = d; }
    ImageSlicerProjectionDisplayViewPointingDeviceDelegate* pointingDeviceDelegate() const { return pointingDeviceDelegate_; }
    void setPointingDeviceDelegate(ImageSlicerProjectionDisplayViewPointingDeviceDelegate* d) { pointingDeviceDelegate_ = d; }
    ZoomViewDelegate* zoomViewDelegate() const { return zoomViewDelegate_; }
    void setZoomViewDelegate(ZoomViewDelegate* d) { zoomViewDelegate_ = d; }
    AlignmentDelegateProtocol* alignmentDelegate() const { return alignmentDelegate_; }
    void setAlignmentDelegate(AlignmentDelegateProtocol* d) { alignmentDelegate_ = d; }

    // ---- toolkit overrides
    void setNeedsDisplay(bool flag = true) override;   // then tells the delegate when flag is true
    void setFrameSize(platform::Size size) override;   // a new size drops the cached background
    void drawRect(const platform::Rect& dirty) override;
    void mouseDown(const platform::ui::Event& e) override;
    void mouseDragged(const platform::ui::Event& e) override;
    void mouseUp(const platform::ui::Event& e) override;
    void rightMouseDown(const platform::ui::Event& e) override;
    void tabletProximity(const platform::ui::Event& e) override;
    void scrollWheel(const platform::ui::Event& e) override;

    // ---- composition, exposed for tests and benchmarks
    // Fills `composite` (W x H, 3 samples, 8 bits, top row first) with `rendering` (8-bit RGB,
    // bottom row first, may be null) upright with its top-left corner at (x, y), clipped to the
    // composite, and every other pixel with the RGB of `background` (8-bit RGBA, top row first, at
    // least W x H) at the same place. Picture rows go in `bands` parallel bands of ceil(h / bands)
    // rows (0: one per worker of the high-priority queue), the margins in three more blocks; the
    // call returns when all are done.
    static void enfuse(platform::BitmapImageRep& composite, const platform::BitmapImageRep* rendering, int x, int y,
                       const platform::BitmapImageRep& background, std::size_t bands);
    // Sets every byte of the first and last three rows and of the first and last three pixels of
    // the other rows to 255 (an 8-bit RGB rendering).
    static void drawWhiteBorderOnImageRep(platform::BitmapImageRep& rendering);
    // The cached fit background (8-bit RGBA, top row first), built for the current bounds if needed.
    const platform::BitmapImageRep& backgroundRep();
    // Band count used by drawing; 0 (the default) means one per active processor.
    void setBandCount(std::size_t bands) { bandCount_ = bands; }

private:
    void drawAdjustedSizeRect();
    void drawFullsizeRect();
    void drawScrollers();
    void drawKnob(const platform::Rect& knob);
    void drawBoundings(platform::Point origin);
    void drawAnchorPoints(const platform::Rect& frame);
    // Composes into `composite` (resized to `size` and tagged with `profile` when needed); then
    // drawComposite draws it at the view's top-left corner.
    void compose(std::shared_ptr<platform::BitmapImageRep>& composite, platform::Size size,
                        const platform::BitmapImageRep* rendering, int x, int y, const platform::Bytes& profile);
    void drawComposite(const platform::BitmapImageRep& composite);
    static platform::Bytes profileOf(const ImageSlicerProjection& projection);
    // Where the delegate gets a routed point: as given when fitted, plus contentOrigin one to one.
    platform::Point delegateLocation(platform::Point p) const;
    // One routing for the four pointer phases: the overlay when it exists, else the delegate; then a redraw.
    enum class Phase { Down, Dragged, Up, RightDown };
    void route(Phase phase, platform::Point location, float pressure);
    void knobDrag(platform::Point current);
    // Stores a new origin: redraws and re-centres the lenses.
    void moveContentOrigin(platform::Point origin);
    platform::Size imageSize() const;

    bool drawBackgroundTexture_ = true;
    platform::Point contentOrigin_;
    platform::Rect cacheFrame_;
    std::shared_ptr<platform::BitmapImageRep> backgroundRep_;
    std::shared_ptr<platform::BitmapImageRep> enfuseImgRep_;         // fit composite, bounds size
    std::shared_ptr<platform::BitmapImageRep> fullSizeEnfuseImgRep_; // one-to-one composite, visible size
    platform::Bytes colorSyncProfileData_;
    std::shared_ptr<ImageSlicerProjection> imageSlicerProjection_;
    std::unique_ptr<ImageSlicerProjectionAnchorPointDisplay> anchorPointDisplay_;
    bool enableWhiteBorder_ = true;
    bool enableBounding_ = false;
    bool firstFullSizeDisplay_ = true;
    std::uint64_t selectedDisplay_ = 0;
    std::size_t bandCount_ = 0;
    platform::Point mouseDown_;
    platform::Point mouseDownContentOrigin_;
    std::uint64_t scrollMode_ = 0;
    std::vector<std::unique_ptr<AlignmentMagnifierView>> alignmentViews_;
    std::unique_ptr<ZoomView> zoomView_;
    std::shared_ptr<platform::ui::TrackingArea> trackingArea_;
    std::optional<platform::ui::Cursor> brushCursor_;
    std::optional<double> brushOutline_;
    double brushOutlineInner_ = 0;
    std::optional<platform::Point> outlineCentre_;   // the pointer over the input area
    void drawBrushOutline();
    bool showMagnifierGlasses_ = false;
    std::uint64_t editionMode_ = 0;

    ImageSlicerProjectionDisplayViewPointingDeviceDelegate* pointingDeviceDelegate_ = nullptr;
    ZoomViewDelegate* zoomViewDelegate_ = nullptr;
    ImageSlicerProjectionDisplayViewDelegate* delegate_ = nullptr;
    AlignmentDelegateProtocol* alignmentDelegate_ = nullptr;
};

} // namespace tonkara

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
// as fitted. Main thread only.
#include "app/classes/view/ImageSlicerProjectionDisplayViewDelegate.h"
#include "app/classes/alignment/ui/AnchorPointDisplayHost.h"

#include "platform/foundation/Value.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/ui/View.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tonkara {

class AlignmentDelegateProtocol;
class ImageSlicerProjection;
class ImageSlicerProjectionAnchorPointDisplay;
class ImageSlicerProjectionDisplayViewPointingDeviceDelegate;
class ZoomViewDelegate;

class ImageSlicerProjectionDisplayView : public platform::ui::View, public AnchorPointDisplayHost {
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
    void setSelectedDisplay(std::uint64_t mode) { selectedDisplay_ = mode; }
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
    // One to one: {contentOrigin, bounds less the scroller bands}; fitted: the bounds.
    platform::Rect documentVisibleRect() const;
    double scrollerWidth() const { return scrollerBandWidth; }
    platform::Rect horizontalKnobRect() const;
    platform::Rect verticalKnobRect() const;
    // The render size of fit mode: the bounds less the margins.
    platform::Size renderSize() const;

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

    // ---- composition, exposed for tests and benchmarks
    // Row ranges [start, end) of `rows` split into `bands` bands of ceil(rows / bands) rows; bands
    // that would hold no row are left out. `bands` 0 means one per active processor.
    static std::vector<std::pair<int, int>> rowBands(int rows, std::size_t bands);
    // Fills `composite` (W x H, 3 samples, 8 bits, top row first) with `rendering` (8-bit RGB,
    // bottom row first, may be null) upright with its top-left corner at (x, y), clipped to the
    // composite, and every other pixel with the RGB of `background` (8-bit RGBA, top row first, at
    // least W x H) at the same place. Picture rows go in `bands` parallel bands, the margins in
    // three more blocks; the call returns when all are done.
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

    ImageSlicerProjectionDisplayViewPointingDeviceDelegate* pointingDeviceDelegate_ = nullptr;
    ZoomViewDelegate* zoomViewDelegate_ = nullptr;
    ImageSlicerProjectionDisplayViewDelegate* delegate_ = nullptr;
    AlignmentDelegateProtocol* alignmentDelegate_ = nullptr;
};

} // namespace tonkara

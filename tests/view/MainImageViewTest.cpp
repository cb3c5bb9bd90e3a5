// The main image view offscreen over a fake projection whose pixels tell where they came from:
// fit placement and border, the one-to-one window and its scrollers, the mode test shared by
// drawing and geometry, and band composition that does not depend on the band count.
#include "app/classes/view/ImageSlicerProjectionDisplayView.h"
#include "app/classes/imaging/ImageSlicerProjection.h"
#include "FakeProjection.h"
#include "ViewTestSupport.h"

#include "platform/ui/RenderedView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>

using namespace tonkara;
using platform::BitmapImageRep;
using platform::Point;
using platform::Rect;
using platform::Size;
using platform::ui::RenderedView;
using viewtest::FakeProjection;
using viewtest::isPicture;
using viewtest::isWhite;

namespace {

// Keeps reported pictures in order of arrival. A null picture is stored as an entry too, so
// emptying the view counts as a change, and the shared pointers keep reported pictures alive as
// long as the delegate.
struct RecordingDelegate : ImageSlicerProjectionDisplayViewDelegate {
    std::vector<std::shared_ptr<ImageSlicerProjection>> changes;
    int needsDisplay = 0;
    void imageSlicerDidChanged(const std::shared_ptr<ImageSlicerProjection>& p) override { changes.push_back(p); }
    void imageSlicerProjectionNeedsDisplay() override { ++needsDisplay; }
};

} // namespace

TEST(MainImageView, FitPlacesPictureCentredWithBorderOverBackground) {
    ImageSlicerProjectionDisplayView view(platform::makeRect(0, 0, 220, 170));
    auto picture = FakeProjection::withSize(400, 200);   // fitted into 200 x 150: 200 x 100
    view.setImageSlicerProjection(picture);
    // A 10-point margin on each side leaves 200 x 150 for the picture. The scale is the smaller of
    // 200 / 400 and 150 / 200, so 0.5, and the 50 points left over in height are split: 10 + 50 /
    // 2 = 35.
    EXPECT_EQ(view.adjustedImageRect(), platform::makeRect(10, 35, 200, 100));
    EXPECT_EQ(view.documentVisibleRect(), view.bounds());

    RenderedView r(view);
    EXPECT_FALSE(picture->renderedWithoutLock);
    EXPECT_TRUE(isWhite(r.pixel({10, 35})));     // the 3-pixel border, top-left corner
    EXPECT_TRUE(isWhite(r.pixel({12, 80})));
    EXPECT_TRUE(isWhite(r.pixel({209, 134})));   // bottom-right corner
    EXPECT_FALSE(isWhite(r.pixel({13, 38})));
    // Upright: the picture's top rows at the top of the view.
    EXPECT_TRUE(isPicture(r.pixel({110, 40}), 200, 10));
    // The last two arguments are picture coordinates. The view point less the picture's origin is
    // (100, 94), and doubling it for the scale of 0.5 gives (200, 188). A picture drawn upside
    // down would fail here.
    EXPECT_TRUE(isPicture(r.pixel({110, 129}), 200, 188));
    // Outside the picture: the opaque background.
    const QColor margin = r.pixel({5, 80});
    EXPECT_EQ(margin.alpha(), 255);
    EXPECT_FALSE(isWhite(margin));
    const auto& bg = view.backgroundRep();
    const std::uint8_t* b = bg.row(80) + 4 * 5;
    EXPECT_TRUE(viewtest::near(margin, b[0], b[1], b[2], 2));
}

TEST(MainImageView, SmallPictureIsNotEnlargedAndOddMarginsGoLeftAndUp) {
    ImageSlicerProjectionDisplayView view(platform::makeRect(0, 0, 220, 170));
    view.setImageSlicerProjection(FakeProjection::withSize(51, 31));
    // (200 - 51) / 2 + 10 = 84.5 and (150 - 31) / 2 + 10 = 69.5 round up.
    EXPECT_EQ(view.adjustedImageRect(), platform::makeRect(85, 70, 51, 31));
    RenderedView r(view);
    EXPECT_TRUE(isWhite(r.pixel({85, 70})));
    EXPECT_FALSE(isWhite(r.pixel({84, 70})));
    EXPECT_TRUE(isWhite(r.pixel({135, 100})));
    EXPECT_FALSE(isWhite(r.pixel({136, 100})));
    EXPECT_TRUE(isPicture(r.pixel({85 + 10, 70 + 10}), 10, 10));
}

TEST(MainImageView, SwitchingTheBorderOffRendersAgain) {
    ImageSlicerProjectionDisplayView view(platform::makeRect(0, 0, 220, 170));
    auto picture = FakeProjection::withSize(400, 200);
    view.setImageSlicerProjection(picture);
    { RenderedView r(view); EXPECT_TRUE(isWhite(r.pixel({11, 36}))); }
    { RenderedView r(view); EXPECT_EQ(picture->renders, 1); }   // the cached rendering is reused
    // Changing the border must discard the cached rendering, or the old white edge would be drawn
    // again. The point one pixel inside the corner then shows picture (2, 2), at the scale of 0.5.
    view.setEnableWhiteBorder(false);
    RenderedView r(view);
    EXPECT_EQ(picture->renders, 2);
    EXPECT_TRUE(isPicture(r.pixel({11, 36}), 2, 2));
}

TEST(MainImageView, WithoutPictureShowsBackgroundInEitherMode) {
    ImageSlicerProjectionDisplayView view(platform::makeRect(0, 0, 120, 90));
    view.setSelectedDisplay(1);
    EXPECT_FALSE(view.isFullSizeDisplay());
    EXPECT_EQ(view.adjustedImageRect(), Rect{});
    RenderedView textured(view);
    EXPECT_EQ(textured.alpha({60, 45}), 255);
    // The inner shadow darkens the edges.
    EXPECT_LT(textured.gray({0, 45}), textured.gray({60, 45}));
    view.setDrawBackgroundTexture(false);
    RenderedView plain(view);
    EXPECT_TRUE(viewtest::nearGray(plain.pixel({60, 45}), 0.1, 1));
    EXPECT_TRUE(viewtest::nearGray(plain.pixel({119, 89}), 0.1, 1));   // no scroller bands
}

TEST(MainImageView, OneToOneShowsTheWindowOntoThePictureWithScrollers) {
    ImageSlicerProjectionDisplayView view(platform::makeRect(0, 0, 120, 100));
    auto picture = FakeProjection::withSize(400, 300);
    view.setImageSlicerProjection(picture);
    view.setSelectedDisplay(1);
    view.zoomView()->removeFromSuperview();   // the view's own drawing: the navigator would cover it
    view.setContentOrigin({50, 40});
    ASSERT_TRUE(view.isFullSizeDisplay());
    // This rectangle is in view coordinates, so scrolling to (50, 40) moves the picture's origin
    // by the opposite amount. The visible rectangle is in picture coordinates and loses 15 points
    // each way to the scrollers: 120 - 15 = 105 and 100 - 15 = 85.
    EXPECT_EQ(view.adjustedImageRect(), platform::makeRect(-50, -40, 400, 300));
    EXPECT_EQ(view.documentVisibleRect(), platform::makeRect(50, 40, 105, 85));
    // Horizontal knob: x = 120 * 50 / 400, width (105 / 400) * 120 - 15; vertical knob:
    // y = 85 * 40 / 300, height (85 / 300) * 100.
    const Rect h = view.horizontalKnobRect(), v = view.verticalKnobRect();
    EXPECT_DOUBLE_EQ(h.origin.x, 15);
    EXPECT_DOUBLE_EQ(h.origin.y, 85);
    // 105 / 400 * 120 is 31.5, and 15 taken off leaves 16.5. The vertical knob has no such
    // reduction and keeps its 28.33.
    EXPECT_NEAR(h.size.width, 16.5, 1e-5);
    EXPECT_DOUBLE_EQ(h.size.height, 15);
    EXPECT_DOUBLE_EQ(v.origin.x, 105);
    EXPECT_NEAR(v.origin.y, 85.0 * 40 / 300, 1e-5);
    EXPECT_DOUBLE_EQ(v.size.width, 15);
    EXPECT_NEAR(v.size.height, 85.0 / 3, 1e-4);

    RenderedView r(view);
    EXPECT_FALSE(picture->renderedWithoutLock);
    EXPECT_EQ(picture->lastRegion, platform::makeRect(50, 40, 105, 85));
    EXPECT_TRUE(isPicture(r.pixel({0, 0}), 50, 40));        // no white border in this mode
    EXPECT_TRUE(isPicture(r.pixel({104, 84}), 154, 124));
    // The bottom and right 15-point bands are the scrollers, never picture.
    EXPECT_TRUE(viewtest::nearGray(r.pixel({60, 92}), 0.09, 1));
    EXPECT_TRUE(viewtest::nearGray(r.pixel({112, 70}), 0.09, 1));
    // The horizontal knob runs from x = 15 to 31.5 and the vertical one from about y = 11.3 to
    // 39.7. These two points hit the knobs, while (60, 92) and (112, 70) above fall on the bare
    // track.
    EXPECT_TRUE(viewtest::nearGray(r.pixel({22, 92}), 0.15, 2));   // inside the horizontal knob
    EXPECT_TRUE(viewtest::nearGray(r.pixel({112, 25}), 0.15, 2));  // inside the vertical knob
}

TEST(MainImageView, OneToOneNeedsAPictureLargerThanTheViewInBothDirections) {
    struct Case {
        int w, h;
        bool fullSize;
    };
    // The view is 120 x 100. The second and third cases match it exactly in one direction, which
    // is not enough: the picture must be strictly larger both ways.
    for (const Case c : {Case{400, 300, true}, Case{120, 300, false}, Case{400, 100, false}, Case{60, 40, false}}) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        ImageSlicerProjectionDisplayView view(platform::makeRect(0, 0, 120, 100));
        view.setImageSlicerProjection(FakeProjection::withSize(c.w, c.h));
        view.setSelectedDisplay(1);
        // A non-zero origin gives the fallback something to get wrong: if it leaked into the
        // fitted geometry, the rectangle would differ from that of the second view, which is not
        // scrolled.
        view.setContentOrigin({7, 9});
        EXPECT_EQ(view.isFullSizeDisplay(), c.fullSize);
        if (c.fullSize) continue;
        // Drawn fitted, so it maps points as fitted: the same rectangle as a view in fit mode.
        ImageSlicerProjectionDisplayView fitted(platform::makeRect(0, 0, 120, 100));
        fitted.setImageSlicerProjection(view.imageSlicerProjection());
        EXPECT_EQ(view.adjustedImageRect(), fitted.adjustedImageRect());
        EXPECT_EQ(view.documentVisibleRect(), view.bounds());
        RenderedView r(view), f(fitted);
        // Comparing the whole images also rules out scroller bands or a navigator drawn over the
        // fitted picture.
        EXPECT_EQ(r.image(), f.image());
    }
}

TEST(MainImageView, OneToOneFillsWhatThePictureDoesNotCover) {
    ImageSlicerProjectionDisplayView view(platform::makeRect(0, 0, 120, 100));
    auto picture = FakeProjection::withSize(400, 300);
    picture->failRegion = true;
    view.setImageSlicerProjection(picture);
    view.setSelectedDisplay(1);
    view.zoomView()->removeFromSuperview();
    // The red behind the view would show through wherever the view left a pixel undrawn while the
    // picture delivers no region. The expected colour is the view's own background at the same
    // point.
    RenderedView r(view, platform::ui::Color::rgb(1, 0, 0));
    const QColor c = r.pixel({50, 50});
    EXPECT_EQ(c.alpha(), 255);
    const std::uint8_t* b = view.backgroundRep().row(50) + 4 * 50;
    EXPECT_TRUE(viewtest::near(c, b[0], b[1], b[2], 2));
}

TEST(MainImageView, BandCompositionDoesNotDependOnTheBandCount) {
    const int W = 37, H = 23;
    auto background = BitmapImageRep::make(W, H, 4, 8);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            std::uint8_t* p = background->row(y) + 4 * x;
            // The gradients stay within a byte, 3 * 36 = 108 and 5 * 22 = 110, and tell the
            // position: red the column, green the row.
            p[0] = static_cast<std::uint8_t>(3 * x), p[1] = static_cast<std::uint8_t>(5 * y), p[2] = 17, p[3] = 255;
        }
    auto rendering = BitmapImageRep::make(20, 11, 3, 8);
    for (int k = 0; k < 11; ++k)
        for (int i = 0; i < 20; ++i) {
            std::uint8_t* p = rendering->row(k) + 3 * i;
            // Red 250 lies above the highest background red of 108, so a pixel's source is
            // unambiguous. Green and blue hold the rendering's own row and column.
            p[0] = 250, p[1] = static_cast<std::uint8_t>(k), p[2] = static_cast<std::uint8_t>(i);
        }
    // Placed inside, and partly off the composite's right and bottom edges.
    for (const Point at : {Point{9, 6}, Point{30, 18}}) {
        std::vector<std::shared_ptr<BitmapImageRep>> composites;
        // One band serves as the reference. The 23 rows divide evenly by neither 3 nor 16, so
        // bands of unequal height are covered as well.
        for (std::size_t bands : {1u, 3u, 16u}) {
            auto c = BitmapImageRep::make(W, H, 3, 8);
            // The comparison below covers the whole plane, row padding included. Equal starting
            // bytes keep it from depending on bytes the composition leaves alone.
            std::memset(c->bitmapData(), 0x5a, c->bytesPerPlane());
            ImageSlicerProjectionDisplayView::enfuse(*c, rendering.get(), static_cast<int>(at.x),
                                                     static_cast<int>(at.y), *background, bands);
            composites.push_back(c);
        }
        for (const auto& c : composites)
            EXPECT_EQ(std::memcmp(c->bitmapData(), composites[0]->bitmapData(), c->bytesPerPlane()), 0);
        const auto& c = *composites[0];
        const int x = static_cast<int>(at.x), y = static_cast<int>(at.y);
        // Rendering row k is composite row y + 10 - k; margins are the background.
        EXPECT_EQ(c.row(y)[3 * x + 1], 10);
        EXPECT_EQ(c.row(y)[3 * x + 2], 0);
        EXPECT_EQ(c.row(y + 1)[3 * (x + 1) + 2], 1);
        EXPECT_EQ(c.row(y - 1)[3 * x], 3 * x);
        EXPECT_EQ(c.row(y)[3 * (x - 1) + 1], 5 * y);
        // At (9, 6) the rendering ends before x = 29 and y = 17, so the last pixel is background,
        // 108. At (30, 18) it would reach 50 and 29 and is clipped, so the last pixel is
        // rendering, 250.
        EXPECT_EQ(c.row(H - 1)[3 * (W - 1)], x + 20 <= W && y + 11 <= H ? 3 * (W - 1) : 250);
    }

    // And through the view.
    ImageSlicerProjectionDisplayView view(platform::makeRect(0, 0, 150, 120));
    view.setImageSlicerProjection(FakeProjection::withSize(640, 480));
    std::vector<QImage> drawn;
    for (std::size_t bands : {1u, 3u, 16u}) {
        view.setBandCount(bands);
        drawn.push_back(RenderedView(view).image());
    }
    EXPECT_EQ(drawn[0], drawn[1]);
    EXPECT_EQ(drawn[0], drawn[2]);
}

TEST(MainImageView, TellsItsDelegateAboutNewPicturesAndRedraws) {
    ImageSlicerProjectionDisplayView view(platform::makeRect(0, 0, 100, 80));
    RecordingDelegate delegate;
    view.setImageSlicerProjectionDisplayViewDelegate(&delegate);
    auto picture = FakeProjection::withSize(50, 50);
    view.setImageSlicerProjection(picture);
    view.setImageSlicerProjection(picture);   // the same one: ignored
    view.setImageSlicerProjection(nullptr);
    ASSERT_EQ(delegate.changes.size(), 2u);
    EXPECT_EQ(delegate.changes[0], picture);
    EXPECT_EQ(delegate.changes[1], nullptr);
    EXPECT_EQ(delegate.needsDisplay, 2);
    // Clearing the flag is not a request to draw, so the count stays at the two that the real
    // changes caused.
    view.setNeedsDisplay(false);
    EXPECT_EQ(delegate.needsDisplay, 2);
    // The delegate is declared after the view and destroyed before it, so it is detached here lest
    // the view call a dead object while it is torn down.
    view.setImageSlicerProjectionDisplayViewDelegate(nullptr);
}

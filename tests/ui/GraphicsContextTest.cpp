/*
 * Draws into small canvases through GraphicsContext and compares single pixels of the rendered
 * picture. Many cases run once unflipped and once flipped and expect the same result on screen,
 * since flipping a view changes its coordinates and must not turn text, images, gradients or
 * shadows over. Two ways of reading pixels are mixed: RenderedView's gray and pixel take a point
 * in the view's own coordinates, while pixels of image() are counted in rows from the top of the
 * screen.
 */
#include "platform/ui/BezierPath.h"
#include "platform/ui/Gradient.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/RenderedView.h"
#include "platform/ui/View.h"
#include <gtest/gtest.h>
#include <functional>

using namespace platform;
using namespace platform::ui;

namespace {

// A view that draws with a given function over a white background.
class Canvas : public View {
public:
    Canvas(Size s, bool flipped, std::function<void(GraphicsContext&, const Rect&)> fn)
        : View(makeRect(0, 0, s.width, s.height)), flipped_(flipped), fn_(std::move(fn)) {}
    bool isFlipped() const override { return flipped_; }
    // White goes down first, so a pixel the function leaves alone reads 255 and exact comparisons
    // work.
    void drawRect(const Rect&) override {
        auto& c = *GraphicsContext::current();
        c.setFillColor(Color::white());
        c.fillRect(bounds());
        fn_(c, bounds());
    }
private:
    bool flipped_;
    std::function<void(GraphicsContext&, const Rect&)> fn_;
};

// Ink (darkness summed) of the rows of the top and bottom halves of an image region, on screen.
std::pair<double, double> inkTopBottom(const QImage& img) {
    // Black adds 255 per pixel and white adds 0, so an untouched half sums to exactly 0. With an
    // odd height the middle row counts as bottom: of 5 rows, 0 and 1 are top.
    double top = 0, bottom = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            double ink = 255 - qGray(img.pixel(x, y));
            (y < img.height() / 2 ? top : bottom) += ink;
        }
    return {top, bottom};
}

std::shared_ptr<Image> topRedBottomBlue() {
    QImage img(4, 4, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) img.setPixel(x, y, y < 2 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
    return std::make_shared<Image>(img);
}

} // namespace

TEST(GraphicsContext, FlippedAndUnflippedViewsDrawTheSameTextUpright) {
    TextAttributes attrs;
    attrs.font = Font::boldSystemFont(30);
    attrs.alignment = TextAlignment::Center;
    QImage pictures[2];
    for (int flipped = 0; flipped < 2; ++flipped) {
        // The same place on screen: 10 points below the top, in each view's own terms.
        Rect r = flipped ? makeRect(0, 10, 60, 40) : makeRect(0, 10, 60, 40);
        // The canvas keeps the lambda, which holds r by reference, so the picture is taken inside
        // the loop body while r still exists.
        Canvas c({60, 60}, flipped, [&](GraphicsContext& g, const Rect&) { g.drawString("T", r, attrs); });
        pictures[flipped] = RenderedView(c).image();
    }
    // Unflipped: the rect spans y 10..50 from the bottom = 10..50 from the top too (60 high, centred).
    EXPECT_EQ(pictures[0], pictures[1]);
    // The copy is split into rows 10 to 27 and 28 to 45; an upside-down letter would put its bar
    // in the lower part.
    auto [top, bottom] = inkTopBottom(pictures[0].copy(0, 10, 60, 36));
    EXPECT_GT(top, bottom * 1.3) << "a T carries its bar at the top";
}

TEST(GraphicsContext, TextStartsAtTheTopOfItsRectOnScreen) {
    TextAttributes attrs;
    attrs.font = Font::systemFont(12);
    for (bool flipped : {false, true}) {
        Canvas c({100, 100}, flipped, [&](GraphicsContext& g, const Rect&) {
            g.drawString("Hello", makeRect(0, 0, 100, 100), attrs);
        });
        QImage img = RenderedView(c).image();
        // The text box fills the canvas, so one line of 12 point text starting at its top leaves
        // rows 50 to 99 blank.
        auto [top, bottom] = inkTopBottom(img);
        EXPECT_GT(top, 0) << flipped;
        EXPECT_EQ(bottom, 0) << flipped;
    }
}

TEST(GraphicsContext, TruncatedTextStaysInsideItsRect) {
    TextAttributes attrs;
    attrs.lineBreak = LineBreakMode::TruncateTail;
    Canvas c({200, 40}, true, [&](GraphicsContext& g, const Rect&) {
        g.drawString("A long title that cannot fit in the band", makeRect(10, 10, 60, 20), attrs);
    });
    // The text box spans x 10 to 70. Columns 5 and 75 lie five points outside it, where
    // overflowing text would leave ink.
    RenderedView r(c);
    for (int y = 0; y < 40; ++y) {
        EXPECT_EQ(r.gray({75, double(y)}), 255) << y;
        EXPECT_EQ(r.gray({5, double(y)}), 255) << y;
    }
}

TEST(GraphicsContext, GradientAt90DegreesRunsUpwardInBothFlips) {
    Gradient g(Color::black(), Color::white());
    for (bool flipped : {false, true}) {
        Canvas c({20, 100}, flipped, [&](GraphicsContext&, const Rect& b) { g.drawInRect(b, 90); });
        const QImage img = RenderedView(c).image();
        // Screen rows: the start colour (black) at the bottom, white at the top.
        EXPECT_LT(qGray(img.pixel(10, 98)), 20) << flipped;
        EXPECT_GT(qGray(img.pixel(10, 1)), 235) << flipped;
        EXPECT_NEAR(qGray(img.pixel(10, 50)), 128, 8) << flipped;
    }
    Canvas c({100, 20}, false, [&](GraphicsContext&, const Rect& b) { g.drawInRect(b, 0); });
    const QImage img = RenderedView(c).image();
    EXPECT_LT(qGray(img.pixel(1, 10)), 20);
    EXPECT_GT(qGray(img.pixel(98, 10)), 235);
}

TEST(GraphicsContext, GradientStopsOutsideTheUnitRangeAreClampedByInterpolation) {
    // Zero is halfway between -1 and 1, so the clamped first stop sits at 0 with grey 0.5 instead
    // of keeping black.
    Gradient g({{Color::black(), -1.0}, {Color::white(), 1.0}});
    auto stops = g.clampedStops();
    ASSERT_EQ(stops.size(), 2u);
    EXPECT_DOUBLE_EQ(stops.front().location, 0);
    EXPECT_NEAR(stops.front().color.red, 0.5, 1e-9);
    // The last colour is taken at 1, where the ramp from 0.25 to 1.5 has covered 0.75 of its 1.25
    // length: 0.75 / 1.25 = 0.6.
    Gradient h({{Color::black(), 0.0}, {Color::black(), 0.25}, {Color::white(), 1.5}});
    auto s = h.clampedStops();
    EXPECT_NEAR(s.back().color.red, 0.6, 1e-9); // 0.75 of the way from 0.25 to 1.5
    Canvas c({100, 20}, false, [&](GraphicsContext&, const Rect& b) { g.drawInRect(b, 0); });
    EXPECT_NEAR(qGray(RenderedView(c).image().pixel(0, 10)), 128, 8);
}

TEST(GraphicsContext, InnerShadowDarkensTheInsideEdgeAndNotTheOutside) {
    Shadow sh{{0, -4}, 2, Color::black()}; // cast downward on screen
    // The box is centred in the canvas, so it covers the same rows in both flips. An offset of 4
    // puts the shadow band at about rows 20 to 24, which is why row 21 is dark and row 50 is not.
    Rect box = makeRect(20, 20, 60, 60);
    for (bool flipped : {false, true}) {
        Canvas c({100, 100}, flipped, [&](GraphicsContext& g, const Rect&) { g.drawInnerShadow(BezierPath::rect(box), sh); });
        RenderedView r(c);
        const QImage& img = r.image();
        // Screen rows: the box spans 20..80. The outside above the top edge casts onto the inside top.
        EXPECT_LT(qGray(img.pixel(50, 21)), 90) << flipped;
        EXPECT_GT(qGray(img.pixel(50, 77)), 240) << flipped; // bottom inside edge: no shadow
        EXPECT_GT(qGray(img.pixel(50, 50)), 240) << flipped; // centre untouched
        EXPECT_EQ(qGray(img.pixel(50, 18)), 255) << flipped; // outside untouched
        EXPECT_EQ(qGray(img.pixel(50, 83)), 255) << flipped;
        EXPECT_EQ(qGray(img.pixel(15, 50)), 255) << flipped;
    }
}

TEST(GraphicsContext, OuterShadowOffsetIsOnScreenWhateverTheFlip) {
    for (bool flipped : {false, true}) {
        Canvas c({100, 100}, flipped, [&](GraphicsContext& g, const Rect&) {
            // With no blur the shadow is a hard copy of the square at rows 40 to 80. The white
            // fill hides it down to row 70, so row 75 is black while row 50 stays white.
            g.setShadow(Shadow{{0, -10}, 0, Color::black()});
            g.setFillColor(Color::white());
            g.fillRect(makeRect(30, 30, 40, 40));
        });
        const QImage img = RenderedView(c).image();
        // The square covers screen rows 30..70; the shadow sits 10 lower.
        EXPECT_LT(qGray(img.pixel(50, 75)), 10) << flipped;
        EXPECT_EQ(qGray(img.pixel(50, 25)), 255) << flipped;
        EXPECT_EQ(qGray(img.pixel(50, 50)), 255) << flipped;
    }
}

TEST(GraphicsContext, BlurredShadowFadesOut) {
    Canvas c({100, 100}, true, [&](GraphicsContext& g, const Rect&) {
        g.setShadow(Shadow{{0, 0}, 8, Color::black()});
        g.setFillColor(Color::white());
        g.fillRect(makeRect(30, 30, 40, 40));
    });
    const QImage img = RenderedView(c).image();
    // The square ends at 70, so the samples lie 2, 10 and 25 points past its edge: two on the
    // fall-off and one beyond the reach of the blur.
    int near = qGray(img.pixel(50, 72)), far = qGray(img.pixel(50, 80)), beyond = qGray(img.pixel(50, 95));
    EXPECT_LT(near, far);
    EXPECT_LT(far, 255);
    EXPECT_EQ(beyond, 255);
}

TEST(GraphicsContext, ImagesAreDrawnUprightAndMirroredByNegativeSourceRects) {
    auto img = topRedBottomBlue();
    for (bool flipped : {false, true}) {
        Canvas c({40, 40}, flipped, [&](GraphicsContext& g, const Rect&) {
            g.drawImage(*img, makeRect(0, 0, 40, 40));
        });
        const QImage out = RenderedView(c).image();
        EXPECT_EQ(out.pixelColor(20, 5), QColor(Qt::red)) << flipped;
        EXPECT_EQ(out.pixelColor(20, 35), QColor(Qt::blue)) << flipped;
    }
    Canvas m({40, 40}, false, [&](GraphicsContext& g, const Rect&) {
        // The negative height starts the source at y 4 and reads it backwards to 0, so the blue
        // half comes out on top.
        g.drawImage(*img, makeRect(0, 0, 40, 40), makeRect(0, 4, 4, -4));
    });
    EXPECT_EQ(RenderedView(m).image().pixelColor(20, 5), QColor(Qt::blue));
}

TEST(GraphicsContext, ImageFractionAndSmoothing) {
    auto img = topRedBottomBlue();
    Canvas c({40, 40}, true, [&](GraphicsContext& g, const Rect&) {
        g.setImageInterpolation(ImageInterpolation::None);
        // The empty source rect draws the whole picture. Each source row covers ten canvas rows,
        // so the colour changes between rows 19 and 20.
        g.drawImage(*img, makeRect(0, 0, 40, 40), {}, CompositingOperation::SourceOver, 0.5);
    });
    const QImage out = RenderedView(c).image();
    EXPECT_NEAR(out.pixelColor(20, 5).green(), 128, 3); // half red over white
    // Without smoothing the edge between the halves stays sharp.
    EXPECT_EQ(out.pixelColor(20, 19), out.pixelColor(20, 5));
    EXPECT_EQ(out.pixelColor(20, 20), out.pixelColor(20, 35));
}

TEST(GraphicsContext, BottomRowFirstBitmapsAreTurnedUpright) {
    auto rep = BitmapImageRep::make(2, 2, 3, 8);
    // Row 0 holds the picture's bottom row: blue; row 1 the top: red.
    for (int x = 0; x < 2; ++x) {
        // Pixels are three packed bytes: offset x * 3 is red and x * 3 + 2 is blue. The final true
        // given to drawBitmap says that row 0 is the bottom.
        rep->row(0)[x * 3 + 2] = 255;
        rep->row(1)[x * 3] = 255;
    }
    Canvas c({20, 20}, true, [&](GraphicsContext& g, const Rect&) { g.drawBitmap(*rep, makeRect(0, 0, 20, 20), true); });
    const QImage out = RenderedView(c).image();
    EXPECT_EQ(out.pixelColor(10, 2), QColor(Qt::red));
    EXPECT_EQ(out.pixelColor(10, 17), QColor(Qt::blue));
}

TEST(GraphicsContext, EvenOddRuleLeavesTheHoleOpen) {
    BezierPath ring = BezierPath::oval(makeRect(10, 10, 80, 80));
    ring.appendOval(makeRect(30, 30, 40, 40));
    // The rule is stored in the path and serves both containsPoint and fillPath. The centre lies
    // within both ovals, an even count, so it is outside; (20, 50) is 30 from the centre, between
    // the radii 20 and 40, and lies within one.
    ring.setWindingRule(WindingRule::EvenOdd);
    EXPECT_FALSE(ring.containsPoint({50, 50}));
    EXPECT_TRUE(ring.containsPoint({20, 50}));
    Canvas c({100, 100}, false, [&](GraphicsContext& g, const Rect&) {
        g.setFillColor(Color::black());
        g.fillPath(ring);
    });
    RenderedView r(c);
    EXPECT_EQ(r.gray({50, 50}), 255);
    EXPECT_EQ(r.gray({20, 50}), 0);
}

TEST(GraphicsContext, ClippingToCircleAndRect) {
    Canvas c({100, 100}, false, [&](GraphicsContext& g, const Rect& b) {
        g.saveGraphicsState();
        g.clipToCircle({50, 50}, 20);
        g.setFillColor(Color::black());
        g.fillRect(b);
        // Drops the circle clip before the next one is set. The point (5, 5) is about 64 from the
        // circle's centre, so red could not show there with that clip still active.
        g.restoreGraphicsState();
        g.clipToRect(makeRect(0, 0, 10, 10));
        g.setFillColor(Color::redColor());
        g.fillRect(b);
    });
    RenderedView r(c);
    EXPECT_EQ(r.gray({50, 50}), 0);
    EXPECT_EQ(r.gray({50, 75}), 255);
    EXPECT_EQ(r.pixel({5, 5}), QColor(Qt::red)); // bottom-left corner in y-up terms
    EXPECT_EQ(r.gray({95, 95}), 255);
}

TEST(GraphicsContext, StrokeCapsAndJoins) {
    BezierPath line = BezierPath::line({20, 50}, {80, 50});
    line.setLineWidth(10);
    for (LineCap cap : {LineCap::Butt, LineCap::Square}) {
        // A square cap lengthens the line by half its width, here 5, so it starts at x 15 instead
        // of 20. The sample at x 17 falls between the two.
        line.setLineCap(cap);
        Canvas c({100, 100}, true, [&](GraphicsContext& g, const Rect&) {
            g.setStrokeColor(Color::black());
            g.strokePath(line);
        });
        RenderedView r(c);
        EXPECT_EQ(r.gray({50, 50}), 0);
        EXPECT_EQ(r.gray({17, 50}), cap == LineCap::Square ? 0 : 255);
    }
}

TEST(GraphicsContext, PatternTilesUprightFromTheOrigin) {
    auto tile = topRedBottomBlue();
    Canvas c({8, 8}, false, [&](GraphicsContext& g, const Rect& b) { g.fillWithPattern(BezierPath::rect(b), *tile); });
    RenderedView r(c);
    // y-up tiles of 4: the first tile spans y 0..4 with its red half on top.
    EXPECT_EQ(r.pixel({1, 3}), QColor(Qt::red));
    EXPECT_EQ(r.pixel({1, 0}), QColor(Qt::blue));
    EXPECT_EQ(r.pixel({1, 7}), QColor(Qt::red));
}

TEST(GraphicsContext, TransparencyLayerIsCompositedWithItsAlpha) {
    Canvas c({20, 20}, false, [&](GraphicsContext& g, const Rect& b) {
        // Alpha is set before the layer opens and applies to the layer as a whole. Applied to both
        // fills separately it would leave a quarter of the white, about 64, instead of 128.
        g.setAlpha(0.5);
        g.beginTransparencyLayer();
        g.setFillColor(Color::black());
        g.fillRect(b);
        g.fillRect(b); // inside the layer: opaque, not darker than once at 50 %
        g.endTransparencyLayer();
    });
    EXPECT_NEAR(RenderedView(c).gray({10, 10}), 128, 2);
}

TEST(GraphicsContext, CopyWithClearErases) {
    QImage img(10, 10, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::black);
    {
        // The context ends with this block, before the pixels are read. Blending a clear colour in
        // the ordinary way would change nothing; Copy replaces the pixels, alpha included.
        GraphicsContext g(img);
        g.setFillColor(Color::clear());
        g.fillRect(makeRect(0, 0, 5, 10), CompositingOperation::Copy);
    }
    EXPECT_EQ(qAlpha(img.pixel(2, 5)), 0);
    EXPECT_EQ(qAlpha(img.pixel(7, 5)), 255);
}

TEST(GraphicsContext, MissingNamedPictureDrawsNothing) {
    // A failed lookup still gives a non-null image, so it is isValid that tells the two cases
    // apart, not the pointer.
    auto img = Image::named("no-such-picture-anywhere.png");
    ASSERT_TRUE(img);
    EXPECT_FALSE(img->isValid());
    Canvas c({10, 10}, false, [&](GraphicsContext& g, const Rect& b) { g.drawImage(*img, b); });
    EXPECT_EQ(RenderedView(c).gray({5, 5}), 255);
}

TEST(GraphicsContext, DrawingIntoAnImageHasABottomLeftOrigin) {
    auto img = Image::drawn({10, 10}, [](GraphicsContext& g) {
        // The strip from y 0 to 3 is rows 7 to 9 of the QImage. Row 0 stays transparent, as
        // nothing paints a background here.
        g.setFillColor(Color::black());
        g.fillRect(makeRect(0, 0, 10, 3));
    });
    EXPECT_EQ(qAlpha(img->qimage().pixel(5, 9)), 255);
    EXPECT_EQ(qAlpha(img->qimage().pixel(5, 0)), 0);
}

// A path that starts with an arc (and one emptied and reused) has no stray edge from the origin.
TEST(BezierPathTest, FirstArcStartsThePathWithoutALineFromTheOrigin) {
    BezierPath arc;
    // The half circle spans x 30 to 70 and y 50 to 70. A line from the origin would pull both
    // minimums to 0.
    arc.appendArc({50, 50}, 20, 0, 180, false);
    EXPECT_NEAR(minY(arc.bounds()), 50, 1e-6);
    EXPECT_NEAR(minX(arc.bounds()), 30, 1e-6);
    arc.removeAllPoints();
    arc.setWindingRule(WindingRule::EvenOdd);
    // The quarter runs from (70, 50) to (50, 70). Joined to the origin it would enclose (5, 5),
    // which is why that point is tested.
    arc.appendArc({50, 50}, 20, 0, 90, false);
    EXPECT_NEAR(minX(arc.bounds()), 50, 1e-6);
    EXPECT_FALSE(arc.containsPoint({5, 5}));

    BezierPath pie; // a move first: the arc joins it with a line, as a pie slice needs
    pie.moveTo({50, 50});
    pie.appendArc({50, 50}, 20, 0, 90, false);
    pie.closePath();
    // This point lies on the centre's side of the chord from (70, 50) to (50, 70), so without the
    // move the closed path would leave it out.
    EXPECT_TRUE(pie.containsPoint({55, 55}));
}

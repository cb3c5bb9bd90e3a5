/*
 * Checks the page transitions of two tab views by drawing them offscreen and comparing pixel
 * colours while a manual clock stands in for real time. A red and a blue page make it visible
 * which page covers a point. The CATabView tests start a transition, advance the clock by hand to
 * a chosen moment, and look at the layers, the pixels and the selected index. In the
 * AnimatingTabView tests the selecting call itself runs the clock to the end, so a subclass
 * records each frame as it is drawn and the test examines the record afterwards.
 */
#include "app/classes/view/AnimatingTabView.h"
#include "app/classes/view/CATabView.h"
#include "ViewTestSupport.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/ManualClock.h"
#include "platform/ui/RenderedView.h"
#include "platform/ui/Window.h"
#include <gtest/gtest.h>
#include <vector>

using namespace platform;
using namespace platform::ui;
using namespace tonkara;
using namespace viewtest;

namespace {
// A page that is one colour all over.
class Swatch : public View {
public:
    explicit Swatch(Color c) : View(makeRect(0, 0, 10, 10)), colour(c) {}
    void drawRect(const Rect&) override {
        if (auto* ctx = GraphicsContext::current()) {
            ctx->setFillColor(colour);
            ctx->fillRect(bounds());
        }
    }
    Color colour;
};

constexpr double kW = 200, kH = 100;

// Red is added first and so has index 0, blue index 1, and the tests rely on that order. The
// returned pointers let a test ask where each page is attached. A template, because it serves both
// kinds of tab view.
template <class Tab> std::pair<Swatch*, Swatch*> addRedAndBluePages(Tab& tab) {
    auto* red = new Swatch(Color::redColor());
    auto* blue = new Swatch(Color::blueColor());
    tab.addTabViewItem(std::make_unique<TabViewItem>("red", red));
    tab.addTabViewItem(std::make_unique<TabViewItem>("blue", blue));
    return {red, blue};
}

// The allowance of 8 per channel absorbs rounding and blending.
bool isRed(const QColor& c) { return near(c, 255, 0, 0, 8); }
bool isBlue(const QColor& c) { return near(c, 0, 0, 255, 8); }
} // namespace

TEST(CATabView, FadeBlendsBothPagesThenSelectsTheOtherAndIgnoresASecondRequest) {
    ManualClock clock;
    CATabView tab(makeRect(0, 0, kW, kH));
    auto [red, blue] = addRedAndBluePages(tab);
    EXPECT_DOUBLE_EQ(tab.duration(), 0.75);
    EXPECT_FALSE(tab.isReversed());

    // The transition only starts here. Nothing moves until the clock is advanced, so the state
    // right after this call is that of the first moment.
    tab.fadeTransition();
    ASSERT_TRUE(tab.isAnimating());
    EXPECT_EQ(red->superview(), nullptr) << "the front page leaves while its snapshot shows";
    tab.slideTransition(); // ignored: one transition at a time
    ASSERT_NE(tab.containerLayer(), nullptr);
    EXPECT_EQ(tab.containerLayer()->sublayers[1].opacity, 0) << "still the fade";

    clock.advance(0.375); // half time: ease-in-ease-out is half-way too
    // Red at half opacity over black gives 128, the blue layer at half opacity halves that to 64
    // and adds 128 blue. At 0.375 s the time lies between frames 22 and 23 (22.5 × 1/60 s), and
    // the allowance covers that half frame.
    RenderedView half(tab, Color::black());
    // Front at opacity 0.5 over black, the back at 0.5 over that (frames fall every 1/60 s).
    EXPECT_TRUE(near(half.pixel({100, 50}), 64, 0, 128, 8)) << half.pixel({100, 50}).name().toStdString();

    // 0.375 + 0.4 = 0.775 s, just past the duration of 0.75 s, so the end of the transition has
    // been handled.
    clock.advance(0.4);
    EXPECT_FALSE(tab.isAnimating());
    EXPECT_EQ(tab.containerLayer(), nullptr) << "the layers go at the end";
    EXPECT_EQ(tab.indexOfSelectedTabViewItem(), 1);
    EXPECT_EQ(blue->superview(), &tab);
    // The page was made 10 × 10, so this shows that selecting it fitted it to the tab view.
    EXPECT_EQ(blue->frame(), tab.bounds());
    EXPECT_EQ(red->superview(), nullptr);
    EXPECT_TRUE(isBlue(RenderedView(tab, Color::black()).pixel({100, 50})));

    // From page 1 the next transition goes back to page 0.
    EXPECT_TRUE(tab.isReversed());
    tab.cubeTransition();
    clock.advance(0.8);
    EXPECT_EQ(tab.indexOfSelectedTabViewItem(), 0);
    EXPECT_TRUE(isRed(RenderedView(tab, Color::black()).pixel({100, 50})));
}

// Page requests name the page wanted: one made while a transition runs waits for its end, the
// last of several winning; a request for the page shown changes nothing.
TEST(CATabView, APageRequestDuringATransitionIsAppliedWhenItEnds) {
    ManualClock clock;
    CATabView tab(makeRect(0, 0, kW, kH));
    addRedAndBluePages(tab);
    tab.selectPage(0, CATabView::Fade);
    EXPECT_FALSE(tab.isAnimating()) << "page 0 is shown already";

    tab.selectPage(1, CATabView::Fade);
    ASSERT_TRUE(tab.isAnimating());
    // Two requests are made during the fade. The slide to page 1 is replaced by the cube to page
    // 0, so only the cube may follow.
    tab.selectPage(1, CATabView::Slide);
    tab.selectPage(0, CATabView::Cube); // the last request wins
    clock.advance(0.8);
    EXPECT_EQ(tab.indexOfSelectedTabViewItem(), 1) << "the running transition ends where it was going";
    // Time does not move, but the clock gets a turn in which the waiting request can start.
    clock.advance(0);
    ASSERT_TRUE(tab.isAnimating()) << "then the waiting request starts";
    // The second layer tells the kinds apart at their start: a fade begins with it at opacity 0, a
    // cube with it at 1.
    EXPECT_EQ(tab.containerLayer()->sublayers[1].opacity, 1) << "a cube, not a fade";
    clock.advance(0.8);
    EXPECT_FALSE(tab.isAnimating());
    EXPECT_EQ(tab.indexOfSelectedTabViewItem(), 0);
    EXPECT_TRUE(isRed(RenderedView(tab, Color::black()).pixel({100, 50})));

    // A waiting request for the page the transition reaches starts nothing more.
    tab.selectPage(1, CATabView::Fade);
    // Unlike the cube above, this request names the page the fade is already heading for, so it
    // has nothing left to do once the fade ends.
    tab.selectPage(1, CATabView::Flip);
    clock.advance(0.8);
    clock.advance(0);
    EXPECT_FALSE(tab.isAnimating());
    EXPECT_EQ(tab.indexOfSelectedTabViewItem(), 1);
}

TEST(CATabView, SlidesAndCubesMoveTheWayOrientationAndReverseSay) {
    struct Case {
        const char* name;
        unsigned kind;
        bool reverse;
        std::uint64_t orientation;
        // Sample points in a 200 × 100 view. A half-done slide shows half of each page, so its
        // points are the middles of the halves: x = 50 and 150, or y = 25 and 75 when it moves
        // vertically. The cube is sampled nearer the outer edges.
        Point frontAt, backAt; // at half time
    };
    const Case cases[] = {
        {"slide left", CATabView::Slide, false, 0, {50, 50}, {150, 50}},
        {"slide right", CATabView::Slide, true, 0, {150, 50}, {50, 50}},
        {"slide down", CATabView::Slide, false, 1, {100, 25}, {100, 75}},
        {"cube left", CATabView::Cube, false, 0, {20, 50}, {180, 50}},
        {"cube right", CATabView::Cube, true, 0, {180, 50}, {20, 50}},
    };
    for (const Case& c : cases) {
        // Each case needs a fresh view, because a finished transition leaves blue selected and the
        // next one would start from the wrong page.
        ManualClock clock;
        CATabView tab(makeRect(0, 0, kW, kH));
        addRedAndBluePages(tab);
        tab.setReverseTransition(c.reverse);
        tab.setOrientationTransition(c.orientation);
        tab.animateTransition(c.kind);
        clock.advance(0.375);
        RenderedView r(tab, Color::black());
        EXPECT_TRUE(isRed(r.pixel(c.frontAt))) << c.name << " front " << r.pixel(c.frontAt).name().toStdString();
        EXPECT_TRUE(isBlue(r.pixel(c.backAt))) << c.name << " back " << r.pixel(c.backAt).name().toStdString();
        clock.advance(0.4);
        EXPECT_EQ(tab.indexOfSelectedTabViewItem(), 1) << c.name;
    }
}

TEST(CATabView, CubeIsZoomedSoThatTheFrontFaceKeepsItsSize) {
    ManualClock clock;
    CATabView tab(makeRect(0, 0, kW, kH));
    addRedAndBluePages(tab);
    tab.cubeTransition();
    ASSERT_NE(tab.containerLayer(), nullptr);
    // The face lies half the width in front of the turning axis, seen from 2000 away.
    const TransitionLayer& container = *tab.containerLayer();
    // Half of the 200 wide view is 100, so the expected zoom is 1 − 100 / 2000 = 0.95.
    EXPECT_NEAR(TransitionLayer::bestZoomToFitInLayer(container), 1 - 100.0 / 2000, 0.0015);
    // Drawn before the clock moves. The four points lie 2 from each edge, so a face that came out
    // too small would show black there.
    RenderedView start(tab, Color::black());
    for (Point p : {Point{2, 50}, Point{198, 50}, Point{100, 2}, Point{100, 98}})
        EXPECT_TRUE(isRed(start.pixel(p))) << p.x << "," << p.y;
}

TEST(CATabView, FlipShowsTheFrontUntilHalfWayThenTheBack) {
    ManualClock clock;
    CATabView tab(makeRect(0, 0, kW, kH));
    addRedAndBluePages(tab);
    tab.flipTransition();
    // 30 % of the run. The advance further down adds 45 %, which makes 75 %, so the two samples
    // lie on either side of the half-way turn.
    clock.advance(0.75 * 0.3);
    RenderedView early(tab, Color::black());
    EXPECT_TRUE(isRed(early.pixel({100, 50})));
    EXPECT_TRUE(nearGray(early.pixel({2, 50}), 0)) << "narrowed while it turns";
    clock.advance(0.75 * 0.45);
    EXPECT_TRUE(isBlue(RenderedView(tab, Color::black()).pixel({100, 50}))) << "the back after half-way";
}

namespace {
// Records the centre colour of every frame a transition draws, with the animation's value.
class RecordingTabView : public AnimatingTabView {
public:
    using AnimatingTabView::AnimatingTabView;
    // One drawn frame: how far the animation had come, and the colour at the middle of the view.
    struct Frame {
        float value;
        QColor centre;
    };
    std::vector<Frame> frames;
    // Lets the base class draw as usual, then draws the same moment again into an image of its own
    // whose pixels can be read. The transition is therefore drawn twice for each recorded frame.
    void drawRect(const Rect& dirty) override {
        AnimatingTabView::drawRect(dirty);
        Transition* t = transition();
        // Ordinary redraws outside a run are not recorded, so an empty list means that nothing was
        // animated.
        if (!t || !t->isAnimating()) return;
        auto img = Image::drawn(bounds().size, [&](GraphicsContext& ctx) {
            GraphicsContext::Scope scope(ctx);
            t->draw(bounds());
        });
        frames.push_back({t->currentValue(), img->qimage().pixelColor(int(kW / 2), int(kH / 2))});
    }
};
} // namespace

TEST(AnimatingTabView, EveryStyleRunsHalfASecondFromTheOldPageToTheNew) {
    for (int style = 0; style <= 9; ++style) {
        ManualClock clock;
        auto* tab = new RecordingTabView(makeRect(0, 0, kW, kH));
        auto [red, blue] = addRedAndBluePages(*tab);
        auto window = RenderedView::host(tab);
        tab->setTransitionStyle(style);
        const double before = clock.now();
        // Returns only when the animation is over, having moved the manual clock itself. That is
        // why the time is read before and after, and why the frames are examined afterwards.
        tab->selectTabViewItemAtIndex(1);
        EXPECT_NEAR(clock.now() - before, 0.5, 0.05) << "style " << style << ": the change waits for the animation";
        EXPECT_EQ(tab->indexOfSelectedTabViewItem(), 1);
        EXPECT_FALSE(blue->isHidden());
        EXPECT_FALSE(tab->transition()->isAnimating());
        EXPECT_FALSE(tab->transition()->hasInitialImage()) << "pictures dropped after the run";
        ASSERT_GE(tab->frames.size(), 10u) << "style " << style;
        // One draw by the base class and one by the recorder, hence the factor 2.
        EXPECT_EQ(tab->transition()->frames(), tab->frames.size() * 2) << "the view's frames and ours";
        EXPECT_TRUE(isRed(tab->frames.front().centre)) << "style " << style << " first "
                                                      << tab->frames.front().centre.name().toStdString();
        EXPECT_FLOAT_EQ(tab->frames.back().value, 1.f);
        EXPECT_TRUE(isBlue(tab->frames.back().centre)) << "style " << style << " last "
                                                     << tab->frames.back().centre.name().toStdString();
        // At value 0.25, for example, the centre must be close to red 191 and blue 64.
        if (style == 1)
            for (const auto& f : tab->frames) // a dissolve is the plain blend
                EXPECT_TRUE(near(f.centre, 255 * (1 - f.value), 0, 255 * f.value, 4)) << f.value;
        if (style == 7)
            for (const auto& f : tab->frames) { // the old page turns away, the new one turns in
                // Values between 0.45 and 0.55 are left unchecked, since the change from one page
                // to the other happens around the middle.
                if (f.value < 0.45f) EXPECT_TRUE(isRed(f.centre)) << f.value;
                if (f.value > 0.55f) EXPECT_TRUE(isBlue(f.centre)) << f.value;
            }
    }
}

TEST(AnimatingTabView, NoAnimationWithoutAnOldPageOrWithAnUnknownStyleButSamePageAnimates) {
    ManualClock clock;
    auto* tab = new RecordingTabView(makeRect(0, 0, kW, kH));
    auto window = RenderedView::host(tab);
    auto [red, blue] = addRedAndBluePages(*tab); // the first page is selected without an old one
    // The clock still stands at 0, which shows that adding the pages ran no animation.
    EXPECT_EQ(clock.now(), 0);
    EXPECT_EQ(tab->indexOfSelectedTabViewItem(), 0);

    tab->setTransitionStyle(12);
    tab->selectTabViewItemAtIndex(1);
    EXPECT_EQ(clock.now(), 0) << "a style outside 0..9 switches at once";
    EXPECT_EQ(tab->indexOfSelectedTabViewItem(), 1);
    EXPECT_TRUE(tab->frames.empty());

    tab->setTransitionStyle(1);
    // Page 1 is both old and new here, so even the first frame is blue, and the direction counts
    // as forward.
    tab->selectTabViewItemAtIndex(1);
    EXPECT_NEAR(clock.now(), 0.5, 0.05) << "the selected page again still animates";
    EXPECT_EQ(tab->transition()->direction(), 1.f);
    ASSERT_FALSE(tab->frames.empty());
    EXPECT_TRUE(isBlue(tab->frames.front().centre));

    tab->selectTabViewItemAtIndex(0);
    EXPECT_EQ(tab->transition()->direction(), -1.f) << "towards a lower page";
    EXPECT_EQ(red->superview(), tab);
}

TEST(AnimatingTabView, BackgroundFillsTheWindowColourAndOutlinesThePage) {
    AnimatingTabView tab(makeRect(0, 0, kW, kH));
    auto* page = new View(makeRect(0, 0, 10, 10));
    tab.addTabViewItem(std::make_unique<TabViewItem>("page", page));
    // The page is a plain View that paints nothing, so the pixel shows the tab view's own
    // background or its absence.
    EXPECT_EQ(RenderedView(tab).alpha({100, 50}), 0) << "no background by default";
    tab.setBackground(true);
    RenderedView r(tab);
    EXPECT_TRUE(nearGray(r.pixel({100, 50}), 236.0 / 255.0, 2));
    // A row half covered by black over grey 236 comes to about 118, so the limit of 160 separates
    // the outline from the plain fill.
    EXPECT_LT(r.gray({100, 0.5}), 160) << "black outline of the page (half of it inside the view)";
}

// Magnifier lenses on a fake main view (flipped, the photograph drawn at half size from (10, 10)),
// driven through Qt's delivery: dragging, zoom steps and their limits, selection among siblings,
// presses off the disc and on the colour well, the shared colour panel, and the magnified picture
// against a region render of the same crop.
#include "AlignmentUiTestSupport.h"
#include "app/classes/alignment/ui/AlignmentMagnifierView.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ColorPanel.h"
#include "platform/ui/EventSynthesizer.h"
#include "platform/ui/RenderedView.h"
#include "platform/ui/ScriptedPresenter.h"
#include "platform/ui/Window.h"

#include <gtest/gtest.h>

#include <vector>

using namespace platform;
using namespace platform::ui;
using namespace alignmentuitest;
using tonkara::AlignmentMagnifierView;

namespace {

class FakeMainView : public View, public tonkara::AlignmentMagnifierViewDelegate {
public:
    explicit FakeMainView(Rect frame) : View(frame) {}
    bool isFlipped() const override { return true; }
    Rect picture = makeRect(10, 10, 300, 200); // a 600 × 400 photograph at half size
    Size imageSize{600, 400};
    int updates = 0;
    std::vector<Point> presses;

    Point imageLocationForPoint(Point p) override {
        return {(p.x - picture.origin.x) * imageSize.width / picture.size.width,
                (p.y - picture.origin.y) * imageSize.height / picture.size.height};
    }
    Point adjustedImageLocationForPoint(Point q) override {
        return {q.x * picture.size.width / imageSize.width, q.y * picture.size.height / imageSize.height};
    }
    Rect adjustedImageRect() override { return picture; }
    void alignmentMagnifierUpdated() override { ++updates; }
    void mouseDown(const Event& e) override { presses.push_back(e.locationInView(*this)); }
};

// Lens points (bottom-up) used below: on the disc, clear of the buttons and the well.
const Point kOnDisc{60, 80};
const Point kZoomIn{111.5, 27}, kZoomOut{111.5, 14};
const Point kWell{85, 21};

struct Lenses : ::testing::Test {
    ScriptedPresenter presenter; // the colour panel opens no real dialog
    FakeMainView* main = new FakeMainView(makeRect(0, 0, 640, 480));
    std::unique_ptr<Window> window = RenderedView::host(main, {640, 480});
    EventSynthesizer events;
    int notifications = 0;

    void SetUp() override {
        NotificationCenter::defaultCenter().addObserver(
            this, AlignmentMagnifierView::AlignmentMagnifierViewSelectionChangedNotification, nullptr,
            [this](const Notification&) { ++notifications; });
    }
    void TearDown() override {
        NotificationCenter::defaultCenter().removeObserver(this);
        ColorPanel::shared().close();
        for (View* v : main->subviews())
            if (auto* lens = dynamic_cast<AlignmentMagnifierView*>(v)) {
                lens->setAlignmentMagnifierViewDelegate(nullptr);
                lens->removeObserver();
            }
    }
    AlignmentMagnifierView* addLens(Point centre) {
        auto* lens = new AlignmentMagnifierView;
        lens->setAlignmentMagnifierViewDelegate(main);
        lens->setCenter(centre);
        main->addSubview(lens);
        return lens;
    }
    void click(View& v, Point p) {
        events.pause();
        events.mouseDown(v, p);
        events.mouseUp(v, p);
    }
};

} // namespace

TEST_F(Lenses, DraggingMovesTheLensWithThePointerAndItsImageCentre) {
    AlignmentMagnifierView* lens = addLens({150, 100});
    EXPECT_EQ(lens->frame(), makeRect(40, -10, 220, 220));
    EXPECT_EQ(lens->center(), (Point{280, 180}));
    EXPECT_EQ(lens->cropRect(), makeRect(170, 70, 220, 220));

    events.mouseDown(*lens, kOnDisc); // main (100, 130)
    events.mouseDragged(*main, {120, 160});
    EXPECT_EQ(lens->frame().origin, (Point{60, 20}));
    events.mouseDragged(*main, {125.4, 150});
    EXPECT_EQ(lens->frame().origin, (Point{65, 10}));
    events.mouseUp(*main, {125.4, 150});
    EXPECT_EQ(lens->frame().size, (Size{220, 220}));
    EXPECT_EQ(lens->center(), (Point{(175 - 10) * 2.0, (120 - 10) * 2.0}));

    // The layout changes: the photograph is now drawn at a quarter size from (20, 30); the lens
    // follows its image point, and its crop stays 220 × 220 image pixels.
    main->picture = makeRect(20, 30, 150, 100);
    lens->adjustFrameWithCurrentCenter();
    EXPECT_EQ(lens->frame().origin, (Point{20 + 330 / 4.0 - 110, 30 + 220 / 4.0 - 110}));
    const Rect crop = lens->cropRect();
    EXPECT_EQ(crop.size, (Size{220, 220}));
    EXPECT_NEAR(midX(crop), 330, 1e-9);
    EXPECT_NEAR(midY(crop), 220, 1e-9);
}

TEST_F(Lenses, ZoomStepsFrom100To400PercentAndNoFurther) {
    AlignmentMagnifierView* lens = addLens({300, 240});
    for (unsigned want : {1u, 2u, 3u, 3u}) {
        click(*lens, kZoomIn);
        EXPECT_EQ(lens->zoom(), want);
    }
    // A drag with a zoom button held does not move the lens.
    const Rect before = lens->frame();
    events.pause();
    events.mouseDown(*lens, kZoomOut);
    EXPECT_TRUE(lens->zoomLessPressed());
    events.mouseDragged(*main, {10, 10});
    events.mouseUp(*main, {10, 10});
    EXPECT_EQ(lens->frame(), before);
    EXPECT_FALSE(lens->zoomLessPressed());
    for (unsigned want : {1u, 0u, 0u}) {
        click(*lens, kZoomOut);
        EXPECT_EQ(lens->zoom(), want);
    }
    const int updates = main->updates;
    lens->setZoom(2);
    EXPECT_GT(main->updates, updates); // a change is a full redraw, passed on to the main view
}

TEST_F(Lenses, PressingALensSelectsItAloneAndBringsItToTheFront) {
    AlignmentMagnifierView* a = addLens({150, 150});
    AlignmentMagnifierView* b = addLens({250, 200});
    AlignmentMagnifierView* c = addLens({500, 300});
    a->setSelected(true);
    main->addSubview(a); // a on top, b below it
    const Point clearOfA{170, 80};
    click(*b, clearOfA);
    EXPECT_TRUE(b->selected());
    EXPECT_FALSE(a->selected());
    EXPECT_FALSE(c->selected());
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(main->subviews().back(), b);
    // Pressing the selected lens posts nothing.
    click(*b, clearOfA);
    EXPECT_EQ(notifications, 1);
    EXPECT_TRUE(b->selected());
}

TEST_F(Lenses, APressOffTheDiscReachesTheViewBelow) {
    AlignmentMagnifierView* lens = addLens({200, 200});
    click(*lens, {6, 6}); // inside the lens's square, outside its disc
    ASSERT_EQ(main->presses.size(), 1u);
    EXPECT_EQ(main->presses[0], (Point{90 + 6, 90 + 220 - 6}));
    EXPECT_FALSE(lens->selected());
    EXPECT_EQ(notifications, 0);
    click(*lens, kOnDisc);
    EXPECT_EQ(main->presses.size(), 1u);
    EXPECT_TRUE(lens->selected());
}

TEST_F(Lenses, TheColourWellOpensThePanelWithoutSelectingOrDraggingAndFollowsTheSelection) {
    AlignmentMagnifierView* a = addLens({200, 200});
    AlignmentMagnifierView* b = addLens({400, 250});
    b->setSelected(true);
    ColorPanel& panel = ColorPanel::shared();
    const Rect before = a->frame();
    events.mouseDown(*a, kWell);
    events.mouseDragged(*main, {20, 20});
    events.mouseUp(*main, {20, 20});
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(panel.target(), a->colorWell());
    EXPECT_EQ(main->subviews().back(), a);
    EXPECT_EQ(a->frame(), before);
    EXPECT_FALSE(a->selected());
    EXPECT_EQ(notifications, 0);

    const Color red = Color::rgb(1, 0, 0);
    panel.userPickedColor(red);
    EXPECT_EQ(a->color(), red);
    EXPECT_EQ(b->color(), Color::gray(0.5));

    // Selecting a lens while the panel is open points the panel at that lens's colour.
    click(*a, kOnDisc);
    EXPECT_TRUE(a->selected());
    click(*b, kOnDisc);
    EXPECT_EQ(panel.target(), b->colorWell());
    EXPECT_EQ(panel.color(), Color::gray(0.5));
    const Color green = Color::rgb(0, 1, 0);
    panel.userPickedColor(green);
    EXPECT_EQ(b->color(), green);
    EXPECT_EQ(a->color(), red);
}

TEST_F(Lenses, AColourChangeOrSelectionRebuildsTheFront) {
    AlignmentMagnifierView* lens = addLens({200, 200});
    RenderedView first(*lens);
    EXPECT_TRUE(lens->hasFrontRep());
    // Unselected: the rim is the dark background; selected: the blue ring.
    const QColor plain = first.pixel({1.5, 110});
    EXPECT_NEAR(plain.red(), plain.blue(), 4);
    const int updates = main->updates;
    lens->setSelected(true);
    EXPECT_FALSE(lens->hasFrontRep());
    EXPECT_GT(main->updates, updates);
    RenderedView second(*lens);
    const QColor ring = second.pixel({1.5, 110});
    EXPECT_NEAR(ring.red(), 0.169 * 255, 6);
    EXPECT_NEAR(ring.blue(), 0.518 * 255, 6);
    // The cross-hair takes the lens colour.
    lens->colorWell()->setColor(Color::rgb(1, 0, 0));
    EXPECT_FALSE(lens->hasFrontRep());
    RenderedView third(*lens);
    const QColor hair = third.pixel({111.2, 60}); // on the vertical line x 111.65
    EXPECT_GT(hair.red(), hair.green() + 40);
}

TEST_F(Lenses, ThePictureIsTheCropMagnifiedAboutTheLensCentre) {
    tonkara::test::TempFolder tmp;
    auto prj = openProjection(tmp, 600, 400);
    AlignmentMagnifierView* lens = addLens({150, 100}); // crop (170, 70, 220, 220)
    const Rect crop = lens->cropRect();
    auto reference = prj->imageRepForRect(crop, 8);
    ASSERT_TRUE(reference);
    auto expected = [&](double cx, double cyFromTop) {
        const std::uint8_t* p = reference->row(219 - int(cyFromTop)) + 3 * int(cx); // bottom row first
        return QColor(p[0], p[1], p[2]);
    };

    // Without a projection only the background shows.
    const QColor empty = RenderedView(*lens).pixel(kOnDisc);
    EXPECT_NEAR(empty.red(), 0.28 * 255, 6);

    lens->setImageSlicer(prj.get());
    struct Case { unsigned zoom; Point lensPoint; Point cropPoint; };
    const Case cases[] = {
        {0, {60, 80}, {60, 140}},   {0, {160, 80}, {160, 140}}, {0, {60, 60}, {60, 160}},
        {1, {50, 50}, {80, 140}},   {1, {170, 90}, {140, 120}}, {3, {70, 70}, {100, 120}},
    };
    for (const Case& c : cases) {
        lens->setZoom(c.zoom);
        const QColor got = RenderedView(*lens).pixel(c.lensPoint);
        const QColor want = expected(c.cropPoint.x, c.cropPoint.y);
        EXPECT_NEAR(got.red(), want.red(), 3) << c.zoom << " at " << c.lensPoint.x << "," << c.lensPoint.y;
        EXPECT_NEAR(got.green(), want.green(), 3) << c.zoom << " at " << c.lensPoint.x << "," << c.lensPoint.y;
        EXPECT_NEAR(got.blue(), want.blue(), 3) << c.zoom << " at " << c.lensPoint.x << "," << c.lensPoint.y;
    }
    lens->setImageSlicer(nullptr);
}

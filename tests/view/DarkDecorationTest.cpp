/*
 * Checks the dark bars, box, separators, scroll view, window and interface through what they draw
 * and the state they report. The view tests render a view into a RenderedView and compare grey
 * levels within a small tolerance; its coordinates start at the bottom, so the highest y is the
 * top row. A change such as a new title needs a new rendering before its pixels can be read. The
 * window tests instead compare which background image object is held, which tells a rebuild from a
 * reuse even when both would look the same.
 */
#include "app/classes/view/DarkBottomToolbar.h"
#include "app/classes/view/DarkBox.h"
#include "app/classes/view/DarkTitlebar.h"
#include "app/classes/view/DarkUpToolbar.h"
#include "app/classes/view/HorizontalLine.h"
#include "app/classes/view/MainInterface.h"
#include "app/classes/view/MainWindow.h"
#include "app/classes/view/VerticalLine.h"
#include "ViewTestSupport.h"
#include "app/classes/view/WorkflowScrollView.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ClipView.h"
#include "platform/ui/Image.h"
#include "platform/ui/RenderedView.h"
#include <QCoreApplication>
#include <gtest/gtest.h>

using namespace platform;
using namespace platform::ui;
using namespace tonkara;
using namespace viewtest;

namespace {
// The brightest grey level in the rows y0..y1 (view coordinates) of a rendering.
double brightest(const RenderedView& r, double width, double y0, double y1) {
    // Starting at 0 means an empty span gives 0, which would satisfy any upper-limit check, so
    // callers must pass a real area. Samples are taken one unit apart, from x = 0 and with y1 left
    // out.
    double best = 0;
    for (double y = y0; y < y1; ++y)
        for (double x = 0; x < width; ++x) best = std::max(best, r.gray({x, y}));
    // Callers use the result both ways: a low maximum proves that no light text was drawn, a high
    // one that some was.
    return best;
}
} // namespace

TEST(DarkBars, GradientFromTopToBottomAndTitleOnlyWhenSet) {
    DarkTitlebar title(makeRect(0, 0, 200, 22));
    DarkBottomToolbar bottom(makeRect(0, 0, 200, 22));
    EXPECT_TRUE(title.isOpaque());
    EXPECT_FALSE(bottom.isOpaque());
    // The cast gives both list elements the same pointer type; without it the loop's braced list
    // has no single type to deduce and would not compile.
    for (DarkTitlebar* bar : {&title, static_cast<DarkTitlebar*>(&bottom)}) {
        RenderedView plain(*bar);
        // Pixel centres at 0.5 and 21.5 of 22: fractions 1/44 and 43/44 from the top.
        EXPECT_TRUE(near(plain.pixel({5, 21}), 30 - 10.0 / 44, 30 - 10.0 / 44, 30 - 10.0 / 44, 1.5));
        // The grey drops by 10 levels over the height, from 30 to 20. The top row's centre is 1/44
        // of the way down, which gives about 29.77, and the bottom row mirrors it with about
        // 20.23.
        EXPECT_TRUE(near(plain.pixel({5, 0}), 20 + 10.0 / 44, 20 + 10.0 / 44, 20 + 10.0 / 44, 1.5));
        // The limit of 31 sits just above the gradient's brightest level of 30, so a single light
        // text pixel is enough to fail.
        EXPECT_LE(brightest(plain, 200, 0, 22), 31) << "no title drawn";

        bar->setTitle("Photographs");
        EXPECT_TRUE(bar->needsDisplay());
        RenderedView titled(*bar);
        EXPECT_GT(brightest(titled, 200, 0, 22), 150) << "white title in the band";
        // The second argument limits the columns, so this looks at x = 0 to 21 over the full
        // height.
        EXPECT_LE(brightest(titled, 22, 0, 22), 31) << "the band is inset by 22";
    }
}

TEST(DarkUpToolbar, DarkGreyFill) {
    DarkUpToolbar bar(makeRect(0, 0, 100, 40));
    EXPECT_TRUE(bar.isOpaque());
    RenderedView r(bar);
    EXPECT_TRUE(nearGray(r.pixel({50, 20}), 0.1, 1));
    EXPECT_TRUE(nearGray(r.pixel({50, 39}), 0.1, 1)) << "its inner shadow is the fill's own grey";
}

TEST(DarkBox, PanelHeaderGradientAndTitle) {
    DarkBox box(makeRect(0, 0, 200, 100));
    RenderedView r(box);
    EXPECT_TRUE(nearGray(r.pixel({100, 40}), 0.09, 1)) << "panel";
    // Header band from T − 20 to T − 1: pixel centres at T − 1.5 and T − 19.5.
    EXPECT_TRUE(near(r.pixel({100, 98}), 255 * (0.21 - 0.14 * 0.5 / 19), 255 * (0.211 - 0.141 * 0.5 / 19),
                     255 * (0.21 - 0.14 * 0.5 / 19), 3));
    // The band fades from 0.21 at y = 99 to 0.07 at y = 80. The centre of row 80 is 0.5 above the
    // lower edge, so it has risen by 0.14 * 0.5 / 19, about 0.004, to roughly 0.074.
    EXPECT_TRUE(nearGray(r.pixel({100, 80}), 0.07 + 0.14 * 0.5 / 19, 3));
    // The side margins scale with the width: 0.00461 * 200 is 0.922 on the left, and a width of
    // 198.156 leaves the same on the right.
    EXPECT_EQ(DarkBox::headerPath(box.bounds()).bounds(), makeRect(0.00461 * 200, 80, 0.99078 * 200, 19));
    // The header's own lightest grey is about 0.21 * 255, or 54, so 60 admits the gradient and
    // nothing much lighter.
    EXPECT_LE(brightest(r, 200, 81, 99), 60) << "no title";

    box.setTitle("Brush");
    RenderedView titled(box);
    EXPECT_GT(brightest(titled, 200, 81, 99), 150);
}

TEST(Separators, LieOnTheIntegerPartOfTheCentre) {
    VerticalLine v(makeRect(0, 0, 5, 30));
    // The centre of a width of 5 is 2.5, cut down to 2.
    EXPECT_EQ(v.lineX(), 2);
    RenderedView rv(v);
    // A line at x = 2 runs along the border between pixel columns 1 and 2. Adding both alphas
    // accepts ink in either column or shared between them, while columns 0 and 3 must stay empty.
    EXPECT_GT(rv.alpha({1, 15}) + rv.alpha({2, 15}), 0);
    EXPECT_EQ(rv.alpha({0, 15}), 0);
    EXPECT_EQ(rv.alpha({3, 15}), 0);

    HorizontalLine h(makeRect(0, 0, 30, 7));
    // A height of 7 has its centre at 3.5, cut down to 3, so the ink belongs in rows 2 and 3.
    EXPECT_EQ(h.lineY(), 3);
    RenderedView rh(h);
    EXPECT_GT(rh.alpha({15, 2}) + rh.alpha({15, 3}), 0);
    EXPECT_EQ(rh.alpha({15, 5}), 0);
    EXPECT_EQ(rh.alpha({15, 0}), 0);
}

TEST(WorkflowScrollView, ScrollToBottomFollowsTheDocumentsFlip) {
    struct Doc : View {
        bool flipped;
        Doc(bool f) : View(makeRect(0, 0, 100, 500)), flipped(f) {}
        bool isFlipped() const override { return flipped; }
    };
    for (bool flipped : {true, false}) {
        SCOPED_TRACE(flipped);
        WorkflowScrollView scroll(makeRect(0, 0, 100, 200));
        auto* doc = new Doc(flipped);
        scroll.setDocumentView(doc);
        // Starting at 150, away from both ends, makes a scrollToBottom that does nothing fail for
        // either flip.
        scroll.contentView()->scrollToPoint({0, 150});
        scroll.scrollToBottom();
        // In a flipped document y grows downwards, so its bottom shows at 500 - 200 = 300.
        // Unflipped, the bottom is where y is 0.
        EXPECT_EQ(scroll.documentVisibleRect().origin.y, flipped ? 300 : 0);
    }
}

TEST(MainWindow, BackgroundIsBuiltOncePerShownSize) {
    MainWindow window(makeRect(100, 100, 300, 200));
    auto first = window.backgroundImage();
    ASSERT_TRUE(first);
    window.show();
    // Lets Qt deliver the events that showing the window has queued, so the image taken below
    // belongs to the settled, visible window.
    QCoreApplication::processEvents();
    window.drawBackground();
    auto shown = window.backgroundImage();
    // The resize notification is posted by hand, twice, without any real change of size. The
    // cached image must survive both.
    NotificationCenter::defaultCenter().post(Window::didResizeNotification, static_cast<Window*>(&window));
    NotificationCenter::defaultCenter().post(Window::didResizeNotification, static_cast<Window*>(&window));
    EXPECT_EQ(window.backgroundImage(), shown) << "same size while visible: no rebuild";
    EXPECT_EQ(window.cacheFrame(), makeRect(0, 0, window.width(), window.height()));

    window.setTitle("Tonkara-HDR");
    EXPECT_NE(window.backgroundImage(), shown) << "a new title rebuilds";
    EXPECT_EQ(window.title(), "Tonkara-HDR");
    EXPECT_NE(window.windowTitle().toStdString(), "Tonkara-HDR") << "the title is not handed to the window system";

    auto titled = window.backgroundImage();
    window.resize(320, 220);
    QCoreApplication::processEvents();
    EXPECT_NE(window.backgroundImage(), titled) << "a new size rebuilds";
    EXPECT_EQ(window.backgroundImage()->size(), (Size{320, 220}));

    window.hide();
    auto hidden = window.backgroundImage();
    // Neither size nor title has changed since the image was taken, so being hidden is the only
    // reason for a new one.
    window.drawBackground();
    EXPECT_NE(window.backgroundImage(), hidden) << "while hidden every call rebuilds";
}

TEST(MainWindow, BackgroundGradientAndTitle) {
    auto image = Image::drawn({200, 100}, [](GraphicsContext& ctx) { MainWindow::drawBackgroundImage(ctx, {200, 100}, ""); });
    // Rows of a QImage count from the top, unlike those of a RenderedView, so row 0 is the top
    // here and row 99 the bottom.
    const QImage& q = image->qimage();
    EXPECT_NEAR(qGray(q.pixel(5, 0)), 30 - 15.0 * 0.5 / 100, 1.5) << "30/255 at the top";
    EXPECT_NEAR(qGray(q.pixel(5, 99)), 15 + 15.0 * 0.5 / 100, 1.5) << "15/255 at the bottom";
    int brightEmpty = 0, brightTitled = 0;
    auto titled = Image::drawn({200, 100}, [](GraphicsContext& ctx) { MainWindow::drawBackgroundImage(ctx, {200, 100}, "Tonkara-HDR"); });
    for (int y = 0; y < 22; ++y)
        for (int x = 0; x < 200; ++x) {
            // Each comparison adds 0 or 1, so this counts pixels brighter than 100, far above the
            // gradient's maximum of 30.
            brightEmpty += qGray(q.pixel(x, y)) > 100;
            brightTitled += qGray(titled->qimage().pixel(x, y)) > 100;
        }
    EXPECT_EQ(brightEmpty, 0);
    EXPECT_GT(brightTitled, 10) << "the title in the top band";
}

TEST(MainInterface, WindowHasItsOutletsAndMenusWaitingForTheirActions) {
    tonkara::MainInterface ui("Tonkara-HDR");
    EXPECT_EQ(ui.window()->title(), "Tonkara-HDR");
    // The list type is spelled out because the outlets are pointers to different view classes,
    // which a plain braced list could not unify.
    for (View* v : std::initializer_list<View*>{ui.stackTitlebar, ui.workflowTitlebar, ui.bottomToolbar, ui.upToolbarView,
                                                ui.brushEditionBox, ui.workflowScrollView})
        EXPECT_TRUE(v && v->isDescendantOf(ui.window()->contentView()));
    EXPECT_TRUE(ui.brushEditionBox->isHidden());
    for (const char* outlet : {"exportStackMenuItem", "stackListExportMenuItem", "stickyMenuItem", "pencilAutoSwitchMenuItem",
                               "openCLSwitchMenuItem", "preferencesDisableExifControlMenuItem",
                               "invertedMasksLayerDisplayMenuItem", "showProjectInfinderMenuItem", "exifToolVersionMenuItem",
                               "openCVVersionMenuItem", "lineCountMenuItem", "feedBackMenuItem", "dualIsoMenuItem",
                               "benchmarkMenuItem"}) {
        auto item = ui.menuItem(outlet);
        // An assertion rather than an expectation, because the next statement dereferences the
        // item.
        ASSERT_TRUE(item) << outlet;
        // The benchmark item is only looked up here; its hidden state is checked after the loop,
        // and whether it is enabled is left open.
        if (std::string(outlet) != "benchmarkMenuItem") EXPECT_FALSE(item->isEnabled()) << outlet;
    }
    EXPECT_TRUE(ui.menuItem("dualIsoMenuItem")->isHidden());
    EXPECT_TRUE(ui.menuItem("benchmarkMenuItem")->isHidden()) << "developer menu hidden";
    EXPECT_TRUE(ui.menuItem("quitMenuItem")->isEnabled());
}

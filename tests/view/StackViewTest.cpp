// The photograph list over real image folders: scan, order and titles, cell geometry and
// visibility with their cache messages, selection, deletion with its reflow, mirroring, the
// background, the print picture, and cells rendered in the background, also while the list is
// rebuilt or destroyed under them; the magnifier strip's cells, their glass and its poll, and a
// deletion in the strip.
#include "app/classes/imaging/StackObject.h"
#include "app/classes/alignment/ui/AlignmentMagnifierView.h"
#include "app/classes/imaging/ImageSlicerProjection.h"
#include "app/classes/view/StackMagnifierSubview.h"
#include "app/classes/view/StackThumbnailSubview.h"
#include "app/classes/view/StackViewMagnifier.h"
#include "app/classes/view/StackViewMagnifierDelegate.h"
#include "app/classes/view/StackView.h"
#include "app/classes/view/StackViewDelegate.h"
#include "ViewTestSupport.h"
#include "imaging/ImagingTestSupport.h"

#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/ImageDestination.h"
#include "platform/ui/Image.h"
#include "platform/ui/ManualClock.h"
#include "platform/ui/RenderedView.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

using namespace tonkara;
using namespace platform;
using namespace platform::ui;

namespace {

struct Photo {
    const char* folder;
    std::optional<double> ev;
    double aperture = 8;
    const char* fileName = "p.jpg";
    int thumbWidth = 256, thumbHeight = 170;
    double lum = 0.5;
    double exposure = 0.01;
    double iso = 100;
};

// An image folder with its description's exposure keys and a thumbnail of the given size.
void writeFolder(const std::string& project, const Photo& p) {
    const std::string dir = project + "/" + p.folder;
    std::filesystem::create_directories(dir);
    auto picture = test::makePicture(300, 200, [](int x, int y) {
        return std::array<std::uint8_t, 3>{std::uint8_t(60 + x % 100), std::uint8_t(80 + y % 100), 90};
    });
    Value d = test::writeImageFolder(*picture, dir);
    if (p.ev) d.set("EV", static_cast<float>(*p.ev));
    d.set("ExposureTime", p.exposure);
    d.set("Aperture", p.aperture);
    d.set("Iso", p.iso);
    d.set("FileName", p.fileName);
    d.set("LumAverage", p.lum);
    ASSERT_TRUE(writePlistFile(d, dir + "/info.plist", PlistFormat::Xml));
    auto thumb = test::makePicture(p.thumbWidth, p.thumbHeight, [](int, int) {
        return std::array<std::uint8_t, 3>{200, 40, 40};
    });
    ImageDestinationOptions jpeg;
    jpeg.type = ImageFileType::Jpeg;
    ASSERT_TRUE(writeImage(*thumb, dir + "/thumbnail.jpg", jpeg));
}

class RecordingDelegate : public StackViewDelegate {
public:
    void stackViewLoadCache(const std::shared_ptr<StackObject>& o) override { loaded.push_back(o); }
    void stackViewUnloadCache(const std::shared_ptr<StackObject>& o) override { unloaded.push_back(o); }
    bool stackViewCanDeleteThumbnail(const std::shared_ptr<StackObject>& o) override {
        asked.push_back(o);
        return allowDelete;
    }
    void stackViewDeletedThumbnail(const std::shared_ptr<StackObject>& o) override {
        deleted.push_back(o);
        if (onDeleted) onDeleted();
    }
    bool stackViewIsCurrentCacheLoader(StackView*) override { return true; }
    void stackViewSelectionWillChangeWithNewIndex(std::int64_t n, std::int64_t old, bool autoUnselect) override {
        selections.push_back({n, old, autoUnselect});
    }
    std::vector<std::shared_ptr<StackObject>> loaded, unloaded, asked, deleted;
    struct Selection {
        std::int64_t newIndex, oldIndex;
        bool autoUnselect;
    };
    std::vector<Selection> selections;
    bool allowDelete = true;
    std::function<void()> onDeleted;
};

// Runs the main thread's queue and Qt's events until `done` or `timeout` passes.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents();
        RunLoop::runOnce();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

std::vector<std::string> titles(const StackView& list) {
    std::vector<std::string> out;
    for (const auto& o : list.stackObjectList()) out.push_back(o->title());
    return out;
}

class StackViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        project = tmp.sub("project");
        for (const Photo& p : std::vector<Photo>{{"01", 10}, {"02", 12}, {"03", 9}, {"100", 11}, {"102", 13}})
            writeFolder(project, p);
    }
    std::unique_ptr<StackView> makeList(double height = 300) {
        auto list = std::make_unique<StackView>(makeRect(0, 0, 240, height));
        list->setStackViewDelegate(&delegate);
        return list;
    }
    test::TempFolder tmp;
    std::string project;
    RecordingDelegate delegate;
};

TEST_F(StackViewTest, ScanOrdersByExposureAndTitlesAgainstTheMedian) {
    auto list = makeList();
    list->setProjectPath(project);
    // "102" is past the scan; the median is index 2 of the sorted four.
    EXPECT_EQ(titles(*list), (std::vector<std::string>{"-2.0 EV", "-1.0 EV", "0.0 EV", "1.0 EV"}));
    const auto objects = list->stackObjectList();
    EXPECT_EQ(objects[0]->directory(), project + "/02");
    EXPECT_EQ(objects[3]->directory(), project + "/03");
    ASSERT_TRUE(objects[0]->imageSlicer());
    EXPECT_EQ(list->imageSlicerList().size(), 4u);

    list->setProjectPath("");
    EXPECT_TRUE(list->stackObjectList().empty());
    EXPECT_TRUE(list->cells().empty());
}

// Photographs of one exposure value go by exposure time (shorter first), then f-number (smaller
// first), then ISO (higher first); file names, which say the opposite each time, come last.
TEST_F(StackViewTest, EqualExposureValuesAreOrderedByTimeApertureAndIso) {
    struct Case {
        const char* name;
        Photo first, second;   // written as "01" and "02"; the second belongs first
    };
    const Case cases[] = {
        {"exposure time", {"01", 10, 8, "a.jpg", 256, 170, 0.5, 0.02}, {"02", 10, 8, "b.jpg", 256, 170, 0.5, 0.01}},
        {"aperture", {"01", 10, 8, "a.jpg"}, {"02", 10, 4, "b.jpg"}},
        {"iso", {"01", 10, 8, "a.jpg", 256, 170, 0.5, 0.01, 100}, {"02", 10, 8, "b.jpg", 256, 170, 0.5, 0.01, 400}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = tmp.sub(c.name);
        writeFolder(folder, c.first);
        writeFolder(folder, c.second);
        auto list = makeList();
        list->setProjectPath(folder);
        ASSERT_EQ(list->stackObjectList().size(), 2u);
        EXPECT_EQ(list->stackObjectList()[0]->fileName(), "b.jpg");
        EXPECT_EQ(list->stackObjectList()[1]->fileName(), "a.jpg");
    }
}

// Switching the exposure control off (or on) sorts and titles the listed photographs again at once:
// three of one exposure go by their brightness and are named by their files; the selection stays.
TEST_F(StackViewTest, ExposureControlSwitchReordersAndRetitlesAtOnce) {
    const std::string same = tmp.sub("same");
    writeFolder(same, {"01", 10, 8, "a.jpg", 256, 170, 0.9});
    writeFolder(same, {"02", 10, 8, "b.jpg", 256, 170, 0.1});
    writeFolder(same, {"03", 10, 8, "c.jpg", 256, 170, 0.5});
    auto list = makeList();
    list->setProjectPath(same);
    auto names = [&] {
        std::vector<std::string> out;
        for (const auto& o : list->stackObjectList()) out.push_back(o->fileName());
        return out;
    };
    EXPECT_EQ(names(), (std::vector<std::string>{"a.jpg", "b.jpg", "c.jpg"}));
    EXPECT_EQ(titles(*list), (std::vector<std::string>{"0.0 EV (a.jpg)", "0.0 EV (b.jpg)", "0.0 EV (c.jpg)"}));
    list->selectObjectAtIndex(0);  // a.jpg

    list->setExifControlDisabled(true);
    EXPECT_EQ(names(), (std::vector<std::string>{"b.jpg", "c.jpg", "a.jpg"}));
    EXPECT_EQ(titles(*list), (std::vector<std::string>{"b.jpg", "c.jpg", "a.jpg"}));
    ASSERT_TRUE(list->selectedObject());
    EXPECT_EQ(list->selectedObject()->fileName(), "a.jpg");
    EXPECT_EQ(list->selectionIndex(), 2);

    list->setExifControlDisabled(false);
    EXPECT_EQ(names(), (std::vector<std::string>{"a.jpg", "b.jpg", "c.jpg"}));
    EXPECT_EQ(titles(*list), (std::vector<std::string>{"0.0 EV (a.jpg)", "0.0 EV (b.jpg)", "0.0 EV (c.jpg)"}));
}

TEST_F(StackViewTest, TitleRules) {
    auto object = [](std::optional<float> ev, std::optional<double> aperture, const char* name, double lum = 0) {
        auto o = StackObject::make();
        o->setEv(ev);
        o->setAperture(aperture);
        o->setFileName(name);
        o->setLumAverage(lum);
        return o;
    };
    // Negative zero, a photograph without aperture, and a missing aperture (behaves as 0).
    StackView::StackObjectList list{object(10.04f, 8, "a.jpg"), object(10, 8, "b.jpg"), object(9, 0, "c.jpg"),
                                    object(8, std::nullopt, "d.jpg")};
    // (median = index 2, ev 9)
    StackView::assignTitles(list, false);
    EXPECT_EQ(list[0]->title(), "-1.0 EV (a.jpg)");
    EXPECT_EQ(list[1]->title(), "-1.0 EV (b.jpg)");
    EXPECT_EQ(list[2]->title(), "c.jpg");
    EXPECT_EQ(list[3]->title(), "d.jpg");

    StackView::StackObjectList zero{object(10.04f, 8, "a.jpg"), object(10, 8, "b.jpg")};
    StackView::assignTitles(zero, false);
    EXPECT_EQ(zero[0]->title(), "-0.0 EV");

    StackView::StackObjectList three{object(10, 8, "a.jpg"), object(10, 8, "b.jpg"), object(10, 8, "c.jpg")};
    StackView::assignTitles(three, false);
    EXPECT_EQ(three[0]->title(), "0.0 EV (a.jpg)");
    EXPECT_EQ(three[2]->title(), "0.0 EV (c.jpg)");

    // With the check disabled and one exposure value: file names, ordered by mean luminance.
    StackView::StackObjectList same{object(10, 8, "a.jpg", 0.7), object(10, 8, "b.jpg", 0.2)};
    std::stable_sort(same.begin(), same.end(),
                     [](const auto& a, const auto& b) { return StackView::sortsBefore(*a, *b, true); });
    StackView::assignTitles(same, true);
    EXPECT_EQ(same[0]->title(), "b.jpg");
    EXPECT_EQ(same[1]->title(), "a.jpg");
    EXPECT_FALSE(StackView::sortsBefore(*object(10, 8, "b.jpg", 0.2), *object(10, 8, "a.jpg", 0.7), false));
}

TEST_F(StackViewTest, CellGeometryVisibilityAndCacheMessages) {
    auto list = makeList(300);
    list->setProjectPath(project);
    const auto cells = list->cells();
    ASSERT_EQ(cells.size(), 4u);
    EXPECT_EQ(list->cellWidth(), 225);
    // Built at x 0 in a document of the list's width, the centred cells keep their place when the
    // document shrinks to the cell width (half of the 15 points on each side).
    for (std::size_t i = 0; i < cells.size(); ++i) EXPECT_EQ(cells[i]->frame(), makeRect(-7.5, 133.0 * i, 225, 133));
    EXPECT_EQ(list->cellContainer()->frame(), makeRect(7, 0, 225, 532));
    EXPECT_TRUE(list->hasVerticalScroller());
    // Three cells reach into the 300 visible points; the fourth starts at 399.
    EXPECT_FALSE(cells[2]->isHidden());
    EXPECT_TRUE(cells[3]->isHidden());
    ASSERT_EQ(delegate.loaded.size(), 3u);
    EXPECT_EQ(delegate.loaded[0], list->stackObjectList()[0]);

    // Scrolling to the end shows the last and hides the first.
    list->contentView()->scrollToPoint({7, 232});
    EXPECT_FALSE(cells[3]->isHidden());
    EXPECT_TRUE(cells[0]->isHidden());
    EXPECT_EQ(delegate.unloaded.front(), list->stackObjectList()[0]);

    auto tall = makeList(600);
    tall->setProjectPath(project);
    EXPECT_FALSE(tall->hasVerticalScroller());
}

TEST_F(StackViewTest, SelectionIsAnnouncedAndChooserCellsDeselectAtMouseUp) {
    auto list = makeList();
    list->setProjectPath(project);
    std::vector<bool> announced;
    list->addSelectionIndexObserver(this, [&](bool prior) { announced.push_back(prior); });

    list->selectObjectAtIndex(1);
    EXPECT_EQ(list->selectionIndex(), 1);
    EXPECT_EQ(list->selectedObject(), list->stackObjectList()[1]);
    announced.clear();
    list->selectObjectAtIndex(4);
    EXPECT_EQ(list->selectionIndex(), StackView::notFound);
    ASSERT_GE(announced.size(), 2u);
    EXPECT_TRUE(announced.front());
    EXPECT_FALSE(announced.back());

    // A chooser cell is selected between press and release only.
    StackThumbnailSubview* cell = list->cells()[2];
    viewtest::press(*cell, {120, 60});
    EXPECT_EQ(list->selectionIndex(), 2);
    ASSERT_EQ(delegate.selections.size(), 1u);
    EXPECT_EQ(delegate.selections[0].newIndex, 2);
    EXPECT_EQ(delegate.selections[0].oldIndex, StackView::notFound);
    EXPECT_TRUE(delegate.selections[0].autoUnselect);
    viewtest::release(*cell, {120, 60});
    EXPECT_EQ(list->selectionIndex(), StackView::notFound);

    // With autoUnselect off the selection stays.
    list->setAutoUnselect(false);
    viewtest::press(*cell, {120, 60});
    viewtest::release(*cell, {120, 60});
    EXPECT_EQ(list->selectionIndex(), 2);
    list->removeSelectionIndexObserver(this);
}

TEST_F(StackViewTest, DeletionAsksTheDelegateRemovesTheCellAndReflows) {
    ManualClock clock;
    auto list = makeList();
    list->setProjectPath(project);
    const auto victim = list->stackObjectList()[1];
    StackThumbnailSubview* cell = list->cells()[1];
    const Rect button = cell->deleteButtonFrame();
    // Over the print's upper left corner, 4 points further out.
    const Size print = victim->image()->size();
    EXPECT_EQ(button.size, (Size{20, 20}));
    EXPECT_EQ(button.origin, (Point{std::round((217 - print.width) / 2 + 6) - 4,
                                    std::round((100 - print.height) / 2 + 23 + print.height - 20) + 4}));
    const Point onButton{midX(button), midY(button)};

    int posted = 0;
    NotificationCenter::defaultCenter().addObserver(this, StackView::stackObjectRemovedNotification, list.get(),
                                                    [&](const Notification&) { ++posted; });
    // Refused: nothing changes, and a chooser's press on the button selects nothing.
    delegate.allowDelete = false;
    viewtest::press(*cell, onButton);
    EXPECT_TRUE(cell->deletePressed());
    EXPECT_EQ(list->selectionIndex(), StackView::notFound);
    viewtest::release(*cell, onButton);
    EXPECT_EQ(delegate.asked.size(), 1u);
    EXPECT_EQ(list->stackObjectList().size(), 4u);
    EXPECT_EQ(posted, 0);

    delegate.allowDelete = true;
    viewtest::press(*cell, onButton);
    viewtest::release(*cell, onButton);
    ASSERT_EQ(delegate.deleted.size(), 1u);
    EXPECT_EQ(delegate.deleted[0], victim);
    EXPECT_EQ(posted, 1);
    const auto remaining = list->stackObjectList();
    EXPECT_EQ(remaining.size(), 3u);
    EXPECT_EQ(std::count(remaining.begin(), remaining.end(), victim), 0);
    ASSERT_EQ(list->cells().size(), 3u);
    EXPECT_TRUE(list->isReflowing());
    clock.advance(0.6);
    EXPECT_FALSE(list->isReflowing());
    EXPECT_EQ(list->cells()[1]->frame(), makeRect(0, 133, 225, 133));
    EXPECT_EQ(list->cellContainer()->frame(), makeRect(0, 0, 225, 399));
    NotificationCenter::defaultCenter().removeObserver(this);
}

TEST_F(StackViewTest, MirrorFollowsItsManager) {
    auto list = makeList();
    list->setProjectPath(project);
    auto mirror = makeList();
    mirror->setStackViewDataManager(mirror.get()); // refused
    EXPECT_EQ(mirror->stackViewDataManager(), nullptr);
    mirror->setStackViewDataManager(list.get());
    EXPECT_EQ(mirror->stackObjectList(), list->stackObjectList());
    EXPECT_EQ(mirror->cells().size(), 4u);
    mirror->setStackObjectList({}); // refused while mirroring
    EXPECT_EQ(mirror->stackObjectList().size(), 4u);

    // Deleting in the manager rebuilds the mirror's cells.
    list->removeStackObject(list->stackObjectList()[0]);
    EXPECT_EQ(mirror->cells().size(), 4u);
    NotificationCenter::defaultCenter().post(StackView::stackObjectRemovedNotification, list.get());
    EXPECT_EQ(mirror->cells().size(), 3u);
}

TEST_F(StackViewTest, BackgroundFollowsTheFrame) {
    auto list = makeList();
    ASSERT_TRUE(list->background());
    EXPECT_TRUE(list->isOpaque());
    EXPECT_EQ(list->background()->size(), (Size{240, 300}));
    list->setFrame(makeRect(0, 0, 0, 0));
    EXPECT_FALSE(list->background());
    EXPECT_FALSE(list->isOpaque());
    list->setFrame(makeRect(0, 0, 240, 200));
    ASSERT_TRUE(list->background());
    // The dark bar gradient of the list's picture.
    RenderedView r(*list);
    EXPECT_LT(r.gray({100, 150}), 40);
}

TEST_F(StackViewTest, PrintPictureFitsIntoItsBox) {
    struct Case {
        int w, h;
        Size print;
    };
    for (const Case& c : std::vector<Case>{{434, 100, {217, 50}}, {100, 200, {50, 100}}}) {
        const std::string project2 = tmp.sub("fit" + std::to_string(c.w));
        writeFolder(project2, {"01", 10, 8, "p.jpg", c.w, c.h});
        auto o = StackObject::make();
        o->setImageSlicer(ImageSlicerProjection::imageSlicerAtPath(project2 + "/01"));
        const auto print = o->image();
        ASSERT_TRUE(print);
        EXPECT_EQ(print->size(), c.print);
        // White frame over the picture's edge, the picture's red inside.
        const QColor frame = print->qimage().pixelColor(int(c.print.width / 2), 1);
        EXPECT_GT(frame.green(), 200) << c.w;
        const QColor inside = print->qimage().pixelColor(int(c.print.width / 2), int(c.print.height / 2));
        EXPECT_GT(inside.red(), 150);
        EXPECT_LT(inside.green(), 80);
    }
    EXPECT_FALSE(StackObject::make()->image());
}

TEST_F(StackViewTest, CellsRenderInTheBackgroundAndSynchronouslyWithoutIncrementalLoad) {
    auto list = makeList();
    list->setProjectPath(project);
    StackThumbnailSubview* cell = list->cells()[0];
    ASSERT_FALSE(cell->cachedDisplay());
    { RenderedView first(*list); }
    EXPECT_TRUE(cell->renderPending());
    EXPECT_FALSE(cell->cachedDisplay());
    ASSERT_TRUE(pumpUntil([&] { return cell->cachedDisplay() != nullptr; }));
    EXPECT_FALSE(cell->renderPending());
    // The print is drawn in the cell's picture: red thumbnail in the middle of the print box.
    RenderedView second(*cell);
    EXPECT_GT(second.pixel({114, 73}).red(), 150);
    EXPECT_LT(second.pixel({114, 73}).green(), 80);

    list->setIncrementalLoad(false);
    StackThumbnailSubview* other = list->cells()[1];
    { RenderedView now(*list); }
    EXPECT_TRUE(other->cachedDisplay());

    // Hiding drops the picture.
    list->contentView()->scrollToPoint({7, 232});
    EXPECT_FALSE(cell->cachedDisplay());
}

TEST_F(StackViewTest, RebuildingOrDestroyingWhileCellsRenderIsSafe) {
    for (int round = 0; round < 6; ++round) {
        auto list = makeList(600);
        list->setProjectPath(project);
        { RenderedView draw(*list); }
        // Let the pause run out (about) so that renders are on their way, then pull the cells away.
        std::this_thread::sleep_for(std::chrono::milliseconds(190 + 5 * round));
        QCoreApplication::processEvents();
        if (round % 2) list->setProjectPath(project);
        else list->setProjectPath("");
        { RenderedView again(*list); }
        if (round == 5) list.reset();
        pumpUntil([] { return false; }, std::chrono::milliseconds(150));
    }
    pumpUntil([] { return false; }, std::chrono::milliseconds(300));
    SUCCEED();
}


// The strip's lens: 220 x 220 image pixels around a fixed image point.
class FixedLens : public StackViewMagnifierDelegate, public AlignmentMagnifierViewDelegate {
public:
    FixedLens() {
        lens.setAlignmentMagnifierViewDelegate(this);
        lens.setFrame(makeRect(0, 0, AlignmentMagnifierView::lensSide, AlignmentMagnifierView::lensSide));
    }
    AlignmentMagnifierView* selectedAlignmentMagnifierView() override { return shown ? &lens : nullptr; }
    Point imageLocationForPoint(Point) override { return {150, 100}; }
    Point adjustedImageLocationForPoint(Point q) override { return q; }
    Rect adjustedImageRect() override { return makeRect(0, 0, 300, 200); }
    void alignmentMagnifierUpdated() override {}
    AlignmentMagnifierView lens;
    bool shown = true;
};

class StackViewMagnifierTest : public StackViewTest {
protected:
    void SetUp() override {
        StackViewTest::SetUp();
        list = makeList(600);
        list->setProjectPath(project);
        strip = std::make_unique<StackViewMagnifier>(makeRect(0, 0, 240, 600));
        strip->setStackViewDelegate(&delegate);
        strip->setStackViewMagnifierDelegate(&lens);
        strip->setIncrementalLoad(false);
    }
    StackMagnifierSubview* stripCell(std::size_t i) const {
        return dynamic_cast<StackMagnifierSubview*>(strip->cells().at(i));
    }
    // A pixel of the glass away from its centre (the "loading" picture sits there).
    static constexpr Point glassPixel{90, 100};
    ManualClock clock;
    FixedLens lens;
    std::unique_ptr<StackView> list;
    std::unique_ptr<StackViewMagnifier> strip;
};

TEST_F(StackViewMagnifierTest, StripMirrorsTheListWithCellsThatKeepTheirSelection) {
    strip->buildSubviews();
    EXPECT_TRUE(strip->cells().empty());   // no data manager, no cells
    strip->setStackViewDataManager(list.get());
    ASSERT_EQ(strip->cells().size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        StackMagnifierSubview* cell = stripCell(i);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->stackObject(), list->stackObjectList()[i]);
        EXPECT_FALSE(cell->autoUnselect());
        EXPECT_EQ(cell->stackViewMagnifierDelegate(), &lens);
        EXPECT_EQ(cell->deleteButtonFrame(), makeRect(59, 114, 14, 14));
        EXPECT_EQ(cell->frame(), makeRect(0, 133 * double(i), 225, 133));
    }
    viewtest::press(*stripCell(1), {120, 60});
    viewtest::release(*stripCell(1), {120, 60});
    EXPECT_EQ(strip->selectionIndex(), 1);
}

TEST_F(StackViewMagnifierTest, GlassShowsThePlaceholderUntilRenderedAndThePollStopsWhenNotWanted) {
    strip->setStackViewDataManager(list.get());
    StackMagnifierSubview* cell = stripCell(0);
    const std::shared_ptr<ImageSlicerProjection> projection = cell->stackObject()->imageSlicer();
    projection->setObjectForKey(Value(false), "Cached");
    {
        RenderedView drawn(*cell);
        EXPECT_NEAR(drawn.gray(glassPixel), 0.1 * 255, 3);   // the grey placeholder
        EXPECT_LT(drawn.alpha({30, 30}), 10);               // outside the glass and the print
    }
    EXPECT_TRUE(cell->pollPending());
    clock.advance(0.3);
    EXPECT_TRUE(cell->pollPending());   // polled every 0.05 s while not rendered
    projection->setObjectForKey(Value(true), "Cached");
    clock.advance(0.06);
    EXPECT_FALSE(cell->pollPending());
    {
        // The photograph's region: its blue channel is 90 everywhere, red and green vary.
        RenderedView drawn(*cell);
        const QColor c = drawn.pixel(glassPixel);
        EXPECT_GT(c.red(), 40);
        EXPECT_NEAR(c.blue(), 90, 12);
        EXPECT_FALSE(cell->pollPending());
    }

    // Hiding, another projection for the photograph and a rebuild of the strip each end the poll.
    projection->setObjectForKey(Value(false), "Cached");
    { RenderedView drawn(*cell); }
    ASSERT_TRUE(cell->pollPending());
    cell->setHidden(true);
    EXPECT_FALSE(cell->pollPending());
    cell->setHidden(false);

    StackMagnifierSubview* second = stripCell(1);
    second->stackObject()->imageSlicer()->setObjectForKey(Value(false), "Cached");
    { RenderedView drawn(*second); }
    ASSERT_TRUE(second->pollPending());
    second->stackObject()->setImageSlicer(ImageSlicerProjection::imageSlicerAtPath(second->stackObject()->directory()));
    clock.advance(0.2);
    EXPECT_FALSE(second->pollPending());

    StackMagnifierSubview* third = stripCell(2);
    third->stackObject()->imageSlicer()->setObjectForKey(Value(false), "Cached");
    { RenderedView drawn(*third); }
    ASSERT_TRUE(third->pollPending());
    QPointer<StackMagnifierSubview> retired(third);
    strip->buildSubviews();
    clock.advance(0.2);
    if (retired) EXPECT_FALSE(retired->pollPending());

    // Without a lens the glass shows no picture (the print shows through) and polls nothing.
    lens.shown = false;
    StackMagnifierSubview* fresh = stripCell(3);
    fresh->stackObject()->imageSlicer()->setObjectForKey(Value(false), "Cached");
    RenderedView drawn(*fresh);
    EXPECT_GT(drawn.pixel(glassPixel).red(), 150);
    EXPECT_LT(drawn.pixel(glassPixel).green(), 80);
    EXPECT_FALSE(fresh->pollPending());
}

TEST_F(StackViewMagnifierTest, GlassEnlargesTheLensRegionByTheLensZoom) {
    strip->setStackViewDataManager(list.get());
    StackMagnifierSubview* cell = stripCell(0);
    cell->stackObject()->imageSlicer()->setObjectForKey(Value(true), "Cached");
    // The photograph's red changes along x: at zoom z the glass shows, d points right of its
    // centre, the pixel that zoom 0 shows d / (z + 1) points right of it.
    auto redAt = [&](unsigned zoom, double dx) {
        lens.lens.setZoom(zoom);
        RenderedView drawn(*cell);
        return drawn.pixel({115 + dx, 76}).red();
    };
    EXPECT_EQ(redAt(3, 0), redAt(0, 0));
    for (unsigned zoom : {1u, 2u, 3u}) {
        SCOPED_TRACE(zoom);
        EXPECT_NEAR(redAt(zoom, 48), redAt(0, 48.0 / (zoom + 1)), 2);
        EXPECT_LT(redAt(zoom, 48), redAt(0, 48) - 3);
    }
}

TEST_F(StackViewMagnifierTest, ADeleteInTheStripLeavesNeitherListWithACellOnThePhotograph) {
    strip->setStackViewDataManager(list.get());
    const auto victim = list->stackObjectList()[2];
    StackMagnifierSubview* cell = stripCell(2);
    viewtest::press(*cell, {65, 120});
    EXPECT_EQ(strip->selectionIndex(), 2);   // the strip selects on a delete press too
    viewtest::release(*cell, {65, 120});
    ASSERT_EQ(delegate.deleted.size(), 1u);
    EXPECT_EQ(delegate.deleted[0], victim);
    const auto remaining = list->stackObjectList();
    EXPECT_EQ(std::count(remaining.begin(), remaining.end(), victim), 0);
    for (StackView* view : {static_cast<StackView*>(strip.get()), list.get()}) {
        ASSERT_EQ(view->cells().size(), 3u);
        for (StackThumbnailSubview* c : view->cells()) EXPECT_NE(c->stackObject(), victim);
    }
}

} // namespace

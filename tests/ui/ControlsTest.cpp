/*
 * Drives the controls without a user: EventSynthesizer sends mouse and wheel events to a control
 * hosted in a window, ScriptedPresenter answers menus, alerts and file panels, and ManualClock
 * moves the main loop on by hand. An event changes the control's value or selection, and the
 * control then sends its action to the target, where the tests count it. The presenter must exist
 * before something is opened, and its answers must be queued before the call that uses them. The
 * notification centre and the colour panel are shared by the process, so tests detach from them at
 * the end.
 */
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Button.h"
#include "platform/ui/ClipView.h"
#include "platform/ui/ColorPanel.h"
#include "platform/ui/EventSynthesizer.h"
#include "platform/ui/FilePanel.h"
#include "platform/ui/ManualClock.h"
#include "platform/ui/Menu.h"
#include "platform/ui/PopUpButton.h"
#include "platform/ui/RenderedView.h"
#include "platform/ui/ScriptedPresenter.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Scroller.h"
#include "platform/ui/Slider.h"
#include "platform/ui/TabView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"
#include <gtest/gtest.h>

using namespace platform;
using namespace platform::ui;

namespace {
// Records how often an action arrived and from which control, so a test can check both the count
// and the sender.
struct Receiver {
    int actions = 0;
    Control* last = nullptr;
    void act(Control* c) { ++actions; last = c; }
};

// Has its origin at the top, so scrolling further down the document raises the y of the visible
// rectangle.
class FlippedDoc : public View {
public:
    using View::View;
    bool isFlipped() const override { return true; }
};
} // namespace

TEST(Controls, SliderDragSendsActionsAndClampsValue) {
    // With a width of 112, the press at x = 56 falls exactly in the middle, hence 50 in a range of
    // 0 to 100.
    auto* s = new Slider(makeRect(0, 0, 112, 12));
    s->setControlSize(ControlSize::Mini);
    s->setMinValue(0);
    s->setMaxValue(100);
    Receiver r;
    s->setTargetAction(&r, &Receiver::act);
    auto window = RenderedView::host(s);
    EventSynthesizer e;
    e.mouseDown(*s, {56, 6}); // beside the knob (at 0): jumps to the middle
    EXPECT_NEAR(s->doubleValue(), 50, 0.5);
    // x = 500 lies far outside the slider, but the drag goes on and the value stops at the
    // maximum.
    e.mouseDragged(*s, {500, 6});
    EXPECT_DOUBLE_EQ(s->doubleValue(), 100);
    e.mouseUp(*s, {500, 6});
    // Press, drag and release send one action each, so the target follows the value during the
    // drag.
    EXPECT_EQ(r.actions, 3);
    EXPECT_EQ(r.last, s);
    s->setEnabled(false);
    e.click(*s, {10, 6});
    EXPECT_DOUBLE_EQ(s->doubleValue(), 100);
    EXPECT_EQ(r.actions, 3);
}

TEST(Controls, ActionNeedsBothTargetAndAction) {
    Button b(makeRect(0, 0, 20, 20));
    int n = 0;
    b.setAction([&](Control*) { ++n; });
    b.performClick();
    EXPECT_EQ(n, 0);
    // The action never uses the target; &n merely makes it non-null, which is what lets the action
    // be sent.
    b.setTarget(&n);
    b.performClick();
    EXPECT_EQ(n, 1);
}

TEST(Controls, SwitchButtonTogglesOnReleaseInsideOnly) {
    auto* b = new Button(makeRect(0, 0, 80, 20), "Check");
    b->setButtonType(ButtonType::Switch);
    Receiver r;
    b->setTargetAction(&r, &Receiver::act);
    // The window is larger than the 80 by 20 button, so the second release at (150, 50) is outside
    // the button but still inside the window.
    auto window = RenderedView::host(b, {200, 100});
    EventSynthesizer e;
    e.click(*b, {5, 5});
    EXPECT_EQ(b->state(), 1);
    e.mouseDown(*b, {5, 5});
    e.mouseUp(*b, {150, 50});
    // The release outside cancels the press: the state stays as the first click left it, and no
    // second action is sent.
    EXPECT_EQ(b->state(), 1);
    EXPECT_EQ(r.actions, 1);
}

TEST(Controls, PopUpButtonChoosesThroughTheScriptedMenu) {
    ScriptedPresenter presenter;
    auto* p = new PopUpButton(makeRect(0, 0, 100, 20));
    p->addItemsWithTitles({"Auto", "Manual", "None"});
    Receiver r;
    p->setTargetAction(&r, &Receiver::act);
    auto window = RenderedView::host(p);
    // Queued before the click, because the menu is opened and answered within the click itself.
    presenter.chooseMenuItem("Manual");
    EventSynthesizer e;
    e.click(*p, {10, 10});
    EXPECT_EQ(p->indexOfSelectedItem(), 1);
    EXPECT_EQ(p->titleOfSelectedItem(), "Manual");
    EXPECT_EQ(r.actions, 1);
    ASSERT_EQ(presenter.menus().size(), 1u);
    EXPECT_EQ(presenter.menus()[0].size(), 3u);
    // Valid indexes are 0 to 2; one beyond them clears the selection instead of keeping "Manual".
    p->selectItemAtIndex(7);
    EXPECT_EQ(p->indexOfSelectedItem(), -1);
}

TEST(Controls, MenuValidationCheckMarksAndHiddenItems) {
    ScriptedPresenter presenter;
    auto menu = std::make_shared<Menu>("File");
    int performed = 0;
    auto a = menu->addItemWithTitle("Export", [&](MenuItem*) { ++performed; });
    auto b = menu->addItemWithTitle("Copy", [&](MenuItem*) { ++performed; });
    a->setTarget(&performed);
    b->setTarget(&performed);
    bool busy = true;
    // Captures busy by reference and is asked again for each popUp, so changing the flag is enough
    // to enable "Export".
    menu->setValidator([&](MenuItem& item) { return !busy || item.title() == "Copy"; });
    presenter.chooseMenuItem("Export");
    EXPECT_EQ(menu->popUp(nullptr, {}), nullptr); // disabled while busy
    EXPECT_FALSE(a->isEnabled());
    busy = false;
    presenter.chooseMenuItem("Export");
    EXPECT_EQ(menu->popUp(nullptr, {}), a.get());
    // One in total: the choice refused while busy did not run the action.
    EXPECT_EQ(performed, 1);
    b->setState(1);
    EXPECT_TRUE(b->qaction()->isChecked());
    b->setHidden(true);
    EXPECT_TRUE(b->isHidden());
}

TEST(Controls, AlertsAnswerOneZeroMinusOne) {
    ScriptedPresenter presenter;
    // Answers are used up in the order they were queued, one for each alert run below.
    presenter.answerAlert(1);
    presenter.answerAlert(0);
    presenter.answerAlert(-1);
    EXPECT_EQ(Alert::run("Warning", "ChangesNotSaved", "Save", "Continue", "Cancel"), 1);
    EXPECT_EQ(Alert::run("Warning", "ChangesNotSaved", "Save", "Continue", "Cancel"), 0);
    EXPECT_EQ(Alert::run("Warning", "ChangesNotSaved", "Save", "Continue", "Cancel"), -1);
    ASSERT_EQ(presenter.alerts().size(), 3u);
    EXPECT_EQ(presenter.alerts()[0].buttons, (std::vector<std::string>{"Save", "Continue", "Cancel"}));
    EXPECT_EQ(presenter.alerts()[0].title, "Warning");
    EXPECT_EQ(presenter.unanswered(), 0);
    // No answer is left for this fourth alert, so it must return by itself and be counted as
    // unanswered.
    Alert::run("Sorry", "ApplicationAlreadyRunning", "");
    EXPECT_EQ(presenter.unanswered(), 1);
    EXPECT_EQ(presenter.alerts().back().buttons, (std::vector<std::string>{"OK"}));
}

TEST(Controls, OpenPanelAsSheetAnswersLaterOnTheMainLoop) {
    ManualClock clock;
    ScriptedPresenter presenter;
    presenter.answerFilePanel(1, {"/tmp/a.jpg", "/tmp/b.jpg"});
    Window window;
    OpenPanel panel;
    panel.setAllowsMultipleSelection(true);
    panel.setAllowedFileTypes({"jpg", "tif"});
    View accessory(makeRect(0, 0, 100, 30));
    panel.setAccessoryView(&accessory);
    // Starts at a value that is neither 1 nor 0, so an untouched result can be told from an
    // answer. The callback writes to it by reference, so it has to outlive the sheet.
    int result = -5;
    panel.beginSheetModalForWindow(&window, [&](int r) { result = r; });
    EXPECT_EQ(result, -5); // never inside the call
    // Advancing by zero runs what is already due. The completion was put on the main loop, so the
    // code that opened the sheet can finish before the answer arrives.
    clock.advance(0);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(panel.paths().size(), 2u);
    ASSERT_EQ(presenter.filePanels().size(), 1u);
    EXPECT_EQ(presenter.filePanels()[0].sheetWindow, &window);
    EXPECT_EQ(presenter.filePanels()[0].accessoryView, &accessory);
    SavePanel save;
    save.setNameFieldStringValue("out.tif");
    // The open panel took the only queued answer. A suggested name alone gives no path when the
    // panel is cancelled.
    EXPECT_EQ(save.runModal(), 0); // unanswered: cancelled
    EXPECT_TRUE(save.path().empty());
}

TEST(Controls, ScrollViewVisibleRectBoundsNoticeAndScrollers) {
    auto* sv = new ScrollView(makeRect(0, 0, 100, 100));
    sv->setHasVerticalScroller(true);
    // 85 is the width that the 100 wide scroll view has left beside its vertical scroller.
    auto* doc = new FlippedDoc(makeRect(0, 0, 85, 400));
    sv->setDocumentView(doc);
    auto window = RenderedView::host(sv);
    EXPECT_EQ(sv->documentVisibleRect(), makeRect(0, 0, 85, 100));
    int notices = 0;
    // Observes the content view, since scrolling changes its bounds and not those of the document.
    auto token = NotificationCenter::defaultCenter().addObserver(&notices, View::boundsDidChangeNotification,
                                                                 sv->contentView(), [&](const Notification&) { ++notices; });
    EventSynthesizer e;
    e.scrollWheel(*sv, {10, 10}, 0, -3); // wheel down: further down the document
    // Three wheel steps move the view by 30, that is 10 a step.
    EXPECT_EQ(sv->documentVisibleRect(), makeRect(0, 30, 85, 100));
    EXPECT_EQ(notices, 1);
    // The scroller's value is the share of the distance that can be scrolled: 400 - 100 = 300, so
    // 30 / 300. The knob shows the visible share, 100 / 400 = 0.25.
    EXPECT_NEAR(sv->verticalScroller()->doubleValue(), 30.0 / 300.0, 1e-9);
    EXPECT_NEAR(sv->verticalScroller()->knobProportion(), 0.25, 1e-9);
    doc->scrollPoint({0, 1000}); // clamped to the end
    EXPECT_EQ(sv->documentVisibleRect().origin.y, 300);
    // The observer captures a local by reference and the centre outlives the test, so it must be
    // removed here.
    NotificationCenter::defaultCenter().removeObserver(token);
}

TEST(Controls, UnflippedDocumentScrollsToItsBottomAtZero) {
    auto* sv = new ScrollView(makeRect(0, 0, 100, 100));
    auto* doc = new View(makeRect(0, 0, 100, 300));
    sv->setDocumentView(doc);
    // In an unflipped view y = 0 is the bottom edge, so this shows the lowest 100 of the
    // document's 300.
    doc->scrollPoint({0, 0});
    EXPECT_EQ(sv->documentVisibleRect(), makeRect(0, 0, 100, 100));
    // The bottom of the document shows at the bottom of the clip view.
    EXPECT_EQ(doc->geometry().bottom() + 1, 100);
    // This scroll view was not hosted in a window, unlike the one in the test above, so the test
    // deletes it itself.
    delete sv;
}

TEST(Controls, TabViewShowsOnlyTheSelectedItemsView) {
    TabView tabs(makeRect(0, 0, 50, 50));
    auto* a = new View;
    auto* b = new View;
    tabs.addTabViewItem(std::make_unique<TabViewItem>("a", a));
    tabs.addTabViewItem(std::make_unique<TabViewItem>("b", b));
    // The first item added becomes the selected one without a call to select it.
    EXPECT_EQ(tabs.indexOfSelectedTabViewItem(), 0);
    EXPECT_EQ(a->superview(), &tabs);
    tabs.selectTabViewItemAtIndex(1);
    // The view of the item left behind is taken out of the hierarchy, not just hidden.
    EXPECT_EQ(a->superview(), nullptr);
    EXPECT_EQ(b->superview(), &tabs);
    // b was created without a frame and is given the whole area of the tab view when it is shown.
    EXPECT_EQ(b->frame(), makeRect(0, 0, 50, 50));
}

TEST(Controls, TableViewSelectsRowsAndSendsDoubleAction) {
    struct Source : TableViewDataSource {
        int numberOfRowsInTableView(TableView&) override { return 5; }
        TableCellValue objectValue(TableView&, const std::string&, int row) override { return {std::to_string(row), nullptr}; }
    } source;
    auto* table = new TableView(makeRect(0, 0, 100, 200));
    table->addTableColumn({"name", "Name", 100});
    table->setRowHeight(20);
    table->setDataSource(&source);
    Receiver r;
    int doubles = 0;
    table->setTargetAction(&r, &Receiver::act);
    table->setDoubleAction([&](Control*) { ++doubles; });
    auto window = RenderedView::host(table);
    EventSynthesizer e;
    // With rows 20 high, y = 45 falls into row 2, counted from 0. The last argument makes it a
    // double click.
    e.click(*table, {10, 45}, 2);
    EXPECT_EQ(table->selectedRow(), 2);
    EXPECT_EQ(doubles, 1);
    // The double click sends the plain action once, besides the double action.
    EXPECT_EQ(r.actions, 1);
}

TEST(Controls, SharedColourPanelSendsItsActionAndNotifies) {
    ScriptedPresenter presenter; // no real dialog
    auto& panel = ColorPanel::shared();
    Color got;
    int updates = 0;
    auto token = NotificationCenter::defaultCenter().addObserver(&updates, ColorPanel::didUpdateNotification, &panel,
                                                                 [&](const Notification&) { ++updates; });
    panel.setTarget(&got);
    panel.setAction([&](ColorPanel* p) { got = p->color(); });
    panel.orderFront();
    panel.userPickedColor(Color::redColor());
    EXPECT_EQ(got, Color::redColor());
    // The action stays set on the shared panel and captures the local got. Clearing the target
    // keeps later picks from calling it, as the blue one shows.
    panel.setTarget(nullptr);
    panel.userPickedColor(Color::blueColor());
    EXPECT_EQ(got, Color::redColor());
    panel.close();
    EXPECT_FALSE(panel.isVisible());
    EXPECT_GE(updates, 3);
    NotificationCenter::defaultCenter().removeObserver(token);
}

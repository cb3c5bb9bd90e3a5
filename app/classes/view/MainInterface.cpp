/*
 * Builds the main window's view tree and menu tree once, in the constructor, and hands both out by
 * name. buildViews lays out the columns and bars from the content view's bounds and passes the
 * foot of the right column to buildTonePanel, which needs the main view to exist already.
 * buildMenu fills the menus through add, which records items in items_ under their outlet names,
 * where menuItem finds them. The public view pointers don't own their views, so they are good only
 * while the window lives, or the accessory view in the case of its switch.
 */
#include "app/classes/view/MainInterface.h"
#include "app/classes/view/DarkScroller.h"
#include "app/classes/view/HorizontalLine.h"
#include "app/classes/view/VerticalLine.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/MenuItem.h"
#include "platform/ui/TextAttributes.h"
#include <QApplication>
#include <QMenuBar>

namespace tonkara {

using namespace platform;
using namespace platform::ui;

namespace {
constexpr double kWidth = 1200, kHeight = 800;
constexpr double kListWidth = 260;   // photograph list, left
constexpr double kBrushWidth = 280;  // brush list, right
constexpr double kBarHeight = 22;
constexpr double kUpToolbarHeight = 36;
constexpr double kBottomHeight = 30;
// The tone panel: a histogram row, the automatic-levels row and seven slider rows.
constexpr double kToneRow = 26, kHistogramHeight = 100, kWandRow = 28, kToneMargin = 8;
// Works out as 8 + 7 * 26 + 28 + 100 + 8 = 326. buildTonePanel steps down by the same constants,
// so one more slider row needs the 7 raised here as well, or the last row falls below the panel's
// foot.
constexpr double kTonePanelHeight = kToneMargin + 7 * kToneRow + kWandRow + kHistogramHeight + kToneMargin;

// A slider's name on the tone panel: light grey, small system font, not interactive.
class ToneLabel : public View {
public:
    ToneLabel(const Rect& frame, std::string text) : View(frame), text_(std::move(text)) {}
    // Draws nothing when there is no current graphics context. Text too wide for the label is cut
    // at its end, so a long translation doesn't run on towards the slider beside it.
    void drawRect(const Rect&) override {
        auto* ctx = GraphicsContext::current();
        if (!ctx) return;
        TextAttributes a;
        a.font = Font::systemFont(Font::smallSystemFontSize());
        a.color = Color::gray(0.8);
        a.lineBreak = LineBreakMode::TruncateTail;
        ctx->drawString(text_, makeRect(0, 2, bounds().size.width, bounds().size.height - 2), a);
    }

private:
    std::string text_;
};
} // namespace

// The window has to exist first, because buildViews asks it for its content view and buildMenu for
// its menu bar.
MainInterface::MainInterface(const std::string& title)
    : window_(std::make_unique<MainWindow>(makeRect(80, 80, kWidth, kHeight))) {
    window_->setTitle(title);
    buildViews();
    buildMenu();
    buildOpenPanelAccessory();
}

// Members go in reverse order of declaration: the item map, the menu reference and the accessory
// view before the window. The raw view pointers are not deleted here.
MainInterface::~MainInterface() = default;

// The accessory view belongs to this object and is not put into the window here;
// automaticAlignementButton points into it. State 1 starts the switch as on.
void MainInterface::buildOpenPanelAccessory() {
    openPanelAccessoryView_ = std::make_unique<View>(makeRect(0, 0, 360, 32));
    automaticAlignementButton =
        new Button(makeRect(10, 6, 340, 20), localizedStringForKey("AutomaticAlignmentSwitch"));
    automaticAlignementButton->setButtonType(ButtonType::Switch);
    automaticAlignementButton->setState(1);
    openPanelAccessoryView_->addSubview(automaticAlignementButton);
}

void MainInterface::buildViews() {
    View* content = window_->contentView();
    // Positions come from the content view's bounds, not from kWidth and kHeight, and y runs
    // upward. With bounds of 1200 by 800 the centre column starts at 260 and is 1200 - 260 - 280 =
    // 660 wide.
    const Rect c = content->bounds();
    const double W = c.size.width, H = c.size.height;
    const double centreX = kListWidth, centreW = W - kListWidth - kBrushWidth;

    // The picture and the list first: bars, panels and separators lie above them.
    mainView = new ImageSlicerProjectionDisplayView(
        makeRect(centreX, kBottomHeight, centreW, H - kUpToolbarHeight - kBottomHeight));
    // The centre takes up a change of width: at 1400 it grows from 660 to 860, while the side
    // columns have no width flag and stay at 260 and 280. The right column's views carry
    // ViewMinXMargin, which moves them along with the window's right edge.
    mainView->setAutoresizingMask(ViewWidthSizable | ViewHeightSizable);
    content->addSubview(mainView);

    // The list's column swaps the photograph list for the magnifier strip in manual alignment.
    const Rect listFrame = makeRect(0, kBottomHeight, kListWidth, H - kBarHeight - kBottomHeight);
    // At a height of 800 this column gets 800 - 22 - 30 = 748; the centre gives up 36 at its top
    // to the taller tool bar and gets 734.
    stackContainerView = new CATabView(listFrame);
    stackContainerView->setAutoresizingMask(ViewHeightSizable);
    content->addSubview(stackContainerView);
    // A page's frame is relative to its container, hence the origin 0, 0. The magnifier takes the
    // list's frame, so both pages cover the same area. The order of adding makes the list page 0
    // and the magnifier page 1.
    stackView = new StackView(makeRect(0, 0, listFrame.size.width, listFrame.size.height));
    stackViewMagnifier = new StackViewMagnifier(stackView->frame());
    stackContainerView->addTabViewItem(std::make_unique<TabViewItem>("stackView", stackView));
    stackContainerView->addTabViewItem(std::make_unique<TabViewItem>("stackViewMagnifier", stackViewMagnifier));

    stackTitlebar = new DarkTitlebar(makeRect(0, H - kBarHeight, kListWidth, kBarHeight));
    stackTitlebar->setAutoresizingMask(ViewMinYMargin);
    content->addSubview(stackTitlebar);

    workflowTitlebar = new DarkTitlebar(makeRect(W - kBrushWidth, H - kBarHeight, kBrushWidth, kBarHeight));
    workflowTitlebar->setAutoresizingMask(ViewMinXMargin | ViewMinYMargin);
    content->addSubview(workflowTitlebar);

    upToolbarView = new DarkUpToolbar(makeRect(centreX, H - kUpToolbarHeight, centreW, kUpToolbarHeight));
    upToolbarView->setAutoresizingMask(ViewWidthSizable | ViewMinYMargin);
    content->addSubview(upToolbarView);
    // Half of the height left over goes below the switch, which keeps it centred if either height
    // changes.
    stencilSelection = new DarkStencilEraserButton(
        makeRect(6, (kUpToolbarHeight - DarkStencilEraserButton::switchHeight) / 2, DarkStencilEraserButton::switchWidth,
                 DarkStencilEraserButton::switchHeight));
    upToolbarView->addSubview(stencilSelection);

    bottomToolbar = new DarkBottomToolbar(makeRect(0, 0, W, kBottomHeight));
    bottomToolbar->setAutoresizingMask(ViewWidthSizable | ViewMaxYMargin);
    content->addSubview(bottomToolbar);
    zoomSwitchButton = new Button(makeRect(W - 70, 4, 60, 22), "1:1");
    zoomSwitchButton->setButtonType(ButtonType::PushOnPushOff);
    zoomSwitchButton->setAutoresizingMask(ViewMinXMargin);
    // Starts disabled, like the other two buttons of this bar. Nothing in this class enables them,
    // so that is left to the code that uses the interface.
    zoomSwitchButton->setEnabled(false);
    bottomToolbar->addSubview(zoomSwitchButton);
    // Under the photograph list: the pop-up of the alignment and display commands.
    stackListActionButton = new Button(makeRect(8, 4, 60, 22), localizedStringForKey("Action"));
    stackListActionButton->setButtonType(ButtonType::PushOnPushOff);
    stackListActionButton->setEnabled(false);
    bottomToolbar->addSubview(stackListActionButton);
    brushActionButton = new Button(makeRect(centreX + 10, 4, 90, 22), localizedStringForKey("BrushActionButton"));
    brushActionButton->setButtonType(ButtonType::PushOnPushOff);
    brushActionButton->setEnabled(false);
    bottomToolbar->addSubview(brushActionButton);

    const double listTop = H - kBarHeight;
    const double listBottom = kBottomHeight + kTonePanelHeight;
    // Has to follow the creation of mainView, which buildTonePanel passes to the manual alignment
    // panel.
    buildTonePanel(content, makeRect(W - kBrushWidth, kBottomHeight, kBrushWidth, kTonePanelHeight));
    // The box behind the brush list, shown while there is a brush; the list lies under its
    // header band, which holds the preview button in its top-left corner.
    brushEditionBox = new DarkBox(makeRect(W - kBrushWidth + 4, listBottom + 2, kBrushWidth - 8, listTop - listBottom - 6));
    brushEditionBox->setAutoresizingMask(ViewMinXMargin | ViewHeightSizable);
    brushEditionBox->setHidden(true);
    content->addSubview(brushEditionBox);
    workflowScrollView =
        new WorkflowScrollView(makeRect(W - kBrushWidth, listBottom, kBrushWidth, listTop - listBottom - 28));
    workflowScrollView->setAutoresizingMask(ViewMinXMargin | ViewHeightSizable);
    workflowScrollView->setHasVerticalScroller(true);
    workflowScrollView->setVerticalScroller(new DarkScroller(makeRect(0, 0, Scroller::scrollerWidth(), 100)));
    content->addSubview(workflowScrollView);

    // The separators are 4 thick and centred on the edge they mark: this one covers x 258 to 262
    // around the column edge at 260. They are added after the columns, which would otherwise cover
    // part of them.
    auto* leftLine = new VerticalLine(makeRect(kListWidth - 2, kBottomHeight, 4, H - kBottomHeight));
    leftLine->setAutoresizingMask(ViewHeightSizable);
    content->addSubview(leftLine);
    auto* rightLine = new VerticalLine(makeRect(W - kBrushWidth - 2, kBottomHeight, 4, H - kBottomHeight));
    rightLine->setAutoresizingMask(ViewMinXMargin | ViewHeightSizable);
    content->addSubview(rightLine);
    auto* bottomLine = new HorizontalLine(makeRect(0, kBottomHeight - 2, W, 4));
    bottomLine->setAutoresizingMask(ViewWidthSizable | ViewMaxYMargin);
    content->addSubview(bottomLine);

    // Help notes and panels last: they lie over everything else.
    constexpr double kNoteWidth = 240, kNoteHeight = 210;
    // Makes a note, hides it and adds it at once, so the order of the calls is also the stacking
    // order. The mask names the margins that may stretch: ViewMaxXMargin with ViewMaxYMargin holds
    // a note at the lower left.
    auto note = [&](double x, double y, int mask) {
        auto* n = new StickyView(makeRect(x, y, kNoteWidth, kNoteHeight));
        n->setAutoresizingMask(mask);
        n->setHidden(true);
        content->addSubview(n);
        return n;
    };
    stackListStickyView = note(10, kBottomHeight + 40, ViewMaxXMargin | ViewMaxYMargin);
    // The tone note stands beside the tone panel, not over it, so the sliders stay within reach, and
    // above the navigator's corner of the main view.
    adjustmentStickyView = note(W - kBrushWidth - kNoteWidth - 10, kBottomHeight + 230, ViewMinXMargin | ViewMaxYMargin);
    manualAlignementStickyView = note(centreX + 20, kBottomHeight + 20, ViewMaxXMargin | ViewMaxYMargin);

    welcomeView = new WelcomeView(makeRect(0, 0, 600, 380));
    welcomeView->setHidden(true);
    content->addSubview(welcomeView);
    newsView = new NewsView(makeRect(0, 0, 560, 480));
    newsView->setHidden(true);
    newsCloseButton = new Button(makeRect(560 - 96, 12, 84, 26), "Close");
    newsCloseButton->setAutoresizingMask(ViewMinXMargin | ViewMaxYMargin);
    newsView->addSubview(newsCloseButton);
    // Replaces the frame NewsView gave its text, to make room for the Close button. The text now
    // starts at 46, which is 8 above the button's top (12 + 26 = 38), and still ends 12 below the
    // panel's top: 46 + 422 = 468 of 480.
    newsView->textView->setFrame(makeRect(12, 46, 560 - 24, 480 - 58));
    content->addSubview(newsView);
}

// Fills both pages of the container at the right column's foot. The container alone takes the
// origin of frame; what lies inside is placed in page coordinates, counted from 0, 0.
void MainInterface::buildTonePanel(View* content, const Rect& frame) {
    // The tone panel's place shows the manual alignment panel in manual alignment.
    adjustmentContainerView = new CATabView(frame);
    adjustmentContainerView->setAutoresizingMask(ViewMinXMargin | ViewMaxYMargin);
    content->addSubview(adjustmentContainerView);
    adjustmentBackground = new AdjustmentBackground(makeRect(0, 0, frame.size.width, frame.size.height));
    manualAlignmentView = new ImageSlicerProjectionAlignmentView(adjustmentBackground->frame());
    manualAlignmentView->setImageSlicerProjectionDisplayView(mainView);
    adjustmentContainerView->addTabViewItem(std::make_unique<TabViewItem>("adjustment", adjustmentBackground));
    adjustmentContainerView->addTabViewItem(std::make_unique<TabViewItem>("manualAlignment", manualAlignmentView));
    const double w = frame.size.width, h = frame.size.height;

    // Top down: the histogram, the automatic-levels button, then the sliders.
    double top = h - kToneMargin - kHistogramHeight;
    // With h = 326 the histogram takes y 218 to 318. After that top falls by 28 to 190 for the
    // button row and by 26 for each slider, from 164 down to 8, which is the lower margin.
    histogramView = new AdjustmentView(makeRect(7, top, w - 14, kHistogramHeight));
    adjustmentBackground->addSubview(histogramView);
    top -= kWandRow;
    histogramMagicWandButton = new Button(makeRect(w - 7 - 110, top + 3, 110, 22), localizedStringForKey("AutoLevels"));
    // Hidden at first but given its row all the same, so the sliders keep their places when it is
    // shown.
    histogramMagicWandButton->setHidden(true);
    adjustmentBackground->addSubview(histogramMagicWandButton);

    // Ranges and start values; the neutral settings are exposure 1, contrast 0, saturation 1 and
    // light tones 0. A light tone's weight on its curve differs (dark and low 0.05 per step,
    // medium 0.1, high 0.5), so each range ends where the tone reaches its reference curve.
    struct Row {
        const char* label;
        // A pointer to member names the outlet the row fills, so one loop can set all seven.
        DarkDoubleClickSlider* MainInterface::*slider;
        double min, max, value;
    };
    // The rows run from top to bottom of the panel. The tone ranges follow from the weights: 20
    // steps of 0.05, 10 of 0.1 and 2 of 0.5 each come to 1.
    const Row rows[] = {
        {"Exposure", &MainInterface::exposureSlider, 0, 4, 1},
        {"Contrast", &MainInterface::contrastSlider, -1, 1, 0},
        {"Saturation", &MainInterface::saturationSlider, 0, 2, 1},
        {"ToneHighlights", &MainInterface::hlSlider, -2, 2, 0},
        {"ToneMidtones", &MainInterface::mlSlider, -10, 10, 0},
        {"ToneShadows", &MainInterface::slSlider, -20, 20, 0},
        {"ToneDarkTones", &MainInterface::blSlider, -20, 20, 0},
    };
    for (const Row& row : rows) {
        top -= kToneRow;
        // row.label is a localization key, not the text shown. The label (16 high at top + 3) and
        // the slider (20 high at top + 1) share the centre line top + 11.
        adjustmentBackground->addSubview(new ToneLabel(makeRect(10, top + 3, 86, 16), localizedStringForKey(row.label)));
        auto* slider = new DarkDoubleClickSlider(makeRect(98, top + 1, w - 98 - 10, 20));
        slider->setMinValue(row.min);
        slider->setMaxValue(row.max);
        slider->setDoubleValue(row.value);
        slider->setEnabled(false);
        adjustmentBackground->addSubview(slider);
        this->*row.slider = slider;
    }
}

// Appends an item without an action and records it under its outlet name; an item without a name
// becomes item1, item2 and so on. A name used twice would leave both items in the menu but only
// the later one in items_, so names have to be unique. Returning the item lets a caller hide it or
// set its state in the same statement.
std::shared_ptr<MenuItem> MainInterface::add(Menu& menu, const std::string& title, const std::string& outlet,
                                             const std::string& key) {
    auto item = menu.addItemWithTitle(title, {}, key);
    // Disabled until the controller hangs its action on it.
    item->setEnabled(false);
    items_[outlet.empty() ? "item" + std::to_string(++unnamed_) : outlet] = item;
    return item;
}

void MainInterface::buildMenu() {
    mainMenu_ = std::make_shared<Menu>("Main");
    // The same title, & included, names both the menu and the bar item that holds it. The menu is
    // attached while still empty and filled afterwards through the returned pointer.
    auto submenu = [this](const std::string& title) {
        auto menu = std::make_shared<Menu>(title);
        auto holder = std::make_shared<MenuItem>(title);
        holder->setSubmenu(menu);
        mainMenu_->addItem(holder);
        return menu;
    };

    // Each menu opens with Alt and its title's & letter.
    auto file = submenu("&File");
    add(*file, "Open Photographs…", "openImagesMenuItem", "O");
    add(*file, "Open Project…", "openProjectMenuItem", "Shift+O");
    file->addItem(MenuItem::separator());
    add(*file, "Save Project", "saveProjectMenuItem", "S");
    add(*file, "Export Merged Image…", "exportStackMenuItem", "E");
    add(*file, "Export Photograph", "stackListExportMenuItem");
    add(*file, "Batch Processing…", "batchProcessingMenuItem");
    add(*file, "Show Project in File Manager", "showProjectInfinderMenuItem");
    add(*file, "Dual-ISO Photograph…", "dualIsoMenuItem")->setHidden(true);
    file->addItem(MenuItem::separator());
    // Quit doesn't go through add, so it isn't disabled and has its action from the start; for the
    // same reason it is entered in items_ by hand. It closes the windows instead of ending the
    // event loop directly, so a window can still refuse its close event.
    auto quit = file->addItemWithTitle("Quit", [](MenuItem*) { QApplication::closeAllWindows(); }, "Q");
    quit->setTarget(window_.get());
    items_["quitMenuItem"] = quit;

    auto edit = submenu("&Edit");
    add(*edit, "Undo", "undoMenuItem", "Z");
    add(*edit, "Redo", "redoMenuItem", "Shift+Z");
    edit->addItem(MenuItem::separator());
    add(*edit, "Copy Settings", "copyPresetMenuItem", "Shift+C");
    add(*edit, "Paste Settings", "pastePresetMenuItem", "Shift+V");

    auto brushes = submenu("&Brushes");
    add(*brushes, "Add Exposure Blending Brush", "addBrushExposureBlendingMenuItem");
    add(*brushes, "Add Exposure Brush", "addBrushExposureMenuItem");
    add(*brushes, "Add Contrast Brush", "addBrushContrastMenuItem");
    add(*brushes, "Add Saturation Brush", "addBrushSaturationMenuItem");
    brushes->addItem(MenuItem::separator());
    add(*brushes, "Inverted Layer Masks Display", "invertedMasksLayerDisplayMenuItem");
    add(*brushes, "Automatic Pencil Switch", "pencilAutoSwitchMenuItem");

    auto options = submenu("&Options");
    add(*options, "Disable Exposure Control", "preferencesDisableExifControlMenuItem");
    add(*options, "Use OpenCL", "openCLSwitchMenuItem");
    options->addItem(MenuItem::separator());
    add(*options, "Reset Preferences", "resetPreferencesMenuItem");

    auto developer = submenu("&Developer");
    add(*developer, "Benchmark Exposure Compensation", "benchmarkCompensationMenuItem");
    add(*developer, "Benchmark Display", "benchmarkDisplayMenuItem");
    add(*developer, "Benchmark Buffer Caches", "benchmarkBufferCachesMenuItem");
    add(*developer, "Benchmark Full Render", "benchmarkFullMenuItem");
    add(*developer, "Benchmark Adjusted Render", "benchmarkAdjustedMenuItem");
    developer->addItem(MenuItem::separator());
    add(*developer, "Alignment Test", "alignmentTestMenuItem");
    add(*developer, "Log Undo and Redo", "logUndoRedoMenuItem");
    add(*developer, "Write Merged Tiles as Debug Pictures", "debugStackTilesMenuItem");
    add(*developer, "Show Merged Tiles Folder", "openStackInFinderMenuItem");
    // Records the bar item itself, so the whole Developer menu can be hidden or shown through one
    // outlet. The next line dereferences the result, so a new title for this menu has to be
    // carried over to this lookup.
    items_["benchmarkMenuItem"] = mainMenu_->itemWithTitle("Developer");
    items_["benchmarkMenuItem"]->setHidden(true);

    auto help = submenu("&Help");
    add(*help, "Tonkara-HDR Help", "helpMenuItem");
    add(*help, "Help Notes", "stickyMenuItem")->setState(1);
    add(*help, "News", "newsMenuItem");
    add(*help, "Tonkara-HDR on Facebook", "facebookMenuItem");
    add(*help, "Tonkara-HDR on Twitter", "twitterMenuItem");
    add(*help, "Feedback…", "feedBackMenuItem")->setHidden(true);
    help->addItem(MenuItem::separator());
    add(*help, "ExifTool version:", "exifToolVersionMenuItem");
    add(*help, "OpenCV version:", "openCVVersionMenuItem");
    add(*help, "Line count:", "lineCountMenuItem");

    window_->setMainMenu(mainMenu_);
    // The bar lies on the dark background: light titles.
    QPalette bar = window_->menuBar()->palette();
    // Setting a role without a group changes it for all groups, so the dimmer Disabled colours
    // have to come after these two lines or they would be overwritten.
    bar.setColor(QPalette::WindowText, Color::gray(0.85).toQColor());
    bar.setColor(QPalette::ButtonText, Color::gray(0.85).toQColor());
    bar.setColor(QPalette::Disabled, QPalette::WindowText, Color::gray(0.45).toQColor());
    bar.setColor(QPalette::Disabled, QPalette::ButtonText, Color::gray(0.45).toQColor());
    window_->menuBar()->setPalette(bar);
}

// Uses find because indexing the map would insert a null item for an unknown name.
std::shared_ptr<MenuItem> MainInterface::menuItem(const std::string& outlet) const {
    auto it = items_.find(outlet);
    return it == items_.end() ? nullptr : it->second;
}

} // namespace tonkara

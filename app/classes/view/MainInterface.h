#pragma once
// The main window as the program's interface description lays it out: the dark window with its
// title bars, tool bars, main image view, photograph list, brush panel, brush list scroll view and
// separators, and the main menu.
// It makes the objects and holds them by the outlet names the application controller connects;
// the controller gives the menu items their actions (until then they are disabled, except Quit).
#include "app/classes/alignment/ui/ImageSlicerProjectionAlignmentView.h"
#include "app/classes/view/CATabView.h"
#include "app/classes/view/DarkBottomToolbar.h"
#include "app/classes/view/DarkBox.h"
#include "app/classes/view/DarkDoubleClickSlider.h"
#include "app/classes/view/DarkStencilEraserButton.h"
#include "app/classes/view/DarkTitlebar.h"
#include "app/classes/view/DarkUpToolbar.h"
#include "app/classes/view/HistogramRangeView.h"
#include "app/classes/view/HistogramRangeViewBackground.h"
#include "app/classes/view/ImageSlicerProjectionDisplayView.h"
#include "app/classes/view/MainWindow.h"
#include "app/classes/view/NewsView.h"
#include "app/classes/view/StackView.h"
#include "app/classes/view/StackViewMagnifier.h"
#include "app/classes/view/StickyView.h"
#include "app/classes/view/WelcomeView.h"
#include "app/classes/view/WorkflowScrollView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Menu.h"
#include <map>
#include <memory>
#include <string>

namespace tonkara {

class MainInterface {
public:
    // Builds the window (not shown) and its menu; `title` goes into the window's background.
    explicit MainInterface(const std::string& title);
    ~MainInterface();
    MainInterface(const MainInterface&) = delete;
    MainInterface& operator=(const MainInterface&) = delete;

    MainWindow* window() const { return window_.get(); }
    const std::shared_ptr<platform::ui::Menu>& mainMenu() const { return mainMenu_; }
    // A menu item by its outlet name ("exportStackMenuItem", ...); nullptr when there is none.
    std::shared_ptr<platform::ui::MenuItem> menuItem(const std::string& outlet) const;
    const std::map<std::string, std::shared_ptr<platform::ui::MenuItem>>& menuItems() const { return items_; }

    // Views owned by the window.
    DarkTitlebar* stackTitlebar = nullptr;
    DarkTitlebar* workflowTitlebar = nullptr;
    DarkBottomToolbar* bottomToolbar = nullptr;
    DarkUpToolbar* upToolbarView = nullptr;
    // The box around the brush list (hidden while there is no brush) and the list's scroll view
    // under the box's header band.
    DarkBox* brushEditionBox = nullptr;
    WorkflowScrollView* workflowScrollView = nullptr;
    // The brush tools: the paint or erase switch at the tool bar's left end, and the button at the
    // left end of the bottom bar that opens the brush menu.
    DarkStencilEraserButton* stencilSelection = nullptr;
    platform::ui::Button* brushActionButton = nullptr;
    ImageSlicerProjectionDisplayView* mainView = nullptr;  // centre, between the columns
    // The left column: page 0 the photograph list, page 1 the magnifier strip of manual alignment.
    CATabView* stackContainerView = nullptr;
    StackView* stackView = nullptr;                       // photograph list, left column
    // The tone panel at the foot of the right column, under the brush list: the histogram with its
    // range handles, the automatic-levels button and the seven tone sliders (exposure, contrast,
    // saturation, then the high, medium, low and dark light tones).
    // Page 0 of adjustmentContainerView; page 1 is the manual alignment panel (knob, pads, Reset)
    // acting on the main view.
    CATabView* adjustmentContainerView = nullptr;
    ImageSlicerProjectionAlignmentView* manualAlignmentView = nullptr;
    AdjustmentBackground* adjustmentBackground = nullptr;
    AdjustmentView* histogramView = nullptr;
    platform::ui::Button* histogramMagicWandButton = nullptr;
    DarkDoubleClickSlider* exposureSlider = nullptr;
    DarkDoubleClickSlider* contrastSlider = nullptr;
    DarkDoubleClickSlider* saturationSlider = nullptr;
    DarkDoubleClickSlider* hlSlider = nullptr;
    DarkDoubleClickSlider* mlSlider = nullptr;
    DarkDoubleClickSlider* slSlider = nullptr;
    DarkDoubleClickSlider* blSlider = nullptr;
    platform::ui::Button* zoomSwitchButton = nullptr;     // bottom bar, right: on shows the picture one to one
    // Bottom bar, left: opens the pop-up of manual alignment, automatic alignment and exposure
    // compensation; enabled with photographs listed.
    platform::ui::Button* stackListActionButton = nullptr;
    // The magnifier strip of manual alignment, page 1 of stackContainerView.
    StackViewMagnifier* stackViewMagnifier = nullptr;
    // The help notes over the photograph list, the tone controls (right column) and the manual
    // alignment tools (centre, bottom), and the welcome and news panels: all hidden until the
    // controller shows them, the panels centred over the window when shown.
    StickyView* stackListStickyView = nullptr;
    StickyView* adjustmentStickyView = nullptr;
    StickyView* manualAlignementStickyView = nullptr;
    WelcomeView* welcomeView = nullptr;
    NewsView* newsView = nullptr;
    platform::ui::Button* newsCloseButton = nullptr;  // in the news panel

    // The open panel's accessory (owned here, lent to the panel while it shows): the automatic
    // alignment switch, on until the user turns it off.
    platform::ui::View* openPanelAccessoryView() const { return openPanelAccessoryView_.get(); }
    platform::ui::Button* automaticAlignementButton = nullptr;

private:
    void buildViews();
    // The tone panel in `frame` of the content view.
    void buildTonePanel(platform::ui::View* content, const platform::Rect& frame);
    void buildMenu();
    void buildOpenPanelAccessory();
    std::shared_ptr<platform::ui::MenuItem> add(platform::ui::Menu& menu, const std::string& title,
                                                const std::string& outlet = {}, const std::string& key = {});

    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<platform::ui::View> openPanelAccessoryView_;
    std::shared_ptr<platform::ui::Menu> mainMenu_;
    std::map<std::string, std::shared_ptr<platform::ui::MenuItem>> items_;
    int unnamed_ = 0;
};

} // namespace tonkara

// Help notes, the welcome and news panels, the small menu actions of the Help and File menus, and
// the developer menu: the controller's side, handed to HelpPanels and DeveloperMenu.
#include "app/classes/application/AppController.h"

#include "app/classes/application/AppLifecycle.h"
#include "app/classes/application/WindowMenus.h"
#include "app/classes/view/ImageSlicerProjectionDisplayView.h"
#include "app/classes/view/MainInterface.h"
#include "app/classes/view/StackView.h"

#include "platform/ui/MenuItem.h"

namespace tonkara {

using platform::ui::MenuItem;

// Hands the help panels closures instead of values, so each answer is worked out when it is asked
// for: a view or project path that changes later is seen without building this again. Each closure
// holds a bare `this`, so the controller must outlive whatever keeps the struct.
HelpPanels::Application AppController::helpApplication() {
    HelpPanels::Application a;
    a.enableMenus = [this] { return enableMenus(); };
    a.mainViewShowsImage = [this] { return mainView_ && mainView_->imageSlicerProjection() != nullptr; };
    a.redrawMainView = [this] { if (mainView_) mainView_->setNeedsDisplay(true); };
    a.projectPath = [this] { return projectPath(); };
    // A missing interface or box counts as not shown, so the question can be asked before the
    // interface is there.
    a.brushEditionBoxShown = [this] {
        return interface_ && interface_->brushEditionBox && !interface_->brushEditionBox->isHidden();
    };
    a.openProject = [this] { openProject(); };
    a.openRecent = [this](const std::string& path) { openRecent(path); };
    a.openBatchProcessing = [this] { openBatchProcessing(); };
    a.displayStickiesChanged = [this](bool on) { lifecycle_->displayStickies = on; };
    return a;
}

// The same arrangement for the developer menu: pictures, selection and undo manager are fetched at
// each call, not captured here.
DeveloperMenu::Application AppController::developerApplication() {
    DeveloperMenu::Application a;
    a.mainView = [this] { return mainView_; };
    a.photographs = [this] { return stackObjectList(); };
    // With no stack view the answer is -1, which is no valid list index. Both branches are long so
    // that the conditional has a single type.
    a.selectedIndex = [this] { return stackView_ ? long(stackView_->selectionIndex()) : -1L; };
    // The analyzer is made on the first request and kept in the controller's member, so later
    // requests get the same one.
    a.analyzer = [this] {
        if (!dynamicAnalyzer_) dynamicAnalyzer_ = DynamicAnalyzer::make();
        return dynamicAnalyzer_;
    };
    a.mergedImage = [this] { return stackSlicer_; };
    a.undoManager = [this] { return undoManager(); };
    a.projectPath = [this] { return projectPath(); };
    return a;
}

void AppController::refreshHelpStickies() { help_->refreshHelpStickies(helpState_); }
void AppController::showWelcomeView() { help_->showWelcomeView(); }
void AppController::closeWelcomeView() { help_->closeWelcomeView(); }
void AppController::showNewsPanel() { help_->showNewsPanel(); }
void AppController::closeNewsPanel() { help_->closeNewsPanel(); }

// Only whether there is a projection is passed on; a null pointer arrives as false.
void AppController::imageSlicerDidChanged(const std::shared_ptr<ImageSlicerProjection>& projection) {
    help_->imageSlicerDidChanged(projection != nullptr);
}

void AppController::imageSlicerProjectionNeedsDisplay() {
    if (stackViewMagnifier_) stackViewMagnifier_->subviewsNeedDisplay();
}

bool AppController::projectIsSaved() const { return HelpPanels::isSavedProjectPath(projectPath()); }

void AppController::hangHelpMenuActions() {
    // Adapts an action that needs no sender to the menu's signature. Actions that use the clicked
    // item, such as the stickies toggle, go through hangMenuAction directly.
    auto hang = [this](const char* outlet, std::function<void()> fn) {
        hangMenuAction(outlet, [fn = std::move(fn)](MenuItem*) { fn(); });
    };
    hang("helpMenuItem", [this] { help_->help(); });
    hangMenuAction("stickyMenuItem", [this](MenuItem* sender) { help_->toggleStickies(sender); });
    hang("newsMenuItem", [this] { showNewsPanel(); });
    hang("facebookMenuItem", [this] { help_->openFacebookPage(); });
    hang("twitterMenuItem", [this] { help_->openTwitterPage(); });
    hang("showProjectInfinderMenuItem", [this] { help_->showProjectInFinder(); });
    // The dual-ISO switch only takes its check mark off: the mode stays off.
    hangMenuAction("dualIsoMenuItem", [](MenuItem* sender) { if (sender) sender->setState(0); });

    // These actions test no condition before calling the developer menu; their conditions are in
    // validateHelpMenuItem, under the same outlet names, so a renamed outlet must change in both
    // places.
    hang("benchmarkCompensationMenuItem", [this] { developer_->benchmarkCompensation(); });
    hang("benchmarkDisplayMenuItem", [this] { developer_->benchmarkDisplay(); });
    hang("benchmarkBufferCachesMenuItem", [this] { developer_->benchmarksBuildBufferCaches(); });
    hang("benchmarkFullMenuItem", [this] { developer_->benchmarksFull(); });
    hang("benchmarkAdjustedMenuItem", [this] { developer_->benchmarksAdjusted(); });
    hang("alignmentTestMenuItem", [this] { developer_->test(); });
    hangMenuAction("logUndoRedoMenuItem", [this](MenuItem* sender) { developer_->logUndoRedo(sender); });
    hang("debugStackTilesMenuItem", [this] { developer_->debugStackTiles(); });
    hang("openStackInFinderMenuItem", [this] { developer_->openStackInFinder(); });
}

// Gives three answers: true or false for an item with a rule here, and nullopt for one without.
std::optional<bool> AppController::validateHelpMenuItem(const MenuItem& item) const {
    // Items are matched by address, not by title, and an outlet with no item matches nothing.
    auto is = [this, &item](const char* outlet) {
        auto i = menuItem(outlet);
        return i && i.get() == &item;
    };
    const bool idle = enableMenus();
    // Shown only for a saved project while its picture is in the main view.
    if (is("showProjectInfinderMenuItem"))
        return idle && mainView_ && mainView_->imageSlicerProjection() && projectIsSaved();
    if (is("benchmarkCompensationMenuItem")) return idle && developer_->canBenchmarkCompensation();
    if (is("benchmarkDisplayMenuItem") || is("benchmarkBufferCachesMenuItem") || is("benchmarkFullMenuItem") ||
        is("benchmarkAdjustedMenuItem"))
        return idle && developer_->canBenchmarkMainView();
    // A running alignment test disables its own item, so the menu cannot start a second one
    // meanwhile.
    if (is("alignmentTestMenuItem")) return idle && !developer_->alignmentTestRunning();
    if (is("debugStackTilesMenuItem") || is("openStackInFinderMenuItem")) return idle && developer_->hasMergedImage();
    // Reached by stickyMenuItem or logUndoRedoMenuItem, for example: empty means undecided, which
    // a caller must not read as disabled.
    return std::nullopt;
}

} // namespace tonkara

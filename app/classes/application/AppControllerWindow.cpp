// The interface's outlets, the window's delegate behaviour and menu enabling.
#include "app/classes/application/AppController.h"

#include "app/classes/application/AppLifecycle.h"
#include "app/classes/brushes/ui/WorkflowController.h"
#include "app/classes/view/MainInterface.h"
#include "app/classes/view/StackView.h"
#include "app/classes/application/WindowMenus.h"

#include "platform/ui/MenuItem.h"
#include "workflow/WorkflowBlockView.h"
#include "workflow/WorkflowContainerView.h"

namespace tonkara {

// A null interface is handed on to menus_ and help_ and then ends the method, so the views, tone
// controls and brush list keep what an earlier call gave them. With an interface, single outlets
// may still be null: the zoom button, the stack view and the brush scroll view are tested before
// use.
void AppController::connectInterface(MainInterface* interface) {
    interface_ = interface;
    menus_->connect(interface);
    help_->connect(interface);
    if (!interface) return;
    setMainView(interface->mainView);
    if (interface->zoomSwitchButton) interface->zoomSwitchButton->setTargetAction(this, &AppController::zoomSwitched);
    setStackView(interface->stackView);
    setStackViewMagnifier(interface->stackViewMagnifier);
    // The runs and exports take their photographs from the list the user sees.
    if (StackView* list = interface->stackView)
        setStackObjectListSource([list] { return list->stackObjectList(); });
    // The tone panel's sliders, range view and automatic-levels button.
    ToneControls tone;
    tone.exposureSlider = interface->exposureSlider;
    tone.contrastSlider = interface->contrastSlider;
    tone.saturationSlider = interface->saturationSlider;
    tone.hlSlider = interface->hlSlider;
    tone.mlSlider = interface->mlSlider;
    tone.slSlider = interface->slSlider;
    tone.blSlider = interface->blSlider;
    tone.histogramView = interface->histogramView;
    tone.histogramMagicWandButton = interface->histogramMagicWandButton;
    connectToneControls(tone);
    // The brush list: one block container as the document of the brush column's scroll view.
    if (WorkflowScrollView* scroll = interface->workflowScrollView) {
        auto* container = new workflow::WorkflowContainerView(
            platform::makeRect(0, 0, scroll->contentSize().width, 10));
        // The mask lets the width follow the scroll view when it is resized; the height is not
        // tied to it.
        container->setAutoresizingMask(platform::ui::ViewWidthSizable);
        scroll->setDocumentView(container);
        // The container is built in code and not loaded from a nib, so this call has to be made by
        // hand. It comes after setDocumentView, when the container already sits in its scroll
        // view.
        container->awakeFromNib();
        // A second call with an interface destroys the controller of the first one here.
        workflowController_ = std::make_unique<WorkflowController>();
        workflowController_->setWorkflowBlockView(container);
        workflowController_->setWorkflowScrollView(scroll);
        // Comes last, so that the controller wakes with both its container and its scroll view
        // set.
        workflowController_->awakeFromNib();
    }
}

MainWindow* AppController::window() const { return menus_->window(); }

// Looks the item up by its outlet name. The result can be null, and validateMenuItem tests for
// that before it compares.
std::shared_ptr<platform::ui::MenuItem> AppController::menuItem(const std::string& outlet) const {
    return menus_->item(outlet);
}

void AppController::hangMenuAction(const std::string& outlet, std::function<void(platform::ui::MenuItem*)> action) {
    menus_->hang(outlet, this, std::move(action));
}

void AppController::hangMenuActions() {
    using platform::ui::MenuItem;
    // These actions have no use for the item that was chosen, so the wrapper drops it and fits a
    // plain call to the signature hangMenuAction takes.
    auto hang = [this](const char* outlet, std::function<void()> fn) {
        hangMenuAction(outlet, [fn = std::move(fn)](MenuItem*) { fn(); });
    };
    // Photographs and projects come through the one open panel, which takes both.
    hang("openImagesMenuItem", [this] { openProject(); });
    hang("openProjectMenuItem", [this] { openProject(); });
    hang("saveProjectMenuItem", [this] { saveProject(); });
    hang("quitMenuItem", [this] { quit(); });
    hang("undoMenuItem", [this] { undo(); });
    hang("redoMenuItem", [this] { redo(); });
    hang("resetPreferencesMenuItem", [this] { resetApplicationDefaults(); });
    hang("preferencesDisableExifControlMenuItem", [this] { disableExposureControl(); });
    hang("copyPresetMenuItem", [this] { copyPreset(); });
    hang("pastePresetMenuItem", [this] { pastePreset(); });
    hang("batchProcessingMenuItem", [this] { openBatchProcessing(); });
    // The help and brush items are hung by their own methods, and validateMenuItem likewise asks
    // validateHelpMenuItem and validateBrushMenuItem about them.
    hangHelpMenuActions();
    hangBrushMenuActions();
    // The validator keeps a bare pointer to this controller, so menus_ must not call it once the
    // controller is gone.
    menus_->setValidator([this](MenuItem& item) { return validateMenuItem(item); });
}

// The first rule that returns decides, so the order counts. Copy and paste of presets answer
// before enableMenus() is asked and so do not depend on it, while an item that no rule claims gets
// exactly that flag.
bool AppController::validateMenuItem(platform::ui::MenuItem& item) const {
    // Items are compared by address and not by title, which matters because the undo and redo
    // titles change below. An outlet without an item matches nothing.
    auto is = [this, &item](const char* outlet) {
        auto i = menuItem(outlet);
        return i && i.get() == &item;
    };
    if (is("copyPresetMenuItem")) return canCopyPreset();
    if (is("pastePresetMenuItem")) return canPastePreset();
    if (is("saveProjectMenuItem")) return menus_->enableMenus() && !stackObjectList().empty();
    // An empty optional means that the item is not one of theirs and the search goes on; a
    // contained false is a real answer and disables the item.
    if (auto answer = validateHelpMenuItem(item)) return *answer;
    if (auto answer = validateBrushMenuItem(item)) return *answer;
    // Without a GPU device the OpenCL item stays disabled whatever else holds.
    if (is("openCLSwitchMenuItem") && !lifecycle_->gpuDeviceFound) return false;
    if (is("undoMenuItem") || is("redoMenuItem")) {
        // The titles name the step, as the window's undo items do; nothing to undo or redo
        // leaves the item disabled.
        const bool undo = is("undoMenuItem");
        auto um = undoManager();
        if (!um) return false;
        // The title is set before the test, so a disabled item shows the manager's current title
        // too.
        item.setTitle(undo ? um->undoMenuItemTitle() : um->redoMenuItemTitle());
        // A possible step is not enough: the code falls through to the general flag, so with
        // canUndo() true and enableMenus() false the item is renamed but stays disabled.
        if (!(undo ? um->canUndo() : um->canRedo())) return false;
    }
    return menus_->enableMenus();
}

void AppController::validateMenus() const { menus_->validate(); }

bool AppController::enableMenus() const { return menus_->enableMenus(); }

// The flag is stored first because validateMenuItem answers from it; validating earlier would
// leave the items in their former state.
void AppController::setEnableMenus(bool on) {
    menus_->setEnableMenus(on);
    validateMenus();
    refreshPhotographExportMenu();
}

// True lets the window close. Without unsaved changes no question is asked; otherwise the result
// of askToSaveChangesIfNeeded() decides.
bool AppController::windowShouldClose() {
    if (!projectNeedsToBeSaved_) return true;
    return askToSaveChangesIfNeeded();
}

void AppController::windowWillClose() {
    // The window goes first: a closing window shows no clean-up sheet.
    if (MainWindow* w = window()) w->orderOut();
    // Closing the main window ends the application, not just the window.
    terminate();
}

void AppController::windowWillEnterFullScreen() {
    if (MainWindow* w = window()) w->setTitle({});
}

void AppController::windowWillExitFullScreen() {
    // The title is asked for again and not put back from a saved copy, so nothing has to be
    // remembered during full screen.
    if (MainWindow* w = window()) w->setTitle(appTitle());
}

} // namespace tonkara

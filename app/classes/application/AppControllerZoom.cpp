/*
 * Connects the zoom button with the main view in both directions. A press arrives in zoomSwitched,
 * which picks the display, while refreshZoomSwitch sets the button from the program's side.
 */
#include "app/classes/application/AppController.h"

#include "app/classes/view/ImageSlicerProjectionDisplayView.h"
#include "app/classes/view/MainInterface.h"

#include "platform/ui/Button.h"

namespace tonkara {

void AppController::zoomSwitched(platform::ui::Button* sender) {
    closeNewsPanel();
    // A non-zero button state selects display 1; state 0 or a null sender selects display 0.
    if (mainView_) mainView_->setSelectedDisplay(sender && sender->state() != 0 ? 1 : 0);
    // The brush cursor follows the new scale.
    stencilPropertyChanged();
}

void AppController::refreshZoomSwitch(bool enabled, bool turnOff) {
    platform::ui::Button* button = interface_ ? interface_->zoomSwitchButton : nullptr;
    if (!button) return;
    button->setEnabled(enabled);
    if (turnOff) button->setState(0);
}

} // namespace tonkara

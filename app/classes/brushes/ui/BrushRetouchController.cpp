/*
 * Holds what the brush kinds share: creation by class name, the bottom strip with its check box,
 * saving and loading, and the notifications. A saved description carries the class name that
 * controllerForClassName turns back into a controller; the layer must be set before
 * loadBrushDescription can restore anything. The layer owns the enabled state, and the check box
 * only mirrors it. Subclasses supply their own layer and panel and extend the description.
 */
#include "app/classes/brushes/ui/BrushRetouchController.h"

#include "app/classes/brushes/ui/BrushContrastController.h"
#include "app/classes/brushes/ui/BrushExposureBlendingController.h"
#include "app/classes/brushes/ui/BrushExposureController.h"
#include "app/classes/brushes/ui/BrushSaturationController.h"
#include "app/classes/brushes/ui/BrushTextField.h"
#include "app/classes/brushes/ui/ImageCheckBox.h"
#include "app/classes/application/base/StringFormat.h"

#include "platform/foundation/Localization.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Alert.h"

#include <functional>
#include <map>

namespace tonkara {

using namespace platform;
using namespace platform::ui;

BrushRetouchController::BrushRetouchController() = default;

// Registered undo steps call back into this object, so they must go before it does. The manager is
// held weakly and may already be gone.
BrushRetouchController::~BrushRetouchController() {
    if (auto undo = undoManager_.lock()) undo->removeAllActionsWithTarget(this);
    disconnectControl(displayButton_.data());
}

void BrushRetouchController::disconnectControl(Control* control) {
    if (!control) return;
    control->setTarget(nullptr);
    control->setAction({});
}

// These names must match the keys in controllerForClassName and each kind's className(), so a new
// kind has to be added in both functions.
std::vector<std::string> BrushRetouchController::brushRetouchControllerList() {
    return {"BrushSaturationController", "BrushContrastController", "BrushExposureController",
            "BrushExposureBlendingController"};
}

std::shared_ptr<BrushRetouchController> BrushRetouchController::controllerForClassName(const std::string& className) {
    // Built once, on the first call; each lookup then makes a new controller. An unknown name
    // gives nullptr.
    static const std::map<std::string, std::function<std::shared_ptr<BrushRetouchController>()>> kinds = {
        {"BrushSaturationController", [] { return std::make_shared<BrushSaturationController>(); }},
        {"BrushContrastController", [] { return std::make_shared<BrushContrastController>(); }},
        {"BrushExposureController", [] { return std::make_shared<BrushExposureController>(); }},
        {"BrushExposureBlendingController", [] { return std::make_shared<BrushExposureBlendingController>(); }},
    };
    const auto it = kinds.find(className);
    return it == kinds.end() ? nullptr : it->second();
}

std::shared_ptr<BrushLayer> BrushRetouchController::newBrushLayer() const { return std::make_shared<BrushLayer>(); }

std::shared_ptr<View> BrushRetouchController::blockContentView() { return std::make_shared<View>(Rect{}); }

BrushTextField* BrushRetouchController::titleFieldForString(const std::string& text) {
    auto* field = new BrushTextField(makeRect(6, 0, 64, 14));
    field->setStringValue(text);
    field->setFont(Font::systemFont(Font::smallSystemFontSize()));
    field->setControlSize(ControlSize::Small);
    field->setTextColor(Color::white());
    return field;
}

std::shared_ptr<View> BrushRetouchController::blockBottomView() {
    auto strip = std::make_shared<View>(makeRect(0, 0, 100, 22));

    auto* label = new BrushTextField(makeRect(48, 0, 150, 12));
    label->setStringValue(localizedStringForKey("ApplyBrush"));
    label->setFont(Font::systemFont(10));
    label->setControlSize(ControlSize::Mini);
    label->setTextColor(Color::white());
    label->sizeToFit();
    const Rect fitted = label->frame();
    // Centres the label in a width of 204, which needs the fitted size from sizeToFit. A fitted
    // width of 80 puts it at x = 62 and the box at 44, ending at 58, four short of the text.
    label->setFrameOrigin({(204 - fitted.size.width) / 2, fitted.origin.y});
    strip->addSubview(label);

    auto* box = new ImageCheckBox(makeRect(label->frame().origin.x - 18, 0, 14, 14));
    box->setImageNames("CheckBoxUnchecked.png", "CheckBoxChecked.png");
    // A strip built again for a brush brought back by undo shows the brush as it is.
    box->setState(brushLayer_ && !brushLayer_->enabled() ? 0 : 1);
    box->setTarget(this);
    box->setAction([this](Control*) { toggleDisplay(); });
    strip->addSubview(box);

    titleTextField_ = label;
    displayButton_ = box;
    return strip;
}

// Its own inverse: the undo step calls it again, and that call registers the next step, which
// serves as redo. The box is set from the layer, so both agree whoever started the toggle.
void BrushRetouchController::toggleDisplay() {
    if (brushLayer_) {
        brushLayer_->setEnabled(!brushLayer_->enabled());
        if (displayButton_) displayButton_->setState(brushLayer_->enabled() ? 1 : 0);
        brushLayer_->cleanCache();
    }
    postChangeNotifications();
    if (auto undo = undoManager()) {
        undo->registerUndoWithTarget(this, "toggleDisplay", "nil", [this] { toggleDisplay(); });
        undo->setActionName(localizedStringForKey("ApplyBrush"));
    }
}

bool BrushRetouchController::shouldClose() {
    // Selects this brush before asking, so the question concerns the brush on show.
    postNotification(SelectBrushControllerNotification);
    const int answer = Alert::run(localizedStringForKey("Warning"), localizedStringForKey("DeleteBrushRetouch"),
                                  localizedStringForKey("Delete"), {}, localizedStringForKey("Cancel"));
    // Only answer 1 lets the brush close; any other result keeps it.
    return answer == 1;
}

void BrushRetouchController::setSelected(bool selected) {
    if (brushLayer_) brushLayer_->setSelected(selected);
}

Value BrushRetouchController::brushDescription() const {
    Value d = Value::dictionary();
    d.set("ClassName", className());
    if (brushLayer_) d.set("BrushLayer", brushLayer_->brushDescription());
    // A controller without a layer is saved as enabled, matching the default used when the key is
    // missing on load.
    d.set("Enabled", brushLayer_ ? brushLayer_->enabled() : true);
    return d;
}

void BrushRetouchController::loadBrushDescription(const Value& description) {
    // Without a layer nothing is restored, not even the check box.
    if (!brushLayer_) return;
    if (description["BrushLayer"].isDictionary()) brushLayer_->loadBrushDescription(description["BrushLayer"]);
    // Set after the layer's own description is loaded, so this entry has the last word on the
    // enabled state.
    brushLayer_->setEnabled(description["Enabled"].toBool(true));
    if (displayButton_) displayButton_->setState(brushLayer_->enabled() ? 1 : 0);
}

ImageCheckBox* BrushRetouchController::displayButton() const { return displayButton_.data(); }
BrushTextField* BrushRetouchController::titleTextField() const { return titleTextField_.data(); }

// The class name doubles as the localization key, so renaming a kind's className() also changes
// the key its title is looked up by.
std::string BrushRetouchController::title() const { return localizedStringForKey(className()); }

void BrushRetouchController::postNotification(const char* name) const {
    NotificationCenter::defaultCenter().post(name, static_cast<const BrushRetouchController*>(this));
}

// The brush is selected first, then the main view is asked to refresh.
void BrushRetouchController::postChangeNotifications() const {
    postNotification(SelectBrushControllerNotification);
    postNotification(RefreshMainViewNotification);
}

std::string BrushRetouchController::undoActionName(const std::string& nameKey) const {
    return localizedFormat(nameKey, {title()});
}

} // namespace tonkara

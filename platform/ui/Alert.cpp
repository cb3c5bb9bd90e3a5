/*
 * Collects the texts and up to three button titles of an alert and hands them to the current
 * ModalPresenter, whose answer is returned unchanged.
 */
#include "platform/ui/Alert.h"

namespace platform::ui {

void Alert::addButtonWithTitle(const std::string& title) {
    if (buttons_.size() < 3) buttons_.push_back(title);
}

int Alert::runModal() const {
    AlertRequest r{messageText, informativeText, buttons_, style};
    // The default goes into the request only, so buttons() stays empty after the alert has run.
    if (r.buttons.empty()) r.buttons.push_back("OK");
    return ModalPresenter::current().runAlert(r);
}

int Alert::run(const std::string& title, const std::string& message, const std::string& def,
               const std::string& alt, const std::string& other, AlertStyle style) {
    Alert a;
    a.messageText = title;
    a.informativeText = message;
    a.style = style;
    a.addButtonWithTitle(def.empty() ? "OK" : def);
    if (!alt.empty()) a.addButtonWithTitle(alt);
    if (!other.empty()) a.addButtonWithTitle(other);
    return a.runModal();
}

} // namespace platform::ui

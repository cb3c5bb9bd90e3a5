#pragma once
// An application-modal alert: title, message and up to three buttons; the answer is 1 for the
// first (default) button, 0 for the second and -1 for the third.
#include "platform/ui/ModalPresenter.h"
#include <string>
#include <vector>

namespace platform::ui {

class Alert {
public:
    Alert() = default;
    std::string messageText;     // the title
    std::string informativeText; // the message
    AlertStyle style = AlertStyle::Warning;
    // At most three; more are ignored. Without buttons the alert shows "OK".
    void addButtonWithTitle(const std::string& title);
    const std::vector<std::string>& buttons() const { return buttons_; }
    int runModal() const;

    // Empty button titles are left out (the default button becomes "OK" when empty).
    static int run(const std::string& title, const std::string& message, const std::string& defaultButton,
                   const std::string& alternateButton = {}, const std::string& otherButton = {},
                   AlertStyle style = AlertStyle::Warning);

private:
    std::vector<std::string> buttons_;
};

} // namespace platform::ui

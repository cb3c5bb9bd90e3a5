#pragma once
// The photograph list's action pop-up: the manual-alignment, automatic-alignment and exposure
// compensation buttons with their two captions, in a 210 x 118 content (bottom-up coordinates).
// The content and its buttons are made at the first opening and kept, with their titles; the
// pop-up window exists only while open. The window's destruction (with its parent window's) takes
// the content with it; the next opening builds it again. Main thread only.
#include "app/classes/view/AttachedPopupWindow.h"

#include "platform/ui/Button.h"
#include "platform/ui/View.h"

#include <QPointer>
#include <functional>

namespace tonkara {

class StackListActionPopup {
public:
    using Action = std::function<void(platform::ui::Control*)>;
    struct Actions {
        Action manualAlignment, automaticAlignment, compensation;
    };
    explicit StackListActionPopup(Actions actions);
    ~StackListActionPopup();
    StackListActionPopup(const StackListActionPopup&) = delete;
    StackListActionPopup& operator=(const StackListActionPopup&) = delete;

    // Open and shown (a pop-up hidden with its parent window counts as closed).
    bool isOpen() const;
    // Shows the pop-up on `window`, its arrow at the centre of `anchor`, above it.
    void open(platform::ui::Window* window, platform::ui::View* anchor);
    // Detaches the content, orders the window out and releases it; nothing when closed.
    void close();
    AttachedPopupWindow* window() const { return window_.data(); }

    // The three buttons; nullptr before the first opening.
    platform::ui::Button* manualModeButton() const { return manualModeButton_.data(); }
    platform::ui::Button* autoModeButton() const { return autoModeButton_.data(); }
    platform::ui::Button* compensateBracketingButton() const { return compensateBracketingButton_.data(); }

private:
    void build();

    Actions actions_;
    QPointer<platform::ui::View> content_;   // owned while no window holds it
    QPointer<AttachedPopupWindow> window_;
    QPointer<platform::ui::Button> manualModeButton_, autoModeButton_, compensateBracketingButton_;
};

} // namespace tonkara

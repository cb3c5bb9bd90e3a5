/*
 * Builds the action pop-up's view once and shows it in a window created for each opening. open
 * first closes what is there, builds the content if it is missing and hands it to a new window;
 * close takes it back before deleting that window. The QPointers turn null when their objects are
 * destroyed elsewhere, which is how a lost window or content is noticed.
 */
#include "app/classes/application/StackListActionPopup.h"

#include "app/classes/view/HorizontalLine.h"

#include "platform/foundation/Localization.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/TextAttributes.h"
#include "platform/ui/Window.h"

namespace tonkara {

using namespace platform;
using namespace platform::ui;

namespace {

// A caption of the pop-up: white mini-size text on nothing, not selectable.
class Caption : public View {
public:
    Caption(const Rect& frame, std::string text) : View(frame), text_(std::move(text)) {}
    void drawRect(const Rect&) override {
        auto* ctx = GraphicsContext::current();
        if (!ctx) return;
        TextAttributes a;
        a.font = Font::systemFont(9);
        a.color = Color::white();
        a.alignment = TextAlignment::Center;
        ctx->drawString(text_, bounds(), a);
    }

private:
    std::string text_;
};

constexpr double kWidth = 210, kHeight = 118;

} // namespace

StackListActionPopup::StackListActionPopup(Actions actions) : actions_(std::move(actions)) {}

StackListActionPopup::~StackListActionPopup() {
    close();
    // After close the content normally has no parent, and nobody else would delete it.
    if (content_ && !content_->parentWidget()) delete content_.data();
}

bool StackListActionPopup::isOpen() const { return window_ && window_->isShown(); }

void StackListActionPopup::build() {
    content_ = new View(makeRect(0, 0, kWidth, kHeight));
    auto button = [this](double y, const std::string& title, const Action& action) {
        // Starting at 8 with a width of 202, the button ends exactly at kWidth, 210.
        auto* b = new Button(makeRect(8, y, 202, 17), title);
        b->setTarget(this);
        b->setAction(action);
        content_->addSubview(b);
        return b;
    };
    // Stacked upward from the bottom.
    double y = 5;
    // y runs through 5, 30, 54, 65, 85 and 109, each step leaving room for the item just placed.
    manualModeButton_ = button(y, localizedStringForKey("ManualAlignment"), actions_.manualAlignment);
    y += 25;
    autoModeButton_ = button(y, localizedStringForKey("AutomaticAlignment2"), actions_.automaticAlignment);
    y += 24;
    content_->addSubview(new Caption(makeRect(0, y, kWidth, 11), localizedStringForKey("Action")));
    y += 11;
    content_->addSubview(new HorizontalLine(makeRect(0, y, kWidth, 17)));
    y += 20;
    compensateBracketingButton_ = button(y, localizedStringForKey("CompensateExposureOff"), actions_.compensation);
    y += 24;
    content_->addSubview(new Caption(makeRect(0, y, kWidth, 11), localizedStringForKey("BracketedImageDisplay")));
}

void StackListActionPopup::open(Window* window, View* anchor) {
    close();
    // The content is null at the first opening and again after a window was destroyed together
    // with it.
    if (!content_) build();
    Point at{0, 0};
    if (anchor) {
        const Rect b = anchor->bounds();
        at = anchor->convertPointToView({midX(b), midY(b)}, nullptr);
    }
    window_ = new AttachedPopupWindow(content_, window, at);
    window_->orderFront();
}

void StackListActionPopup::close() {
    if (!window_) return;
    AttachedPopupWindow* w = window_.data();
    // Cleared before the window is touched, so isOpen already answers false while it is being
    // ordered out.
    window_.clear();
    // Must precede the delete, or the window would destroy the content and its buttons with it.
    w->takeContentView();
    w->orderOut();
    delete w;
}

} // namespace tonkara

/*
 * Builds the dark sheet with its centred title above a progress bar, and attaches it to a window
 * or takes it down. SheetPanel remembers the window it is on in shownOn_, which pairs each
 * beginSheet with one endSheet on that same window.
 */
#include "app/classes/application/ProcessingPanel.h"

#include "platform/ui/GraphicsContext.h"

namespace tonkara {

using namespace platform;
using namespace platform::ui;

namespace {
constexpr double kWidth = 420, kHeight = 86;
}

void ProcessingPanelTitle::setStringValue(const std::string& text) {
    text_ = text;
    setNeedsDisplay(true);
}

void ProcessingPanelTitle::drawRect(const Rect&) {
    GraphicsContext* ctx = GraphicsContext::current();
    if (!ctx || text_.empty()) return;
    TextAttributes attrs;
    attrs.font = Font::systemFont(Font::systemFontSize());
    attrs.color = Color::gray(0.9);
    attrs.alignment = TextAlignment::Center;
    attrs.lineBreak = LineBreakMode::TruncateMiddle;
    ctx->drawString(text_, bounds(), attrs);
}

ProcessingPanel::ProcessingPanel() : SheetPanel(makeRect(0, 0, kWidth, kHeight)) {
    setBackgroundColor(Color::gray(0.16));
    View* content = contentView();
    title_ = new ProcessingPanelTitle(makeRect(20, kHeight - 38, kWidth - 40, 20));
    title_->setAutoresizingMask(ViewWidthSizable | ViewMinYMargin);
    content->addSubview(title_);
    indicator_ = new ProgressIndicator(makeRect(20, 22, kWidth - 40, 12));
    indicator_->setAutoresizingMask(ViewWidthSizable);
    content->addSubview(indicator_);
}

// A null window changes nothing, so a sheet already up stays where it is.
void SheetPanel::beginSheetOn(Window* window) {
    if (!window) return;
    if (shownOn_) endSheet();
    shownOn_ = window;
    window->beginSheet(this);
}

void SheetPanel::endSheet() {
    if (!shownOn_) return;
    Window* w = shownOn_;
    // Cleared before the window calls, so a nested endSheet returns at once and isShown() already
    // answers false during them.
    shownOn_ = nullptr;
    orderOut();
    w->endSheet(this);
}

} // namespace tonkara

#pragma once
// The one processing sheet of long operations: a dark panel with a title line and a progress bar,
// shown attached to the main window. Main thread only.
#include "app/classes/application/ProgressIndicator.h"

#include "platform/ui/Window.h"

#include <string>

namespace tonkara {

class ProcessingPanelTitle : public platform::ui::View {
public:
    explicit ProcessingPanelTitle(const platform::Rect& frame = {}) : View(frame) {}
    std::string stringValue() const { return text_; }
    void setStringValue(const std::string& text);
    bool isFlipped() const override { return true; }
    void drawRect(const platform::Rect& dirty) override;

private:
    std::string text_;
};

// A panel shown as a sheet attached to a window.
class SheetPanel : public platform::ui::Window {
public:
    explicit SheetPanel(const platform::Rect& frame) : Window(frame) {}

    // Whether the panel is attached as a sheet to a window now.
    bool isShown() const { return shownOn_ != nullptr; }
    platform::ui::Window* shownOn() const { return shownOn_; }

    // Attaches the panel to `window` (detaching it first when it is already up).
    void beginSheetOn(platform::ui::Window* window);
    // Orders the panel out and ends the sheet (nothing when it is not shown).
    void endSheet();

private:
    platform::ui::Window* shownOn_ = nullptr;
};

class ProcessingPanel : public SheetPanel {
public:
    ProcessingPanel();

    ProcessingPanelTitle* titleField() const { return title_; }
    ProgressIndicator* indicator() const { return indicator_; }

private:
    ProcessingPanelTitle* title_;
    ProgressIndicator* indicator_;
};

} // namespace tonkara

#pragma once
// The three help notes of the main window and the stage of the work they follow: each stage
// (helpState) shows at most one note with its localised text; the "DisplayStickies" preference
// turns all of them off. The notes belong to the window; they are only referred to here.
#include "app/classes/view/StickyView.h"
#include <QPointer>
#include <functional>
#include <string>

namespace tonkara {

class HelpStickies {
public:
    // Notes over the photograph list, the tone controls and the manual-alignment tools (any may be
    // null). Starts in stage 1 with the stored "DisplayStickies" (true when not stored).
    HelpStickies(StickyView* stackList, StickyView* adjustment, StickyView* manualAlignment);

    // The stored preference, true when absent.
    static bool storedDisplayStickies();

    int helpState() const { return helpState_; }
    void setHelpState(int state) { helpState_ = state; }
    bool displayStickies() const { return displayStickies_; }
    // Turns the notes on or off, stores "DisplayStickies" and refreshes.
    void setDisplayStickies(bool on);
    // The application type that fills the merge stage's text ("HDR").
    void setAppType(const std::string& type) { appType_ = type; }
    // Whether the brush edition box is shown now (the adjustment note then stays hidden).
    void setBrushEditionBoxShown(std::function<bool()> shown) { brushBoxShown_ = std::move(shown); }

    // Applies the stage and the switch to the three notes: stages 1-4 the photograph-list note
    // ("StackListStickyText1".."4", the 4th filled with the application type), 5-6 the adjustment
    // note ("AdjustmentStickyText1", "2") while the brush box is hidden, 7 the manual-alignment
    // note ("ManualAlignmentStickyText1"); any other stage, or the switch off, hides all.
    void refresh();

private:
    QPointer<StickyView> stackList_, adjustment_, manualAlignment_;
    int helpState_ = 1;
    bool displayStickies_ = true;
    std::string appType_ = "HDR";
    std::function<bool()> brushBoxShown_;
};

} // namespace tonkara

/*
 * Chooses at most one of three notes from the stage number and the on/off preference, and hides
 * the others. Setting the stage or the application type only stores it, so refresh must be called
 * afterwards; setDisplayStickies does so itself.
 */
#include "app/classes/view/HelpStickies.h"
#include "app/classes/application/base/StringFormat.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/UserDefaults.h"

namespace tonkara {

using namespace platform;

HelpStickies::HelpStickies(StickyView* stackList, StickyView* adjustment, StickyView* manualAlignment)
    : stackList_(stackList), adjustment_(adjustment), manualAlignment_(manualAlignment),
      displayStickies_(storedDisplayStickies()) {}

bool HelpStickies::storedDisplayStickies() {
    const Value v = userDefaultsValueForKey("DisplayStickies");
    if (v.isNumber()) return v.toBool(true);
    // The settings file may give a stored bool back as text.
    if (v.isString()) return !v.toString().empty() && std::string("YyTt1").find(v.toString()[0]) != std::string::npos;
    return true;
}

void HelpStickies::setDisplayStickies(bool on) {
    displayStickies_ = on;
    setUserDefaultsValueForKey(Value(on), "DisplayStickies");
    refresh();
}

// Picks the note and its text first, then applies them in one loop, so a stage without a note
// leaves `shown` null and hides all three.
void HelpStickies::refresh() {
    StickyView* shown = nullptr;
    std::string text;
    if (displayStickies_) {
        switch (helpState_) {
        case 1: case 2: case 3:
            shown = stackList_;
            text = localizedStringForKey("StackListStickyText" + std::to_string(helpState_));
            break;
        case 4:
            shown = stackList_;
            text = localizedFormat("StackListStickyText4", {appType_});
            break;
        case 5: case 6:
            // The callback is asked only during a refresh, and without one the box counts as
            // hidden.
            if (!brushBoxShown_ || !brushBoxShown_()) {
                shown = adjustment_;
                text = localizedStringForKey(helpState_ == 5 ? "AdjustmentStickyText1" : "AdjustmentStickyText2");
            }
            break;
        case 7:
            shown = manualAlignment_;
            text = localizedStringForKey("ManualAlignmentStickyText1");
            break;
        default: break;
        }
    }
    // A QPointer becomes null when its note is destroyed, so notes already gone are skipped.
    for (StickyView* note : {stackList_.data(), adjustment_.data(), manualAlignment_.data()}) {
        if (!note) continue;
        if (note == shown) {
            note->setHidden(false);
            note->setText(text);
        } else {
            note->setHidden(true);
        }
    }
}

} // namespace tonkara

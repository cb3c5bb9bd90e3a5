#pragma once
// An on/off button drawn as a disclosure triangle: pointing down while on (shown), to the right
// while off (hidden). No title, no border; each click flips the state and sends the action.
#include "platform/ui/Button.h"

namespace workflow {

class WorkflowDisclosureButton : public platform::ui::Button {
public:
    explicit WorkflowDisclosureButton(const platform::Rect& frame = {});
    void drawRect(const platform::Rect& dirty) override;
};

} // namespace workflow

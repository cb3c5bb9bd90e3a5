#pragma once
// What the rotation knob tells the object that follows its presses (the alignment panel).

namespace tonkara {

class RotationButton;

class RotationButtonDelegate {
public:
    virtual ~RotationButtonDelegate() = default;
    // When a press lands on the knob's handle, before the knob records its start angle (the
    // delegate may set the knob's angle to the current rotation first).
    virtual void rotationButtonWillUpdate(RotationButton* knob) = 0;
    // At the release of that press.
    virtual void rotationButtonFinishUpdate(RotationButton* knob) = 0;
};

} // namespace tonkara

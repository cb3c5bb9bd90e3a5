#pragma once
// What a directional pad tells the object that follows its presses (the alignment panel).

namespace tonkara {

class DirectionalButton;

class DirectionalButtonDelegate {
public:
    virtual ~DirectionalButtonDelegate() = default;
    // At every press step, after the hit test and before the point is stepped (the delegate may
    // set the pad's point first).
    virtual void directionalButtonWillUpdate(DirectionalButton* pad) = 0;
    // Once when a press ends, after the press state was cleared.
    virtual void directionalButtonFinishUpdate(DirectionalButton* pad) = 0;
};

} // namespace tonkara

#pragma once
// The rotation knob of the manual-alignment panel (160 × 160, bottom-up coordinates): a dark ring
// with a round handle at its right. Dragging the handle changes `angle` by 0.01 per point of
// vertical travel (reversed with flipAngle); the press, every drag step and the release perform the
// action. Presses outside the handle are ignored.
#include "app/classes/alignment/ui/RotationButtonDelegate.h"

#include "platform/ui/BezierPath.h"
#include "platform/ui/View.h"

#include <functional>

namespace tonkara {

class RotationButton : public platform::ui::View {
public:
    using Selector = std::function<void(RotationButton* knob)>;

    explicit RotationButton(const platform::Rect& frame = platform::makeRect(0, 0, 160, 160));

    // The knob's value, the rotation in degrees.
    double angle() const { return angle_; }
    void setAngle(double degrees) { angle_ = degrees; }
    bool flipAngle() const { return flipAngle_; }
    void setFlipAngle(bool on) { flipAngle_ = on; }
    // From a press on the handle until its release.
    bool selected() const { return selected_; }
    // The action is performed only when both a target and a selector are set; neither is owned.
    void* target() const { return target_; }
    void setTarget(void* target) { target_ = target; }
    const Selector& selector() const { return selector_; }
    void setSelector(Selector s) { selector_ = std::move(s); }
    RotationButtonDelegate* rotationButtonDelegate() const { return delegate_; }
    // Not owned.
    void setRotationButtonDelegate(RotationButtonDelegate* d) { delegate_ = d; }

    // The handle's hit area (knob coordinates).
    const platform::ui::BezierPath& centerButtonButtonPath() const { return centerButtonButtonPath_; }

    void drawRect(const platform::Rect& dirty) override;
    // The ring, the handle (blue while pressed) and the two arrows along the ring.
    void drawRotationWithRotationPressed(bool pressed);
    void mouseDown(const platform::ui::Event& e) override;
    void mouseDragged(const platform::ui::Event& e) override;
    void mouseUp(const platform::ui::Event& e) override;

private:
    void performAction();

    platform::ui::BezierPath centerButtonButtonPath_;
    platform::Point mouseDownLocation_;
    double angleValueAtMouseDown_ = 0;
    bool flipAngle_ = false;
    bool selected_ = false;
    double angle_ = 0;
    Selector selector_;
    void* target_ = nullptr;
    RotationButtonDelegate* delegate_ = nullptr;
};

} // namespace tonkara

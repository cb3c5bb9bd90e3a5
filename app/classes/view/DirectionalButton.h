#pragma once
// A 72 × 72 dark pad with eight direction areas around a centre knob (bottom-up coordinates).
// A press on a direction steps `point` by one on one or both axes and, held, repeats the step
// 0.3 s after the press and then every 0.1 s; dragging the centre knob moves `point` by the
// pointer's travel. Every step and the release perform the action on the target. The repeat ends
// with the press: at the release, or when the pad loses the press (hidden, its window deactivated
// or destroyed), since the release may then never come.
#include "app/classes/alignment/ui/DirectionalButtonDelegate.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/Clock.h"
#include "platform/ui/View.h"
#include <functional>
#include <memory>

namespace platform::ui {
class Timer;
}

namespace tonkara {

class DirectionalButton : public platform::ui::View {
public:
    using Selector = std::function<void(DirectionalButton* pad)>;

    // The pad's geometry is fixed to the 72 × 72 square from (0, 0) whatever `frame`'s size.
    explicit DirectionalButton(const platform::Rect& frame = platform::makeRect(0, 0, 72, 72));
    ~DirectionalButton() override;

    platform::Point point() const { return point_; }
    void setPoint(platform::Point p) { point_ = p; }
    void* target() const { return target_; }
    void setTarget(void* target) { target_ = target; }
    const Selector& selector() const { return selector_; }
    void setSelector(Selector s) { selector_ = std::move(s); }
    bool flipX() const { return flipX_; }
    void setFlipX(bool on) { flipX_ = on; }
    bool flipY() const { return flipY_; }
    void setFlipY(bool on) { flipY_ = on; }
    DirectionalButtonDelegate* directionalButtonDelegate() const { return delegate_; }
    // Not owned.
    void setDirectionalButtonDelegate(DirectionalButtonDelegate* d) { delegate_ = d; }
    // From the press until its end.
    bool selected() const { return selected_; }

    // Which areas the current press hit.
    struct Pressed {
        bool down = false, left = false, up = false, right = false;
        bool upRight = false, downRight = false, downLeft = false, upLeft = false, center = false;
        bool any() const { return down || left || up || right || upRight || downRight || downLeft || upLeft || center; }
    };
    const Pressed& pressed() const { return pressed_; }
    // Whether the auto-repeat timer is running.
    bool isRepeating() const { return scheduledMouseEvent_ != nullptr; }

    void mouseDown(const platform::ui::Event& e) override;
    void mouseDragged(const platform::ui::Event& e) override;
    void mouseUp(const platform::ui::Event& e) override;
    // Starts the 0.1-s auto-repeat (dropping a running one).
    void launchScheduledMouseEvent();

    void drawRect(const platform::Rect& dirty) override;
    void drawDirectionalButton(const Pressed& pressed);
    void setHidden(bool hidden) override;

    // The hit areas, built once (pad coordinates).
    const platform::ui::BezierPath& pressedDownButtonPath() const { return pressedDownButtonPath_; }
    const platform::ui::BezierPath& pressedLeftButtonPath() const { return pressedLeftButtonPath_; }
    const platform::ui::BezierPath& pressedUpButtonPath() const { return pressedUpButtonPath_; }
    const platform::ui::BezierPath& pressedRightButtonPath() const { return pressedRightButtonPath_; }
    const platform::ui::BezierPath& centerButtonButtonPath() const { return centerButtonButtonPath_; }

protected:
    void hideEvent(QHideEvent* e) override;
    bool event(QEvent* e) override;

private:
    void loadBezierPath();
    // One press step: `e` is the pointer event of the real press, nullptr for a repeat tick.
    void pressStep(const platform::ui::Event* e);
    void hitTest(platform::Point p);
    void performAction();
    void stopRepeat();
    // Ends a press whose release will not come, as a release would.
    void losePress();

    platform::ui::BezierPath pressedDownButtonPath_, pressedLeftButtonPath_, pressedUpButtonPath_, pressedRightButtonPath_;
    platform::ui::BezierPath pressedUpRightButtonPath_, pressedDownRightButtonPath_, pressedDownLeftButtonPath_,
        pressedUpLeftButtonPath_;
    platform::ui::BezierPath centerButtonButtonPath_;
    Pressed pressed_;
    platform::Point mouseDownLocation_;
    platform::Point pointValueAtMouseDown_;
    std::shared_ptr<platform::ui::Timer> scheduledMouseEvent_;
    bool flipX_ = false, flipY_ = false;
    bool selected_ = false;
    DirectionalButtonDelegate* delegate_ = nullptr;
    Selector selector_;
    void* target_ = nullptr;
    platform::Point point_;
};

} // namespace tonkara

#pragma once
// The timed animation of a page-change transition: at every progress step it makes its delegate
// view display itself at once.
#include "platform/ui/Animation.h"
#include <QPointer>

namespace platform::ui {
class View;
}

namespace tonkara {

class TransitionAnimation : public platform::ui::Animation {
public:
    TransitionAnimation(double duration, platform::ui::AnimationCurve curve) : Animation(duration, curve) {}
    // The view redrawn at each step; not owned.
    void setDelegate(platform::ui::View* view) { delegate_ = view; }
    platform::ui::View* delegate() const { return delegate_.data(); }
    void setCurrentProgress(float progress) override;

private:
    QPointer<platform::ui::View> delegate_;
};

} // namespace tonkara

/*
 * Runs a progress value from 0 to 1 over a duration and, in ViewAnimation, moves views along with
 * it. startAnimation either loops over the frames itself with dispatch suspended, or schedules
 * frame, which puts itself on the clock again until the time is up. Both end in finish, while
 * stopAnimation leaves early with its own callback. `running_` tells the paths whether to go on,
 * and the watcher covers an animation destroyed in between.
 */
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Clock.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewAnimation.h"
#include <algorithm>
#include <cmath>

namespace platform::ui {

namespace {
// A count and not a flag, so that with nested blocking animations the input is flushed when the
// outermost one ends.
int g_blocking = 0;
}

bool Animation::isBlockingAnimationRunning() { return g_blocking > 0; }

Animation::Animation(double duration, AnimationCurve curve) : curve_(curve) {
    setDuration(duration);
}

Animation::~Animation() {
    alive_.end();
    if (frameEntry_) Clock::current().cancel(frameEntry_);
}

void Animation::setDuration(double s) { duration_ = std::isfinite(s) && s > 0 ? s : 0; }
void Animation::setFrameRate(double fps) { frameInterval_ = std::isfinite(fps) && fps > 0 ? 1.0 / fps : 1.0 / 60.0; }

// At t = 0.25 EaseIn gives 0.0625, EaseOut 0.4375 and EaseInOut 0.15625.
float Animation::currentValue() const {
    const double t = progress_;
    switch (curve_) {
    case AnimationCurve::Linear: return float(t);
    case AnimationCurve::EaseIn: return float(t * t);
    case AnimationCurve::EaseOut: return float(1 - (1 - t) * (1 - t));
    case AnimationCurve::EaseInOut: return float(t * t * (3 - 2 * t));
    }
    return float(t);
}

void Animation::setCurrentProgress(float p) { progress_ = std::clamp(std::isfinite(p) ? p : 1.f, 0.f, 1.f); }

void Animation::startAnimation() {
    if (running_) return;
    Clock& clock = Clock::current();
    running_ = true;
    start_ = clock.now();
    progress_ = 0;
    if (mode_ == AnimationBlockingMode::Blocking) {
        ++g_blocking;
        clock.suspendDispatch();
        // The animation may be stopped or destroyed while the loop waits or sets the progress, so
        // the watcher is tested before a member is touched again.
        const auto alive = alive_.watcher();
        while (alive.alive() && running_) {
            if (duration_ <= 0) { setCurrentProgress(1); break; }
            clock.waitFrame(frameInterval_);
            if (!alive.alive() || !running_) break;
            double p = (clock.now() - start_) / duration_;
            setCurrentProgress(float(std::min(1.0, p)));
            if (p >= 1) break;
        }
        clock.resumeDispatch();
        --g_blocking;
        if (g_blocking == 0) Application::flushDeferredInput();
        if (alive.alive() && running_) finish();
        return;
    }
    const auto alive = alive_.watcher();
    frameEntry_ = clock.schedule(
        duration_ <= 0 ? 0 : frameInterval_, [this, alive] { if (alive.alive()) frame(); }, this);
}

void Animation::frame() {
    // The entry that just fired is spent; clearing it keeps stopAnimation and the destructor from
    // cancelling it.
    frameEntry_ = 0;
    if (!running_) return;
    Clock& clock = Clock::current();
    double p = duration_ > 0 ? (clock.now() - start_) / duration_ : 1;
    setCurrentProgress(float(std::min(1.0, p)));
    if (!running_) return;
    if (p >= 1) {
        finish();
        return;
    }
    const auto alive = alive_.watcher();
    frameEntry_ = clock.schedule(frameInterval_, [this, alive] { if (alive.alive()) frame(); }, this);
}

void Animation::finish() {
    running_ = false;
    if (didEnd_) {
        // Called through a copy, as the callback may replace didEnd_ or destroy the animation.
        auto fn = didEnd_;
        fn(*this);
    }
}

void Animation::stopAnimation() {
    if (!running_) return;
    running_ = false;
    if (frameEntry_) Clock::current().cancel(frameEntry_);
    frameEntry_ = 0;
    if (didStop_) {
        auto fn = didStop_;
        fn(*this);
    }
}

// ---- ViewAnimation

ViewAnimation::ViewAnimation(std::vector<Target> targets, double duration) : Animation(duration) {
    for (auto& t : targets) items_.push_back({QPointer<View>(t.view), t.endFrame, t.startFrame});
}

void ViewAnimation::setCurrentProgress(float progress) {
    Animation::setCurrentProgress(progress);
    if (!started_) {
        started_ = true;
        for (auto& i : items_)
            if (i.view && !i.start) i.start = i.view->frame();
    }
    const double v = currentProgress() >= 1 ? 1.0 : currentValue();
    if (v >= 1) started_ = false;
    for (auto& i : items_) {
        if (!i.view) continue;
        const Rect& a = *i.start;
        const Rect& b = i.end;
        // The end frame is set exactly as given, and clearing the start lets a later run begin
        // from wherever the view is then.
        if (v >= 1) { i.view->setFrame(b); i.start.reset(); continue; }
        i.view->setFrame(makeRect(a.origin.x + (b.origin.x - a.origin.x) * v, a.origin.y + (b.origin.y - a.origin.y) * v,
                                  a.size.width + (b.size.width - a.size.width) * v,
                                  a.size.height + (b.size.height - a.size.height) * v));
    }
}

} // namespace platform::ui

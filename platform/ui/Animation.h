#pragma once
// A timed animation on the UI clock. Blocking: startAnimation() returns when it has ended; user
// input waits (it is delivered after), timers wait too, drawing goes on. Non-blocking: it runs
// from the main loop's frames and reports its end through the end handler.
#include "platform/foundation/LifeToken.h"

#include <functional>
#include <memory>

namespace platform::ui {

enum class AnimationBlockingMode { Blocking, Nonblocking };
enum class AnimationCurve { EaseInOut, EaseIn, EaseOut, Linear };

class Animation {
public:
    explicit Animation(double duration = 0.5, AnimationCurve curve = AnimationCurve::EaseInOut);
    virtual ~Animation();
    Animation(const Animation&) = delete;
    Animation& operator=(const Animation&) = delete;

    double duration() const { return duration_; }
    void setDuration(double seconds);
    AnimationCurve curve() const { return curve_; }
    void setAnimationCurve(AnimationCurve c) { curve_ = c; }
    AnimationBlockingMode animationBlockingMode() const { return mode_; }
    void setAnimationBlockingMode(AnimationBlockingMode m) { mode_ = m; }
    // Frames per second (default 60).
    void setFrameRate(double fps);

    // Called once when the animation reaches its end (not when stopped).
    void setAnimationDidEnd(std::function<void(Animation&)> fn) { didEnd_ = std::move(fn); }
    // Called when stopAnimation() ends it early.
    void setAnimationDidStop(std::function<void(Animation&)> fn) { didStop_ = std::move(fn); }

    void startAnimation();
    void stopAnimation();
    bool isAnimating() const { return running_; }
    // Time progress 0..1, and the value after the curve.
    float currentProgress() const { return progress_; }
    float currentValue() const;
    // Each frame; subclasses change what they animate here (call the base first).
    virtual void setCurrentProgress(float progress);

    // A blocking animation is running on the main thread.
    static bool isBlockingAnimationRunning();

private:
    void frame();
    void finish();
    double duration_;
    AnimationCurve curve_;
    AnimationBlockingMode mode_ = AnimationBlockingMode::Blocking;
    double frameInterval_ = 1.0 / 60.0;
    double start_ = 0;
    float progress_ = 0;
    bool running_ = false;
    unsigned long long frameEntry_ = 0;
    std::function<void(Animation&)> didEnd_, didStop_;
    LifeToken alive_;   // ended first by the destructor; the blocking loop and frames watch it
};

} // namespace platform::ui

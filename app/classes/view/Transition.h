#pragma once
// A page-change transition drawn into a view frame by frame: pictures of the old and the new page
// are blended by one of ten effects (0 copy machine, 1 dissolve, 2 flash, 3 mod, 4 page curl,
// 5 ripple, 6 swipe, 7 perspective flip, 8 perspective cube, 9 zoom blur then dissolve) over
// 0.5 s. start() blocks the main thread while the animation redraws the delegate view, whose
// drawing calls draw().
#include "app/classes/view/TransitionAnimation.h"
#include "platform/graphics/Geometry.h"
#include <QPointer>
#include <array>
#include <cstdint>
#include <memory>

class QImage;

namespace platform::ui {
class Image;
class View;
} // namespace platform::ui

namespace tonkara {

// One effect's inputs, as far as the drawing uses them.
struct TransitionFilter {
    enum Kind { CopyMachine, Dissolve, Flash, Mod, PageCurl, Ripple, Swipe, PerspectiveTransform, ZoomBlur };
    Kind kind = Dissolve;
    std::shared_ptr<platform::ui::Image> inputImage, inputTargetImage, inputBacksideImage, inputShadingImage;
    platform::Point inputCenter;
    platform::Rect inputExtent;
    double inputTime = 0, inputAngle = 0, inputScale = 0, inputAmount = 0;
    // Perspective corners in image coordinates (bottom-left origin): top left, top right,
    // bottom right, bottom left.
    std::array<platform::Point, 4> corners{};
};

class Transition {
public:
    // `delegate` is the animated view (not owned); `shadingImage` lights the page curl and ripple.
    Transition(platform::ui::View* delegate, std::shared_ptr<platform::ui::Image> shadingImage);
    ~Transition();
    Transition(const Transition&) = delete;
    Transition& operator=(const Transition&) = delete;

    // Style 0..9 (others: no animation); direction +1 or -1 (the way flips and cubes turn).
    void setStyle(int style, float direction);
    int style() const { return style_; }
    float direction() const { return direction_; }
    void setInitialView(platform::ui::View* view);
    void setFinalView(platform::ui::View* view);
    bool hasInitialImage() const { return static_cast<bool>(initialImage_); }
    // A picture of the view's bounds as the view draws itself; an empty image for none.
    static std::shared_ptr<platform::ui::Image> createCoreImage(platform::ui::View* view);

    // Runs the transition (blocking, 0.5 s ease-in-out) when the style has an effect and there is
    // an initial picture; then drops pictures and effects.
    void start();
    // One frame at the animation's current value into the delegate's bounds; `pageBounds` is the
    // selected page's bounds.
    void draw(const platform::Rect& pageBounds);
    // The frame at curve value t (0..1) into the current graphics context.
    void drawFrame(const platform::Rect& pageBounds, float t);
    bool isAnimating() const { return static_cast<bool>(animation_); }
    // The running animation's value after its curve (0..1); 1 when idle.
    float currentValue() const { return animation_ ? animation_->currentValue() : 1.f; }
    // Frames drawn in the current (or last) run.
    std::uint32_t frames() const { return frames_; }
    void reset();

    // Sets the four corners of a perspective effect for a vertical edge at (px1, pz1) on the right
    // and one at (px2, pz2) on the left, seen from `dist`, projected around (width, height).
    static void updatePerspectiveFilter(TransitionFilter& f, float px1, float pz1, float px2, float pz2, float dist,
                                        float width, float height);

private:
    // Creates the style's effects; false when the style has none.
    bool createFilters();
    void renderFilter(const TransitionFilter& f, QImage& canvas) const;

    int style_ = 0;
    float direction_ = 1;
    std::shared_ptr<platform::ui::Image> finalImage_, initialImage_;
    std::unique_ptr<TransitionFilter> transitionFilter_, transitionFilter2_;
    bool chaining_ = false;
    std::unique_ptr<TransitionAnimation> animation_;
    QPointer<platform::ui::View> delegate_;
    std::shared_ptr<platform::ui::Image> inputShadingImage_;
    std::uint32_t frames_ = 0;
};

} // namespace tonkara

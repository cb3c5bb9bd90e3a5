#pragma once
// A tab view of exactly two pages that swaps them with a layer animation (flip, cube, fade or
// slide) instead of an instant change. While it runs, the front page's view is taken out and two
// snapshots move in its place; when it ends the other page is selected and the snapshots go.
// The animation does not block: it runs on the UI clock from the main loop.
#include "app/classes/view/TransitionLayer.h"
#include "platform/ui/Animation.h"
#include "platform/ui/TabView.h"
#include <QPointer>
#include <cstdint>
#include <memory>
#include <optional>

namespace tonkara {

class CATabView : public platform::ui::TabView {
public:
    enum Kind : unsigned { Flip = 0, Cube = 1, Fade = 2, Slide = 3 };

    explicit CATabView(const platform::Rect& frame = {});
    ~CATabView() override;

    // Start a transition of the kind (sender ignored); a request while one runs is ignored.
    void flipTransition() { animateTransition(Flip); }
    void cubeTransition() { animateTransition(Cube); }
    void fadeTransition() { animateTransition(Fade); }
    void slideTransition() { animateTransition(Slide); }
    // Kinds outside 0..3 are ignored.
    void animateTransition(unsigned kind);
    // A request for page `index` (0 or 1) reached with a transition of `kind`: at once when idle
    // (nothing when the page is already selected); while a transition runs it waits for the end,
    // and of several waiting requests the last one wins.
    void selectPage(int index, unsigned kind);

    // The selected page is not page 0.
    bool isReversed() const;
    bool isAnimating() const { return isAnimating_; }
    // Seconds a transition lasts (0.75).
    double duration() const { return duration_; }

    bool debugDisplay() const { return debugDisplay_; }
    void setDebugDisplay(bool on);
    // Moves flips, cubes and slides the other way.
    bool reverseTransition() const { return reverseTransition_; }
    void setReverseTransition(bool on) { reverseTransition_ = on; }
    // 0: horizontal motion about the vertical axis; otherwise vertical motion about the horizontal axis.
    std::uint64_t orientationTransition() const { return orientationTransition_; }
    void setOrientationTransition(std::uint64_t o) { orientationTransition_ = o; }

    // The layers of the running transition (its container, the front then the back page); null
    // when idle.
    const TransitionLayer* containerLayer() const { return containerLayer_ ? &*containerLayer_ : nullptr; }

    void drawRect(const platform::Rect& dirty) override;

private:
    void initCATabView();
    // The back page's animation has ended.
    void animationDidStop(bool finished);
    void applyAnimations(double elapsed);
    void clearLayers();

    double duration_ = 0.75;
    bool isAnimating_ = false;
    std::optional<TransitionLayer> containerLayer_; // sublayers[0] front, [1] back
    QPointer<platform::ui::View> currentFrontView_;
    QPointer<platform::ui::View> currentFrontViewSuperview_;
    bool reverseTransition_ = false;
    bool debugDisplay_ = false;
    std::uint64_t orientationTransition_ = 0;

    // The running animations and the model transforms they change.
    std::optional<LayerAnimation> frontAnimation_, backAnimation_;
    Transform3D frontBase_, backBase_;
    std::unique_ptr<platform::ui::Animation> clockAnimation_;

    // The page request waiting for the running transition to end.
    struct PageRequest {
        int index;
        unsigned kind;
    };
    std::optional<PageRequest> pendingRequest_;
};

} // namespace tonkara

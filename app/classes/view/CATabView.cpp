/*
 * Animates the switch between the two pages of a tab view with a flip, cube, fade or slide.
 * animateTransition turns both pages into picture layers, takes the front page out of the view and
 * starts a clock that does not block. Each tick moves the layers and asks for a redraw, and
 * drawRect paints them. When the clock ends, animationDidStop puts the page back, selects the
 * other one and drops the layers. isAnimating_ keeps a second transition from starting meanwhile;
 * selectPage stores its request instead.
 */
#include "app/classes/view/CATabView.h"
#include "platform/ui/DelayedPerform.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include <cmath>
#include <functional>
#include <numbers>
#include <utility>

namespace tonkara {

using namespace platform;
using namespace platform::ui;

namespace {
// The clock of a transition: every frame hands its elapsed time to the tab view.
class FrameAnimation : public Animation {
public:
    // The curve is linear so that progress times duration is plain elapsed time: 0.5 of 0.75 s
    // hands over 0.375.
    FrameAnimation(double duration, std::function<void(double)> onFrame)
        : Animation(duration, AnimationCurve::Linear), onFrame_(std::move(onFrame)) {}
    void setCurrentProgress(float progress) override {
        Animation::setCurrentProgress(progress);
        onFrame_(currentProgress() * duration());
    }
private:
    std::function<void(double)> onFrame_;
};
} // namespace

CATabView::CATabView(const Rect& frame) : TabView(frame) { initCATabView(); }

void CATabView::initCATabView() {
    duration_ = 0.75;
    // The view draws nothing of its own: its background stays transparent.
}

// A page taken out while a transition runs has no superview: its item deletes it with the tab view.
CATabView::~CATabView() { cancelPreviousPerformRequests(this); }

// True when page 1 is in front. The answer changes with the selection, so both users read it
// before they select the other page.
bool CATabView::isReversed() const { return indexOfSelectedTabViewItem() != 0; }

void CATabView::setDebugDisplay(bool on) {
    if (on == debugDisplay_) return;
    debugDisplay_ = on;
    setNeedsDisplay(true);
}

void CATabView::clearLayers() {
    containerLayer_.reset();
    frontAnimation_.reset();
    backAnimation_.reset();
}

// Does nothing during a running transition, for an unknown kind, without exactly two pages, when a
// page has no view, or when nothing is selected. All these checks come before isAnimating_ is set,
// since only the end of the clock clears it again.
void CATabView::animateTransition(unsigned kind) {
    if (isAnimating_ || kind > Slide || numberOfTabViewItems() != 2) return;
    const bool rev = isReversed();
    TabViewItem* frontItem = tabViewItemAtIndex(rev ? 1 : 0);
    TabViewItem* backItem = tabViewItemAtIndex(rev ? 0 : 1);
    View* frontView = frontItem->view();
    View* backView = backItem->view();
    if (!frontView || !backView || selectedTabViewItem() != frontItem) return;
    isAnimating_ = true;
    if (containerLayer_) clearLayers();

    // Both snapshots at the page's place and size; the back page is drawn at the size it will have.
    const Rect pageBounds = frontView->bounds();
    backView->setFrame(contentRect());
    auto frontImage = frontView->snapshot();
    auto backImage = backView->snapshot();

    TransitionLayer front, back;
    front.frame = back.frame = pageBounds;
    front.doubleSided = back.doubleSided = false;
    front.contents = frontImage;
    back.contents = backImage;
    TransitionLayer container;
    container.frame = pageBounds;

    // The page and its superview are remembered because animationDidStop has to reattach it. It is
    // removed only after its snapshot and bounds are taken, and it has to go because as a subview
    // it would cover the layers drawn here.
    currentFrontView_ = frontView;
    currentFrontViewSuperview_ = frontView->superview();
    frontView->removeFromSuperview();

    if (debugDisplay_) {
        front.debugDisplayWithColor(Color::blueColor());
        back.debugDisplayWithColor(Color::yellowColor());
    }

    const double d = duration_;
    const bool vertical = orientationTransition_ != 0;
    const LayerKeyPath rotation = vertical ? LayerKeyPath::RotationX : LayerKeyPath::RotationY;
    // The side along the direction of movement: the distance of a slide and the edge length of the
    // cube.
    const double S = vertical ? container.frame.size.height : container.frame.size.width;
    // Without reverseTransition the front page leaves towards negative angles (or positions) when
    // page 0 is in front, towards positive ones when page 1 is.
    const double sign = (rev ? 1.0 : -1.0) * (reverseTransition_ ? -1.0 : 1.0);
    const double pi = std::numbers::pi;
    frontBase_ = backBase_ = Transform3D::identity();

    switch (kind) {
    case Flip:
        frontBase_ = backBase_ = Transform3D::perspective(1500);
        // The back page keeps half a turn away from the front. With sign = -1 the front goes from
        // 0 to -pi while the back goes from pi to 0, so they change places at the quarter turn. As
        // the layers are not double-sided, the one facing away is not seen.
        frontAnimation_ = LayerAnimation::animationWithKeyPath(rotation, 0, sign * pi, d, 0.9);
        backAnimation_ = LayerAnimation::animationWithKeyPath(rotation, -sign * pi, 0, d, 0.9);
        break;
    case Cube: {
        // Puts the turning axis half a side behind the page, at the cube's centre: a side of 800
        // gives -400. An odd side is cut towards zero, so 801 also gives -400.
        const double z = std::trunc(-0.5 * S);
        container.anchorPointZ = z;
        container.zPosition = z;
        container.sublayerTransform = Transform3D::perspective(2000);
        for (TransitionLayer* l : {&front, &back}) {
            // The layers now sit inside the container, so their origin is 0, 0 and no longer that
            // of the page bounds.
            l->frame = makeRect(0, 0, container.frame.size.width, container.frame.size.height);
            l->anchorPointZ = z;
            l->zPosition = z;
        }
        // The zoom is worked out once the container's depth and perspective are set, and before
        // its own scale is applied.
        const double k = TransitionLayer::bestZoomToFitInLayer(container);
        container.transform = Transform3D::scale(k, k, 1);
        frontAnimation_ = LayerAnimation::animationWithKeyPath(rotation, 0, sign * pi / 2, d, 0.9);
        backAnimation_ = LayerAnimation::animationWithKeyPath(rotation, -sign * pi / 2, 0, d, 0.9);
        // Matches the first value of the back page's animation, a quarter turn from the front.
        back.transform = Transform3D::rotation(-sign * pi / 2, vertical ? 0 : 1);
        break;
    }
    case Fade:
        frontAnimation_ = LayerAnimation::animationWithKeyPath(LayerKeyPath::Opacity, 1, 0, d);
        backAnimation_ = LayerAnimation::animationWithKeyPath(LayerKeyPath::Opacity, 0, 1, d);
        break;
    case Slide: {
        const LayerKeyPath path = vertical ? LayerKeyPath::TranslationY : LayerKeyPath::TranslationX;
        // Both pages travel the same distance, so their edges stay together. With S = 600 and sign
        // = -1 the front goes from 0 to -600 and the back from 600 to 0.
        frontAnimation_ = LayerAnimation::animationWithKeyPath(path, 0, sign * S, d);
        backAnimation_ = LayerAnimation::animationWithKeyPath(path, -sign * S, 0, d);
        break;
    }
    }
    // The order matters: applyAnimations takes sublayer 0 as the front page and 1 as the back. All
    // settings of the two layers have to be made before this point.
    container.sublayers = {std::move(front), std::move(back)};
    containerLayer_ = std::move(container);
    // Sets the starting state now, so that a redraw before the first tick does not show both pages
    // at rest.
    applyAnimations(0);

    // One clock drives both page animations, added together; its end is the back animation's.
    clockAnimation_ = std::make_unique<FrameAnimation>(d, [this](double elapsed) {
        applyAnimations(elapsed);
        setNeedsDisplay(true);
    });
    // The call returns at once; the rest of the transition happens in the two callbacks.
    clockAnimation_->setAnimationBlockingMode(AnimationBlockingMode::Nonblocking);
    clockAnimation_->setAnimationDidEnd([this](Animation&) { animationDidStop(true); });
    clockAnimation_->startAnimation();
    setNeedsDisplay(true);
}

// While a transition runs, only the latest request is kept: asking for page 0 and then page 1
// leaves page 1. Whether it still means a change is decided when it is replayed, against the page
// selected by then.
void CATabView::selectPage(int index, unsigned kind) {
    if (isAnimating_) {
        pendingRequest_ = PageRequest{index, kind};
        return;
    }
    if (index != indexOfSelectedTabViewItem()) animateTransition(kind);
}

void CATabView::applyAnimations(double elapsed) {
    // Ignores a tick that comes when the layers have already been cleared.
    if (!containerLayer_ || containerLayer_->sublayers.size() != 2) return;
    if (frontAnimation_) frontAnimation_->applyTo(containerLayer_->sublayers[0], frontBase_, elapsed);
    if (backAnimation_) backAnimation_->applyTo(containerLayer_->sublayers[1], backBase_, elapsed);
}

void CATabView::animationDidStop(bool) {
    // The selection has not changed during the animation, so this still names the outgoing page,
    // and the other one is selected below.
    const bool rev = isReversed();
    isAnimating_ = false;
    // The outgoing page goes back under its superview before the selection changes, so the base
    // class switches from a page that is in place.
    if (currentFrontView_ && currentFrontViewSuperview_) currentFrontViewSuperview_->addSubview(currentFrontView_);
    selectTabViewItemAtIndex(rev ? 0 : 1);
    currentFrontView_.clear();
    currentFrontViewSuperview_.clear();
    clearLayers();
    setNeedsDisplay(true);
    // A request made meanwhile names the page wanted now; it starts from the main loop, once the
    // clock that ended this transition has let go.
    if (std::optional<PageRequest> request = std::exchange(pendingRequest_, std::nullopt))
        performAfterDelay(this, 0, [this, request] { selectPage(request->index, request->kind); });
}

void CATabView::drawRect(const Rect&) {
    auto* ctx = GraphicsContext::current();
    if (!ctx) return;
    if (debugDisplay_) {
        ctx->setFillColor(Color::redColor().withAlpha(0.5));
        ctx->fillRect(bounds());
        ctx->setStrokeColor(Color::redColor());
        ctx->strokeRect(bounds(), 1);
    }
    // Outside a transition there is no container, and apart from the debug colours nothing is
    // drawn.
    if (containerLayer_) containerLayer_->draw(*ctx);
}

} // namespace tonkara

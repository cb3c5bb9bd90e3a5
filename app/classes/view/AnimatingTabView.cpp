/*
 * Runs each page change through a Transition and paints its frames in the tab view itself.
 * selectTabViewItem hands over the old page, lets the base class switch, hands over the new page
 * and then starts the animation. While that runs, drawRect leaves the painting to the transition;
 * otherwise it paints only the optional page background.
 */
#include "app/classes/view/AnimatingTabView.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/Window.h"

namespace tonkara {

using namespace platform;
using namespace platform::ui;

AnimatingTabView::AnimatingTabView(const Rect& frame) : TabView(frame) {}

AnimatingTabView::~AnimatingTabView() = default;

// A missing or invalid shading picture is passed as null, so the transition is made either way.
void AnimatingTabView::makeTransition() {
    auto shine = Image::named("restrictedshine.png");
    transition_ = std::make_unique<Transition>(this, shine && shine->isValid() ? shine : nullptr);
}

void AnimatingTabView::awakeFromNib() { makeTransition(); }

void AnimatingTabView::selectTabViewItem(TabViewItem* item) {
    const int index = indexOfTabViewItem(item);
    if (index < 0) return;
    if (!transition_) makeTransition();
    View* oldView = selectedTabViewItem() ? selectedTabViewItem()->view() : nullptr;
    View* newView = item->view();
    // Must be worked out before the base class switches pages, since it compares with the page
    // still selected. Going from page 2 to page 0 gives -1; the same or a later page gives 1.
    const float direction = index < indexOfSelectedTabViewItem() ? -1.f : 1.f;
    transition_->setStyle(transitionStyle_, direction);
    if (oldView) transition_->setInitialView(oldView);
    TabView::selectTabViewItem(item);
    transition_->setFinalView(newView);
    // The new page stays hidden while start() runs, so that it does not cover the frames drawn in
    // this view beneath it.
    if (newView) newView->setHidden(true);
    transition_->start();
    if (newView) newView->setHidden(false);
    setNeedsDisplay(true);
}

void AnimatingTabView::setBackground(bool on) {
    background_ = on;
    display();
    if (Window* w = window()) w->invalidateShadow();
}

void AnimatingTabView::drawRect(const Rect& dirty) {
    auto* ctx = GraphicsContext::current();
    if (!ctx) return;
    View* page = selectedTabViewItem() ? selectedTabViewItem()->view() : nullptr;
    if (transition_ && transition_->isAnimating()) {
        ctx->setFillColor(Color::gray(0.06));
        ctx->fillRect(bounds());
        transition_->draw(page ? page->bounds() : bounds());
        if (Window* w = window()) w->invalidateShadow();
        return;
    }
    // Clipping to the page's frame keeps the background off the rest of the tab view.
    if (page) drawBackground(intersectionRect(dirty, page->frame()));
}

void AnimatingTabView::drawBackground(const Rect& r) {
    if (!background_) return;
    auto* ctx = GraphicsContext::current();
    if (!ctx) return;
    ctx->setFillColor(Color::windowBackground());
    ctx->fillRect(r);
    if (View* page = selectedTabViewItem() ? selectedTabViewItem()->view() : nullptr) {
        ctx->setStrokeColor(Color::black());
        ctx->strokeRect(page->frame(), 1);
    }
}

} // namespace tonkara

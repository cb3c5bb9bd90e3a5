#pragma once
// A tab view that animates every change of its selected page through a Transition: pictures of
// the old and the new page are blended by the chosen style over 0.5 s, drawn into the tab view,
// while the call that changes the page waits.
#include "app/classes/view/Transition.h"
#include "platform/ui/TabView.h"
#include <memory>

namespace tonkara {

class AnimatingTabView : public platform::ui::TabView {
public:
    explicit AnimatingTabView(const platform::Rect& frame = {});
    ~AnimatingTabView() override;

    // Makes the transition with the shading picture ("restrictedshine.png" of the resources).
    void awakeFromNib();
    // Selects `item` through the transition (blocking while it runs); also for the page already
    // selected. Without a page selected before, or with a style outside 0..9, no animation.
    void selectTabViewItem(platform::ui::TabViewItem* item) override;

    int transitionStyle() const { return transitionStyle_; }
    void setTransitionStyle(int style) { transitionStyle_ = style; }
    bool background() const { return background_; }
    // Draws a window-coloured background behind the page, outlined in black; redraws at once.
    void setBackground(bool on);
    // The transition (null before the first page change or awakeFromNib()).
    Transition* transition() const { return transition_.get(); }

    void drawRect(const platform::Rect& dirty) override;
    void drawBackground(const platform::Rect& r);

private:
    void makeTransition();
    int transitionStyle_ = 0;
    bool background_ = false;
    std::unique_ptr<Transition> transition_;
};

} // namespace tonkara

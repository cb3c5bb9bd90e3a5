#pragma once
// The magnifier strip of manual alignment: a second photograph list that shows the main list's
// photographs (through the data-manager link), each cell with a small round glass showing the
// region of that photograph under the selected lens of the main view. Its cells keep their
// selection (autoUnselect off). Without a data manager it has no cells. Main thread only.
#include "app/classes/view/StackView.h"

namespace tonkara {

class StackViewMagnifierDelegate;

class StackViewMagnifier : public StackView {
public:
    explicit StackViewMagnifier(const platform::Rect& frame = {});

    // One StackMagnifierSubview per photograph of the data manager, none without one; the cells
    // are not hidden first, so the visibility pass only withdraws the cells out of view.
    void buildSubviews() override;

    StackViewMagnifierDelegate* stackViewMagnifierDelegate() const { return magnifierDelegate_; }
    // Reaches only cells built afterwards.
    void setStackViewMagnifierDelegate(StackViewMagnifierDelegate* delegate) { magnifierDelegate_ = delegate; }

private:
    StackViewMagnifierDelegate* magnifierDelegate_ = nullptr;   // not owned
};

} // namespace tonkara

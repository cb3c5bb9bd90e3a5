#pragma once
// The brush tool's two-segment switch, stencil (left) or eraser (right), a fixed 51 × 18 drawing
// at the view's top-left corner. It sends no action: the brush tools read `selection`.
#include "platform/ui/View.h"

namespace tonkara {

class DarkStencilEraserButton : public platform::ui::View {
public:
    static constexpr double switchWidth = 51;
    static constexpr double switchHeight = 18;
    // x of the line between the two segments, from the drawing's left edge.
    static constexpr double segmentSplit = 26;

    explicit DarkStencilEraserButton(const platform::Rect& frame = {});

    // False: stencil, true: eraser. Redraws only when the value changes.
    bool selection() const { return selection_; }
    void setSelection(bool eraser);

    // The switch's area in the view (top-left corner of the bounds).
    platform::Rect switchRect() const;

    void drawRect(const platform::Rect& dirty) override;
    // Draws the switch at the top-left corner of `frame`.
    void drawStencilEraserWithFrame(const platform::Rect& frame);
    // A click on the right segment selects the eraser, on the left one the stencil (the split
    // line itself counts as stencil); a click beside the drawing changes nothing.
    void mouseDown(const platform::ui::Event& e) override;

private:
    bool selection_ = false;
};

} // namespace tonkara

#pragma once
// The block's title: a non-editable, non-selectable label that draws its string value centred on
// one line, on a clear background. Presses go on to the superview, so a press on the title counts
// as a press on the block.
#include "platform/ui/Color.h"
#include "platform/ui/Control.h"

namespace workflow {

class WorkflowTitleLabel : public platform::ui::Control {
public:
    explicit WorkflowTitleLabel(const platform::Rect& frame = {});

    platform::ui::Color textColor() const { return textColor_; }
    void setTextColor(const platform::ui::Color& c);

    void drawRect(const platform::Rect& dirty) override;
    // Not handled here: passed to the superview.
    void mouseDown(const platform::ui::Event& e) override;
    void mouseDragged(const platform::ui::Event& e) override;
    void mouseUp(const platform::ui::Event& e) override;

private:
    platform::ui::Color textColor_ = platform::ui::Color::white();
};

} // namespace workflow

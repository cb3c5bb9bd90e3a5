#pragma once
// The brush panels' labels: a one-line text on a clear background that cannot be edited or
// selected and draws no border or focus ring. Presses go on to the superview, so a press on a
// label counts as a press on the block around the panel.
#include "platform/ui/Color.h"
#include "platform/ui/Control.h"
#include "platform/ui/TextAttributes.h"

namespace tonkara {

class BrushTextField : public platform::ui::Control {
public:
    explicit BrushTextField(const platform::Rect& frame = {});

    platform::ui::Color textColor() const { return textColor_; }
    void setTextColor(const platform::ui::Color& color);
    platform::ui::TextAlignment alignment() const { return alignment_; }
    void setAlignment(platform::ui::TextAlignment alignment);

    // Makes the frame as large as the text in the label's font plus the cell's margin (2 points
    // on each side), keeping the origin.
    void sizeToFit();

    void drawRect(const platform::Rect& dirty) override;
    void mouseDown(const platform::ui::Event& e) override;
    void mouseDragged(const platform::ui::Event& e) override;
    void mouseUp(const platform::ui::Event& e) override;

private:
    platform::ui::TextAttributes attributes() const;

    platform::ui::Color textColor_ = platform::ui::Color::black();
    platform::ui::TextAlignment alignment_ = platform::ui::TextAlignment::Left;
};

} // namespace tonkara

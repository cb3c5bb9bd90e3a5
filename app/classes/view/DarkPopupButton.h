#pragma once
// A pop-up button with a light body and a blue arrow tab at its right end, drawn bottom-up.
#include "platform/ui/BezierPath.h"
#include "platform/ui/PopUpButton.h"

namespace tonkara {

class DarkPopupButton : public platform::ui::PopUpButton {
public:
    explicit DarkPopupButton(const platform::Rect& frame = {});

    // Drawn in bottom-up coordinates (the tab's outline is given from the top edge down).
    bool isFlipped() const override { return false; }
    void drawRect(const platform::Rect& dirty) override;

    // The arrow tab's outline for a drawing rectangle `r`; `highlight` gives the highlight's outline.
    static platform::ui::BezierPath arrowTabPath(const platform::Rect& r, bool highlight);
};

} // namespace tonkara

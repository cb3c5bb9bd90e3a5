#pragma once
// A thin vertical separator on the whole-point line through the middle of the view.
#include "platform/ui/View.h"

namespace tonkara {

class VerticalLine : public platform::ui::View {
public:
    explicit VerticalLine(const platform::Rect& frame = {});
    void drawRect(const platform::Rect& dirty) override;
    // x of the line: the integer part of the bounds' centre (0 for a bounds that is not a number).
    double lineX() const;
};

} // namespace tonkara

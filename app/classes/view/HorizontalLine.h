#pragma once
// A thin horizontal separator on the whole-point line through the middle of the view.
#include "platform/ui/View.h"

namespace tonkara {

class HorizontalLine : public platform::ui::View {
public:
    explicit HorizontalLine(const platform::Rect& frame = {});
    void drawRect(const platform::Rect& dirty) override;
    // y of the line: the integer part of the bounds' centre (0 for a bounds that is not a number).
    double lineY() const;
};

} // namespace tonkara

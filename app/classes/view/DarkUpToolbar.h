#pragma once
// The background of the brush tool bar at the top of the window: dark grey with a soft shadow
// cast inwards from its top edge.
#include "platform/ui/View.h"

namespace tonkara {

class DarkUpToolbar : public platform::ui::View {
public:
    explicit DarkUpToolbar(const platform::Rect& frame = {});
    bool isOpaque() const override { return true; }
    void drawRect(const platform::Rect& dirty) override;
};

} // namespace tonkara

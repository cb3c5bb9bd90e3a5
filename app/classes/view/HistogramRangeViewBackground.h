#pragma once
// The tone panel's plain background: a vertical grey gradient from 30/255 at the top to 15/255 at
// the bottom. Opaque.
#include "platform/ui/View.h"

namespace tonkara {

class AdjustmentBackground : public platform::ui::View {
public:
    explicit AdjustmentBackground(const platform::Rect& frame = {}) : View(frame) {}
    bool isOpaque() const override { return true; }
    void drawRect(const platform::Rect& dirty) override;
};

} // namespace tonkara

#pragma once
// The dark bar along the bottom of the window: drawn as the title bars (gradient, white title in
// the top 22 points), but not opaque.
#include "app/classes/view/DarkTitlebar.h"

namespace tonkara {

class DarkBottomToolbar : public DarkTitlebar {
public:
    using DarkTitlebar::DarkTitlebar;
    bool isOpaque() const override { return false; }
};

} // namespace tonkara

#pragma once
// A titled panel in the dark theme (the brush settings box): a dark rounded panel with a lighter
// header band carrying the title.
#include "platform/ui/BezierPath.h"
#include "platform/ui/View.h"
#include <string>

namespace tonkara {

class DarkBox : public platform::ui::View {
public:
    explicit DarkBox(const platform::Rect& frame = {});

    std::string title() const { return title_; }
    void setTitle(const std::string& title);

    void drawRect(const platform::Rect& dirty) override;
    // Draws the panel over `frame` with `title` (none drawn when empty).
    static void drawCustomPanelWithFrame(const platform::Rect& frame, const std::string& title);
    // The header band's outline for `frame`.
    static platform::ui::BezierPath headerPath(const platform::Rect& frame);

private:
    std::string title_;
};

} // namespace tonkara

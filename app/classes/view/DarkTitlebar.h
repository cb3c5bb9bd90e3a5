#pragma once
// The dark title bar above the photograph list and the brush list: a grey gradient with the title
// centred in white in its top 22 points.
#include "platform/ui/View.h"
#include <string>

namespace tonkara {

class DarkTitlebar : public platform::ui::View {
public:
    explicit DarkTitlebar(const platform::Rect& frame = {});

    std::string title() const { return title_; }
    // Keeps the title and redraws; an empty title draws no text.
    void setTitle(const std::string& title);

    bool isOpaque() const override { return true; }
    void drawRect(const platform::Rect& dirty) override;

private:
    std::string title_;
};

} // namespace tonkara

#pragma once
// A push button with a grey gradient body (its direction shows the state) and a centred image.
#include "platform/ui/Button.h"

namespace tonkara {

class DarkButton : public platform::ui::Button {
public:
    explicit DarkButton(const platform::Rect& frame = {});
    void drawRect(const platform::Rect& dirty) override;

    // Where the image of `imageSize` goes in bounds of `boundsSize` (top-down coordinates):
    // each side's difference truncated toward zero, then halved in integer arithmetic.
    static platform::Point imageOrigin(platform::Size boundsSize, platform::Size imageSize);
};

} // namespace tonkara

#pragma once
// Frame animation of views: each target moves and resizes from its frame at the start to its end
// frame; at the end the end frames are set exactly. Views deleted meanwhile are skipped.
#include "platform/graphics/Geometry.h"
#include "platform/ui/Animation.h"
#include <QPointer>
#include <optional>
#include <vector>

namespace platform::ui {

class View;

class ViewAnimation : public Animation {
public:
    struct Target {
        View* view;
        Rect endFrame;
        std::optional<Rect> startFrame; // default: the frame when the animation starts
    };
    explicit ViewAnimation(std::vector<Target> targets, double duration = 0.5);
    void setCurrentProgress(float progress) override;

private:
    struct Item {
        QPointer<View> view;
        Rect end;
        std::optional<Rect> start;
    };
    std::vector<Item> items_;
    bool started_ = false;
};

} // namespace platform::ui

#pragma once
// The brush list's scroll view: no background of its own, and a way to show the list's end.
#include "platform/ui/ScrollView.h"

namespace tonkara {

class WorkflowScrollView : public platform::ui::ScrollView {
public:
    explicit WorkflowScrollView(const platform::Rect& frame = {});
    // Draws nothing: the window's background shows through.
    void drawRect(const platform::Rect& dirty) override;
    // Scrolls the document view to its bottom: for a flipped document its last visible screenful,
    // otherwise y = 0. `sender` is ignored.
    void scrollToBottom(void* sender = nullptr);
};

} // namespace tonkara

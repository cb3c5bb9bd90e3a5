#pragma once
// The photograph list's clip view and the document view that holds its cells: transparent (it
// draws nothing, so the list's background shows through), top-down (the first cell at the top),
// and it accepts first-responder status.
#include "platform/ui/ClipView.h"

namespace tonkara {

class StackContentView : public platform::ui::ClipView {
public:
    explicit StackContentView(const platform::Rect& frame = {});
    bool isFlipped() const override { return true; }
    bool isOpaque() const override { return false; }
    bool acceptsFirstResponder() const override { return true; }
    void drawRect(const platform::Rect&) override {}
};

} // namespace tonkara

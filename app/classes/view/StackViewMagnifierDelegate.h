#pragma once
// What the magnifier strip asks the application: the lens whose region every glass shows.
namespace tonkara {

class AlignmentMagnifierView;

class StackViewMagnifierDelegate {
public:
    virtual ~StackViewMagnifierDelegate() = default;
    // The main view's selected lens, or nullptr; asked by every cell at every draw.
    virtual AlignmentMagnifierView* selectedAlignmentMagnifierView() = 0;
};

} // namespace tonkara

#pragma once
// Asked by a help note before it closes (implemented by the application controller).

namespace tonkara {

class StickyView;

class StickyViewDelegate {
public:
    virtual ~StickyViewDelegate() = default;
    // True: the note may close (it is hidden); false: it stays.
    virtual bool stickyViewWillClose(StickyView* note) = 0;
};

} // namespace tonkara

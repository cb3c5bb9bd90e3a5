#pragma once
// Told by an image store, synchronously on the rebuilding thread, after every rebuild of its curves.
namespace tonkara {

class HistogramDelegate {
public:
    virtual ~HistogramDelegate() = default;
    virtual void histogramNeedsRefresh() = 0;
};

} // namespace tonkara

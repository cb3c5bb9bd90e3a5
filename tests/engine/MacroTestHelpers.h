#pragma once
// Helpers shared by the macro tests.
#include "EngineTestUnits.h"

namespace enginetest {

// A Fifo pipeline of numbers from `out` to `in`.
inline std::shared_ptr<PXPipeline> join(const std::shared_ptr<PXOutlet>& out, const std::shared_ptr<PXOutlet>& in) {
    auto p = PXPipeline::pipeline(PXPipeline::Fifo, PXClass::NSNumber());
    p->setInput(out);
    p->setOutput(in);
    return p;
}

} // namespace enginetest

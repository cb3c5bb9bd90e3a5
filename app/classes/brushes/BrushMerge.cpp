#include "app/classes/brushes/BrushMerge.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Log.h"

#include <algorithm>

namespace tonkara::brush {

void runRowBands(std::size_t rows, const std::function<void(std::size_t, std::size_t)>& fn) {
    using namespace platform::dispatch;
    Queue& queue = Queue::global(Priority::High);
    forEachBand(queue, floorBands(rows, queue.workerCount()),
                [&fn](std::size_t first, std::size_t end) { fn(first, end - first); });
}

bool supportedDepth(int bitsPerSample) {
    if (bitsPerSample == 8 || bitsPerSample == 16) return true;
    platform::log("Unsupported format");
    return false;
}

bool acceptsBitmap(const Rep* rep, int bitsPerSample) {
    if (!rep) return false;
    if (rep->samplesPerPixel() != 3 ||
        rep->bytesPerRow() != static_cast<std::size_t>(rep->pixelsWide()) * 3 * rep->bitsPerSample() / 8) {
        platform::log("Unsupported format");
        return false;
    }
    if (rep->bitsPerSample() != bitsPerSample) {
        platform::log("Bad bitsPerSample");
        return false;
    }
    return true;
}

void prepareOwnBuffer(RepPtr& own, const Rep& input) {
    if (!own || own.use_count() > 1 || own->pixelsWide() != input.pixelsWide() ||
        own->pixelsHigh() != input.pixelsHigh() || own->bitsPerSample() != input.bitsPerSample() ||
        own->samplesPerPixel() != input.samplesPerPixel() || own->bytesPerRow() != input.bytesPerRow()) {
        own = input.copy();
        return;
    }
    if (own->colorProfile() != input.colorProfile()) own->setColorProfile(input.colorProfile());
}

float wholePictureScale(platform::Size layer, const Rep& bitmap) {
    const float w = static_cast<float>(bitmap.pixelsWide()), h = static_cast<float>(bitmap.pixelsHigh());
    if (!(w > 0) || !(h > 0)) return 1.0f;
    return std::max(static_cast<float>(layer.width / static_cast<double>(w)),
                    static_cast<float>(layer.height / static_cast<double>(h)));
}

} // namespace tonkara::brush

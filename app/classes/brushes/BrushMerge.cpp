/*
 * Splits merges into row bands, checks which bitmaps a merge can take, and prepares the buffer it
 * writes to. The merge templates call acceptsBitmap first, then prepareOwnBuffer, then run their
 * row loops through runRowBands, which returns when each band is done.
 */
#include "app/classes/brushes/BrushMerge.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Log.h"

#include <algorithm>

namespace tonkara::brush {

std::vector<std::pair<std::size_t, std::size_t>> rowBands(std::size_t rows, std::size_t processors) {
    std::vector<std::pair<std::size_t, std::size_t>> bands;
    if (rows == 0) return bands;
    std::size_t g = rows / std::max<std::size_t>(processors, 1);
    if (g == 0) g = rows;
    std::size_t start = 0;
    // Stops early so that the last band is never empty. 8 rows on 4 processors give four bands of
    // 2; 11 rows give five bands of 2 and one of 1. With fewer rows than processors, g becomes
    // rows and one band takes everything.
    for (; start < rows - g; start += g) bands.emplace_back(start, g);
    bands.emplace_back(start, rows - start);
    return bands;
}

void runRowBands(std::size_t rows, const std::function<void(std::size_t, std::size_t)>& fn) {
    using namespace platform::dispatch;
    const auto bands = rowBands(rows, Queue::activeProcessorCount());
    if (bands.size() == 1) {
        fn(bands[0].first, bands[0].second);
        return;
    }
    Group group;
    for (const auto& [first, count] : bands)
        group.async(Queue::global(Priority::High), [&fn, first = first, count = count] { fn(first, count); });
    group.wait();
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
    // A use count above 1 means a caller still holds an earlier result.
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
    // A 4000 x 3000 layer shown at 1000 x 750 gives 4. If the two ratios differ, the larger one
    // may run past the mask on the other axis, where mergeWholeRows keeps the input pixel.
    return std::max(static_cast<float>(layer.width / static_cast<double>(w)),
                    static_cast<float>(layer.height / static_cast<double>(h)));
}

} // namespace tonkara::brush

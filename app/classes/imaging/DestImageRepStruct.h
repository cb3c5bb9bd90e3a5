#pragma once
// One output slot of an image store: what was last rendered for one kind of viewer (0 main view and
// cache loader, 1 magnifier lenses, 2 navigator, 3 unused), so an unchanged request only re-tones.
#include "app/classes/imaging/RowPlane.h"

#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/Geometry.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

namespace tonkara {

struct DestImageRepStruct {
    platform::Rect rect;                                   // region last rendered; zero after cleanCache
    std::atomic<bool> needsRefresh{false};                 // the slot must be rendered again
    std::shared_ptr<platform::BitmapImageRep> imageRep;    // bitmap last rendered (bottom row first)
    int pixelsWide = 0, pixelsHigh = 0;                    // size of imageRep
    int bitsPerSample = 0;                                 // 8 or 16: depth of imageRep
    std::optional<std::array<float, 8>> cprj, cunprj;      // forward and inverse mapping of the last render
    platform::Size projectionBufferSize;                   // size of the projection buffers
    RowPlane<std::uint16_t> lProjectionBufferCache;        // projected samples, for re-toning
    RowPlane<std::uint8_t> rProjectionBufferCache, gProjectionBufferCache, bProjectionBufferCache;
};

} // namespace tonkara

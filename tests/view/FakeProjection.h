#pragma once
// A projection for the main-view tests whose pixels tell where they came from: picture pixel
// (x, y) is R = x, G = y (mod 256), B = 200. It fits as the store fits (never enlarged) and keeps
// its rendering until the slot is marked, as the real renders do; it notes a render made without
// the image lock.
#include "app/classes/imaging/ImageSlicerProjection.h"
#include "ViewTestSupport.h"

#include "platform/graphics/BitmapImageRep.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>

namespace viewtest {

using tonkara::ImageSlicerProjection;
using platform::BitmapImageRep;
using platform::Rect;
using platform::Size;

// Picture pixel (x, y) of the fake: R = x, G = y (mod 256), B = 200.
inline std::array<std::uint8_t, 3> pictureColour(int x, int y) {
    return {static_cast<std::uint8_t>(x & 255), static_cast<std::uint8_t>(y & 255), 200};
}

class FakeProjection : public ImageSlicerProjection {
public:
    using ImageSlicerProjection::imageRepForRect;

    static std::shared_ptr<FakeProjection> withSize(int w, int h) {
        auto p = ImageSlicerProjection::make<FakeProjection>();
        platform::Value d = platform::Value::dictionary();
        d.set("PixelWidth", w);
        d.set("PixelHeight", h);
        d.set("SliceWidth", 256);
        d.set("SliceHeight", 256);
        EXPECT_TRUE(p->setSlicerDescription(d));
        return p;
    }

    // Fitted as the store fits (never enlarged), nearest sampling; the slot's bitmap is kept
    // until the slot is marked, as the real renders do.
    std::shared_ptr<BitmapImageRep> fullImageRepForSize(Size size) override {
        noteLock();
        const Size fitted = fullImageRepSizeForSize(size);
        const int w = static_cast<int>(fitted.width), h = static_cast<int>(fitted.height);
        if (w < 1 || h < 1) return nullptr;
        if (cached_ && cached_->pixelsWide() == w && cached_->pixelsHigh() == h &&
            !needsRefreshForType(currentDestImageRepIndex()))
            return cached_;
        ++renders;
        const Size image = imageSize();
        cached_ = BitmapImageRep::make(w, h, 3, 8);
        for (int k = 0; k < h; ++k) {
            const int top = h - 1 - k;
            for (int i = 0; i < w; ++i) {
                const auto c = pictureColour(static_cast<int>(i * image.width / w), static_cast<int>(top * image.height / h));
                std::memcpy(cached_->row(k) + 3 * i, c.data(), 3);
            }
        }
        return cached_;
    }

    std::shared_ptr<BitmapImageRep> imageRepForRect(Rect r, int bitsPerSample) override {
        noteLock();
        if (failRegion || bitsPerSample != 8) return nullptr;
        const int w = static_cast<int>(r.size.width), h = static_cast<int>(r.size.height);
        const Size image = imageSize();
        auto rep = BitmapImageRep::make(w, h, 3, 8);
        for (int k = 0; k < h; ++k) {
            const int y = static_cast<int>(r.origin.y) + h - 1 - k;
            for (int i = 0; i < w; ++i) {
                const int x = static_cast<int>(r.origin.x) + i;
                if (x < 0 || y < 0 || x >= image.width || y >= image.height) continue;
                const auto c = pictureColour(x, y);
                std::memcpy(rep->row(k) + 3 * i, c.data(), 3);
            }
        }
        lastRegion = r;
        return rep;
    }

    // The image lock must be held around every render.
    void noteLock() {
        if (tryLock()) {
            unlock();
            renderedWithoutLock = true;
        }
    }

    int renders = 0;
    bool renderedWithoutLock = false;
    bool failRegion = false;
    Rect lastRegion;

private:
    std::shared_ptr<BitmapImageRep> cached_;
};

inline bool isPicture(const QColor& c, int x, int y) {
    const auto e = pictureColour(x, y);
    return viewtest::near(c, e[0], e[1], e[2], 1);
}
inline bool isWhite(const QColor& c) { return viewtest::near(c, 255, 255, 255, 1); }

} // namespace viewtest

/*
 * Recovers one plane of a tile from the three others by solving the luminance equation for it. The
 * four public methods check nothing themselves beyond what their work needs: the three colour ones
 * pass their planes to one shared routine, which picks weights by channel, rebuilds sample by
 * sample and then shifts the plane to its stored mean. The luminance method is the forward
 * direction of the equal-weight mode. Nothing is shared between calls except constant weight
 * tables, and the input planes are only read.
 */
#include "app/classes/imaging/L2C.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

namespace tonkara {

namespace {

struct WeightTables {
    std::array<float, 256> r, g, b;
    WeightTables() {
        for (int v = 0; v < 256; ++v) {
            r[v] = static_cast<float>(v * 256 * 0.299);
            g[v] = static_cast<float>(v * 256 * 0.587);
            b[v] = static_cast<float>(v * 256 * 0.114);
        }
    }
};

// Built on the first call; the language makes that initialisation safe when several threads arrive
// together.
const WeightTables& weights() {
    static const WeightTables tables;
    return tables;
}

enum class Channel { Red, Green, Blue };

// Rebuilds `channel` from L and the two other planes (a, b in R, G, B order without the rebuilt one).
SharedBytes rebuild(Channel channel, const SharedBytes& lum, const SharedBytes& a, const SharedBytes& b,
                    const TileEntry& entry) {
    if (!lum || !a || !b) return nullptr;
    const std::size_t n = a->size();
    // Luminance has two bytes per sample, so its plane must be exactly twice as long as a colour
    // plane.
    if (b->size() != n || lum->size() != 2 * n) return nullptr;
    const auto& w = weights();
    const std::array<float, 256>* ta;
    const std::array<float, 256>* tb;
    float factor;
    std::optional<double> storedMean;
    switch (channel) {
    case Channel::Red:
        // Each factor is the reciprocal of the missing channel's weight, 1 / 0.299 for red. Blue
        // has the smallest weight, so its factor of 8.77 magnifies errors in L the most.
        ta = &w.g, tb = &w.b, factor = 3.3444817f, storedMean = entry.averageR;
        break;
    case Channel::Green:
        ta = &w.r, tb = &w.b, factor = 1.7035775f, storedMean = entry.averageG;
        break;
    default:
        ta = &w.r, tb = &w.g, factor = 8.7719297f, storedMean = entry.averageB;
        break;
    }
    std::vector<std::uint16_t> l(n);
    // Copied into 16-bit storage, since a byte buffer need not be aligned for direct 16-bit reads.
    std::memcpy(l.data(), lum->data(), 2 * n);
    const std::uint8_t* pa = a->data();
    const std::uint8_t* pb = b->data();
    platform::Bytes out(n);
    std::uint64_t sum = 0;
    if (entry.noLumYCC) {
        for (std::size_t k = 0; k < n; ++k) {
            // Inverts L = (R + G + B) x 256 / 3. For 100, 150, 50, L is 25600 and red comes back
            // as (76800 - 51200) >> 8 = 100. When the sum is not a multiple of 3, the truncated L
            // brings the sample out one too low.
            int v = (3 * static_cast<int>(l[k]) - 256 * pa[k] - 256 * pb[k]) >> 8;
            v = std::clamp(v, 0, 255);
            out[k] = static_cast<std::uint8_t>(v);
            sum += static_cast<unsigned>(v);
        }
    } else {
        for (std::size_t k = 0; k < n; ++k) {
            float diff = static_cast<float>(l[k]) - (*ta)[pa[k]];
            diff = diff - (*tb)[pb[k]];
            int x = static_cast<int>(diff * factor);
            // The product is on the 16-bit scale. For red with L 30000 and green and blue 100,
            // 12054.4 x 3.344 is about 40315, which gives 157.
            int v = x < 0 ? 0 : (x > 65535 ? 255 : x >> 8);
            out[k] = static_cast<std::uint8_t>(v);
            sum += static_cast<unsigned>(v);
        }
    }
    if (storedMean && n > 0 && std::isfinite(*storedMean)) {
        double shift = std::round(static_cast<double>(sum) / static_cast<double>(n) - *storedMean);
        // A rebuilt mean of 101.4 against a stored 99 lowers each sample by 2. The clamp keeps the
        // conversion to int in range, and an offset beyond 255 saturates the whole plane anyway.
        int offset = static_cast<int>(std::clamp(shift, -512.0, 512.0));
        if (offset != 0)
            for (auto& s : out) s = static_cast<std::uint8_t>(std::clamp(static_cast<int>(s) - offset, 0, 255));
    }
    return makeSharedBytes(std::move(out));
}

} // namespace

// The two colour planes go in R, G, B order because rebuild pairs them with weight tables by
// position; swapping them passes the length checks and gives wrong colours.
SharedBytes L2C::redDataWithLum(const SharedBytes& lum, const SharedBytes& green, const SharedBytes& blue,
                                const TileEntry& corrections) {
    return rebuild(Channel::Red, lum, green, blue, corrections);
}

SharedBytes L2C::greenDataWithLum(const SharedBytes& lum, const SharedBytes& red, const SharedBytes& blue,
                                  const TileEntry& corrections) {
    return rebuild(Channel::Green, lum, red, blue, corrections);
}

SharedBytes L2C::blueDataWithLum(const SharedBytes& lum, const SharedBytes& red, const SharedBytes& green,
                                 const TileEntry& corrections) {
    return rebuild(Channel::Blue, lum, red, green, corrections);
}

SharedBytes L2C::lumDataWithRed(const SharedBytes& red, const SharedBytes& green, const SharedBytes& blue,
                                const TileEntry&) {
    if (!red || !green || !blue) return nullptr;
    const std::size_t n = red->size();
    if (green->size() != n || blue->size() != n) return nullptr;
    std::vector<std::uint16_t> l(n);
    // The largest result, 765 x 256 / 3 = 65280, fits 16 bits.
    for (std::size_t k = 0; k < n; ++k)
        l[k] = static_cast<std::uint16_t>(((static_cast<int>((*red)[k]) + (*green)[k] + (*blue)[k]) * 256) / 3);
    platform::Bytes out(2 * n);
    std::memcpy(out.data(), l.data(), 2 * n);
    return makeSharedBytes(std::move(out));
}

} // namespace tonkara

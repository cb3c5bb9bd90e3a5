/*
 * Turns a few anchor points per reference curve into 257 knots and then into a full table, and
 * moves luminance levels by the distance to those tables. The first call of any function here
 * builds all four curves; later calls only read them, so the returned pointers stay valid until
 * the program exits. A level passes the dark, low, medium and high steps in turn, but each step's
 * distance is taken at the original level, not at the result of the step before.
 */
#include "app/classes/imaging/LightTones.h"

#include "app/classes/imaging/SaturatingCast.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace tonkara {

namespace {

// Fixed knots of the four curves; the knots between them follow a monotone cubic through these.
constexpr int kAnchorCount = 14;
constexpr int kAnchorKnots[kAnchorCount] = {0, 1, 2, 4, 8, 16, 32, 64, 128, 192, 224, 240, 255, 256};
// The row order must match LightToneCurve and the curve numbers used in applyLightTones.
constexpr int kAnchorValues[4][kAnchorCount] = {
    {0, 3916, 4136, 4626, 5574, 7504, 11382, 19118, 34590, 50064, 57800, 61668, 65296, 65296},  // dark
    {0, 1770, 3410, 6376, 10792, 16654, 22896, 28458, 38614, 50756, 57766, 61550, 65284, 65284}, // low
    {0, 390, 760, 1542, 3036, 6202, 12992, 23228, 41744, 59224, 64478, 64776, 65534, 65534},     // medium
    {0, 258, 514, 1028, 2052, 4108, 8256, 16630, 33750, 51392, 59734, 62898, 65510, 65510},      // high
};

struct Curves {
    std::array<std::array<std::uint16_t, 257>, 4> knots;
    std::array<std::vector<std::int32_t>, 4> tables;

    Curves() {
        for (int c = 0; c < 4; ++c) {
            buildKnots(kAnchorValues[c], knots[c]);
            auto& t = tables[c];
            t.resize(65536);
            // Linear between knots; knot 256 exists so that the last interval has a right end. In
            // the dark curve, level 128 lies halfway between 0 and 3916 and gives 1958.
            for (int k = 0; k < 256; ++k)
                for (int j = 0; j < 256; ++j)
                    t[256 * k + j] = (knots[c][k] * 256 + j * (knots[c][k + 1] - knots[c][k])) / 256;
        }
    }

    // Fritsch-Carlson monotone cubic through the anchors, rounded to even values (rounding keeps the
    // order, and every anchor is even, so the anchors come out exactly).
    static void buildKnots(const int* values, std::array<std::uint16_t, 257>& out) {
        double x[kAnchorCount], y[kAnchorCount], d[kAnchorCount - 1], m[kAnchorCount];
        for (int i = 0; i < kAnchorCount; ++i) x[i] = kAnchorKnots[i], y[i] = values[i];
        for (int i = 0; i + 1 < kAnchorCount; ++i) d[i] = (y[i + 1] - y[i]) / (x[i + 1] - x[i]);
        m[0] = d[0];
        m[kAnchorCount - 1] = d[kAnchorCount - 2];
        // An inner tangent is the mean of the neighbouring slopes, or 0 where they change sign or
        // one is flat, which prevents overshoot.
        for (int i = 1; i + 1 < kAnchorCount; ++i) m[i] = (d[i - 1] * d[i] <= 0) ? 0 : (d[i - 1] + d[i]) / 2;
        for (int i = 0; i + 1 < kAnchorCount; ++i) {
            if (d[i] == 0) {
                // A flat interval, such as the one from knot 255 to 256, stays flat only with zero
                // tangents at both ends.
                m[i] = m[i + 1] = 0;
                continue;
            }
            double a = m[i] / d[i], b = m[i + 1] / d[i], s = a * a + b * b;
            // Tangents too steep for the interval would break monotonicity, so the pair is scaled
            // back to radius 3: ratios 4 and 3 become 2.4 and 1.8.
            if (s > 9) {
                double t = 3 / std::sqrt(s);
                m[i] = t * a * d[i], m[i + 1] = t * b * d[i];
            }
        }
        // The segment advances only past its right anchor, so an anchor knot is evaluated at t = 1
        // and yields the anchor's value.
        int seg = 0;
        for (int k = 0; k <= 256; ++k) {
            while (seg + 2 < kAnchorCount && k > x[seg + 1]) ++seg;
            double h = x[seg + 1] - x[seg], t = (k - x[seg]) / h;
            double h00 = (1 + 2 * t) * (1 - t) * (1 - t), h10 = t * (1 - t) * (1 - t);
            double h01 = t * t * (3 - 2 * t), h11 = t * t * (t - 1);
            double v = h00 * y[seg] + h10 * h * m[seg] + h01 * y[seg + 1] + h11 * h * m[seg + 1];
            v = std::clamp(v, 0.0, 65534.0);
            out[k] = static_cast<std::uint16_t>(2 * std::lround(v / 2));
        }
    }
};

const Curves& curves() {
    static const Curves c;
    return c;
}

} // namespace

const std::uint16_t* lightToneKnots(LightToneCurve curve) { return curves().knots[static_cast<int>(curve)].data(); }

const std::int32_t* lightToneTable(LightToneCurve curve) { return curves().tables[static_cast<int>(curve)].data(); }

int applyLightTones(int L, int high, int medium, int low, int dark) {
    const auto& t = curves().tables;
    const int c = std::clamp(L, 0, 65535);
    // (E[c] - c) x setting is formed in integers (64-bit, so no setting overflows it).
    auto displacement = [&](int curve, int setting) {
        return static_cast<long long>(t[curve][c] - c) * setting;
    };
    // Each displacement is scaled by its own weight. Level 256 with dark 2 alone moves by (3916 -
    // 256) x 2 x 0.05 = 366, to 622.
    int r1 = truncToInt(L + static_cast<double>(displacement(0, dark)) * 0.05);
    int r2 = truncToInt(r1 + static_cast<double>(displacement(1, low)) * 0.05);
    int r3 = truncToInt(r2 + static_cast<double>(displacement(2, medium)) * 0.1);
    // High has the largest weight: at 2, with the other settings 0, a level within the table lands
    // exactly on the high curve.
    return truncToInt(r3 + static_cast<double>(displacement(3, high)) * 0.5);
}

} // namespace tonkara

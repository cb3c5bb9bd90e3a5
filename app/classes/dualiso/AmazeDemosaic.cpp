/*
 * Rebuilds full red, green and blue planes from a one-channel mosaic by direction-adaptive
 * interpolation. amazeDemosaic cuts the window into overlapping tiles and runs demosaicTile on
 * each with one shared set of work planes. In a tile, green minus red or blue is estimated
 * vertically and horizontally, mixed by local variance, refined in fine texture and along
 * diagonals, and then completed with the other colour difference. The order of steps matters,
 * since later ones read planes that earlier ones filled, and their margins all stay inside the
 * 16-pixel tile border that is not output.
 */
#include "app/classes/dualiso/AmazeDemosaic.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

namespace tonkara {

namespace {

constexpr int TS = 512;  // tile side in pixels
// In one row only every second pixel belongs to a given colour class, so half a row of slots is
// enough. Columns 4 and 5 of row 2 have indices 1028 and 1029 and share slot 514, so such a plane
// can hold one class per row but not both.
constexpr int TSH = 256; // half a tile row: planes that hold one colour class per row
constexpr int kBorder = 16;
// Each full tile outputs 512 - 2 x 16 = 480 rows and columns, and the next tile starts exactly
// that far on, so the outputs meet without a gap or an overlap.
constexpr int kStep = TS - 2 * kBorder;

// Neighbour offsets within a tile: vertical, north-east diagonal (p) and south-east diagonal (m).
constexpr int v1 = TS, v2 = 2 * TS, v3 = 3 * TS;
// A single diagonal step leads from a red site to a blue one and back, a double step to the same
// colour again. Negating an offset gives the opposite direction, so -p1 is down-left and -m1 is
// up-left.
constexpr int p1 = -TS + 1, p2 = -2 * TS + 2, p3 = -3 * TS + 3;
constexpr int m1 = TS + 1, m2 = 2 * TS + 2, m3 = 3 * TS + 3;

// eps keeps ratios and inverse weights finite where the samples are 0. epssq is its square and
// serves the squared quantities: two variances of zero then give an even weight of 0.5 instead of
// 0 / 0.
constexpr float eps = 1e-5f, epssq = 1e-10f;
constexpr float arthresh = 0.75f; // adaptive ratios are used while |1 - ratio| stays below this
constexpr float nyqthresh = 0.5f;
constexpr float clip_pt = 1.0f;   // the white point after scaling to 0..1
// From here on, still below white, the ratio estimates give way to the difference-based ones.
constexpr float clip_pt8 = 0.8f * clip_pt;

// Gaussian weights: on the 5 x 5 quincunx (sigma 1.2), on 5 x 5 (sigma 1.2), on the alternate
// quincunx (sigma 1.5) and on the quincunx grid.
constexpr float gaussodd[4] = {0.14659727707323927f, 0.103592713382435f, 0.0732036125103057f,
                               0.0365543548389495f};
// Each of these weight sets adds up to about 1 over the sites it is applied to, for example
// gaussodd with 0.1466 + 4 x (0.1036 + 0.0732 + 0.0366). The sums are therefore weighted averages
// and can be compared with one another.
constexpr float gaussgrad[6] = {0.07384411893421103f, 0.06207511968171489f, 0.0521818194747806f,
                                0.03687419286733595f, 0.03099732204057846f, 0.018413194161458882f};
constexpr float gausseven[2] = {0.13719494435797422f, 0.05640252782101291f};
constexpr float gquinc[4] = {0.169917f, 0.108947f, 0.069855f, 0.0287182f};

inline float SQR(float x) { return x * x; }
inline float LIM(float x, float lo, float hi) { return std::max(lo, std::min(x, hi)); }
// Clamps x between y and z whichever of them is larger: ULIM(0.9, 0.6, 0.4) gives 0.6.
inline float ULIM(float x, float y, float z) { return y < z ? LIM(x, y, z) : LIM(x, z, y); }

// Powers of two by the exponent field: one step of 2^23 in the bit pattern per factor 2; a zero of
// either sign stays as it is.
inline float exponentShift(float f, int steps) {
    std::uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    // A negative step wraps in unsigned arithmetic, so the addition subtracts: 1.0 is 0x3f800000,
    // and one step down gives 0x3f000000, which is 0.5. Zero has to be left out because its
    // exponent field is already empty. The result is exact while both the input and the result are
    // normal numbers.
    if (u & 0x7fffffffu) u += static_cast<std::uint32_t>(steps) << 23;
    std::memcpy(&f, &u, sizeof f);
    return f;
}
inline float xmul2f(float f) { return exponentShift(f, 1); }
inline float xdiv2f(float f) { return exponentShift(f, -1); }
// The second argument is the exponent, not the divisor: xdivf(f, 2) divides by 4 and is used to
// average four values.
inline float xdivf(float f, int powerOfTwo) { return exponentShift(f, -powerOfTwo); }

// Index inside the window [lo, lo + n) of coordinate i, mirrored about the first and the last
// pixel (the edge pixel itself is not repeated), which keeps the colour-filter parity.
inline int reflect(int i, int lo, int n) {
    // Needs n of at least 2, since n = 1 would make the period 0; amazeDemosaic turns smaller
    // windows away. The period is even, so the parity of the coordinate survives however often it
    // is mirrored.
    const int period = 2 * (n - 1);
    int r = (i - lo) % period;
    if (r < 0) r += period;
    // With n = 10 the period is 18: one pixel before the window, -1 becomes 17 and then 1, and one
    // pixel after it, 10 becomes 8.
    if (r >= n) r = period - r;
    return lo + r;
}

// The working block, carved into planes. Planes of size TS * TSH hold values of one colour class
// per row (green sites or red/blue sites), indexed by tile index >> 1.
struct Planes {
    // Loading fills just the measured channel, and green at red and blue sites is added later. Red
    // and blue of the output come from Dgrb, not from here.
    float (*rgb)[3];
    float *cfa, *delh, *delv, *delhsq, *delvsq;
    // Sums of gradients around the site, vertical in [0] and horizontal in [1]. A large value
    // means a rough neighbourhood, so the steps below cross them: one side's estimate is
    // multiplied by the other side's value.
    float (*dirwts)[2];
    // vcd and hcd hold green minus the other colour, estimated vertically and horizontally. The
    // alt planes hold the same from plain differences, as a fallback for the ratio-based
    // estimates.
    float *vcd, *hcd, *vcdalt, *hcdalt, *vcdsq, *hcdsq, *cddiffsq, *dgintv, *dginth;
    // Green minus red in [0] and green minus blue in [1] once a tile is finished. Until the
    // differences are sorted by colour, [0] holds the one that belongs to the site's own colour.
    float (*Dgrb)[2];
    float *Dgrbh2, *Dgrbv2;
    // hvwt is the share of the vertical estimate, 1 meaning vertical only, and pmwt is the share
    // of the p diagonal against the m diagonal.
    float *delp, *delm, *hvwt, *Dgrbpsq1, *Dgrbmsq1, *rbm, *rbp, *pmwt, *rbint;
    unsigned char* nyquist;
};

constexpr std::size_t kPlane = sizeof(float) * TS * TS;
constexpr std::size_t kHalfPlane = sizeof(float) * TS * TSH;
// 23 full planes, 9 half planes and one byte plane, 29097984 bytes together. The factors must
// follow the take calls in carve, because the assertion below is the check that the block is large
// enough.
constexpr std::size_t kLayoutBytes = kPlane * (3 + 5 + 2 + 9 + 2 + 2) + kHalfPlane * 9 + TS * TS;
// The 63 bytes are the most that aligning the start of the block can cost.
static_assert(kLayoutBytes + 63 <= amazeWorkingBytes, "the planes must fit the working block");

// Hands out consecutive pieces of the block. Each piece is a multiple of 64 bytes long, so every
// plane keeps the alignment of the base. The planes do not own their memory and are valid as long
// as the block is.
Planes carve(unsigned char* base) {
    Planes p{};
    unsigned char* at = base;
    auto take = [&](std::size_t bytes) {
        unsigned char* here = at;
        at += bytes;
        return here;
    };
    p.rgb = reinterpret_cast<float(*)[3]>(take(3 * kPlane));
    for (float** f : {&p.cfa, &p.delh, &p.delv, &p.delhsq, &p.delvsq}) *f = reinterpret_cast<float*>(take(kPlane));
    p.dirwts = reinterpret_cast<float(*)[2]>(take(2 * kPlane));
    for (float** f : {&p.vcd, &p.hcd, &p.vcdalt, &p.hcdalt, &p.vcdsq, &p.hcdsq, &p.cddiffsq, &p.dgintv, &p.dginth})
        *f = reinterpret_cast<float*>(take(kPlane));
    p.Dgrb = reinterpret_cast<float(*)[2]>(take(2 * kPlane));
    for (float** f : {&p.Dgrbh2, &p.Dgrbv2}) *f = reinterpret_cast<float*>(take(kPlane));
    for (float** f : {&p.delp, &p.delm, &p.hvwt, &p.Dgrbpsq1, &p.Dgrbmsq1, &p.rbm, &p.rbp, &p.pmwt, &p.rbint})
        *f = reinterpret_cast<float*>(take(kHalfPlane));
    p.nyquist = take(TS * TS);
    return p;
}

struct Window {
    int x, y, width, height;
};

// top and left are the image coordinates of the tile's first pixel and may lie before the window.
// The outputs are indexed in image coordinates too, like raw, and just the part of the tile inside
// its border is written.
void demosaicTile(Planes& P, const float* const* raw, float* const* red, float* const* green, float* const* blue,
                  const Window& w, int top, int left) {
    // The names bind by position, so they must stay in the member order of Planes; swapping two
    // planes of the same type would still compile.
    auto& [rgb, cfa, delh, delv, delhsq, delvsq, dirwts, vcd, hcd, vcdalt, hcdalt, vcdsq, hcdsq, cddiffsq, dgintv,
           dginth, Dgrb, Dgrbh2, Dgrbv2, delp, delm, hvwt, Dgrbpsq1, Dgrbmsq1, rbm, rbp, pmwt, rbint, nyquist] = P;

    // Colour at tile position (rr, cc): 0 red, 1 green, 2 blue; the pattern is fixed in image
    // coordinates, so an odd window origin is handled too.
    auto FC = [&](int rr, int cc) { return ((top + rr) & 1) + ((left + cc) & 1); };
    // First red/blue (non-green) and first green column at or after `cc` in tile row `rr`.
    auto firstRB = [&](int rr, int cc) { return cc + (FC(rr, cc) & 1); };
    // The colour number is odd at green sites only, so its low bit is enough to step onto the
    // wanted class. The classes alternate along a row, so the loops then go on in steps of 2.
    auto firstG = [&](int rr, int cc) { return cc + 1 - (FC(rr, cc) & 1); };

    // The last tile stops 16 pixels past the window. For a window from 0 to 1000 the third tile
    // starts at 944 and ends at 1016, so it has 72 rows, of which 16 to 55 are output as image
    // rows 960 to 999.
    const int bottom = std::min(top + TS, w.y + w.height + kBorder);
    const int right = std::min(left + TS, w.x + w.width + kBorder);
    const int rr1 = bottom - top;
    const int cc1 = right - left;

    // Planes read a little outside the rows and columns a step writes start clean in every tile.
    std::memset(nyquist, 0, TS * TS);
    // The colour-difference steps start at row 8 but read up to three rows and columns further
    // out, where nothing has been written in this tile. Without clearing, values of the previous
    // tile would enter there.
    std::memset(Dgrb, 0, 2 * kPlane);
    std::memset(Dgrbh2, 0, kPlane);
    std::memset(Dgrbv2, 0, kPlane);
    std::memset(vcd, 0, kPlane);
    std::memset(hcd, 0, kPlane);
    std::memset(vcdsq, 0, kPlane);
    std::memset(hcdsq, 0, kPlane);

    // Load the tile scaled to 0..1, the border mirrored about the window's edges.
    constexpr float scale = 1.0f / 65535.0f;
    for (int rr = 0; rr < rr1; ++rr) {
        const float* src = raw[reflect(top + rr, w.y, w.height)];
        for (int cc = 0; cc < cc1; ++cc) {
            const int indx = rr * TS + cc;
            const float v = src[reflect(left + cc, w.x, w.width)] * scale;
            // At green sites this already sets the final green value, since no later step writes
            // channel 1 there.
            rgb[indx][FC(rr, cc)] = v;
            cfa[indx] = v;
        }
    }

    // Gradients.
    for (int rr = 1; rr < rr1 - 1; ++rr)
        for (int cc = 1, indx = rr * TS + cc; cc < cc1 - 1; ++cc, ++indx) {
            // The two neighbours on either side of a site have the same colour, so the difference
            // measures the picture and not the filter pattern.
            delh[indx] = std::fabs(cfa[indx + 1] - cfa[indx - 1]);
            delv[indx] = std::fabs(cfa[indx + v1] - cfa[indx - v1]);
            delhsq[indx] = SQR(delh[indx]);
            delvsq[indx] = SQR(delv[indx]);
        }
    // Diagonal gradients are wanted at red and blue sites only (one slot per site).
    for (int rr = 1; rr < rr1 - 1; ++rr)
        for (int cc = firstRB(rr, 1), indx = rr * TS + cc; cc < cc1 - 1; cc += 2, indx += 2) {
            // Along a diagonal the neighbours of a red site are both blue and those of a blue site
            // both red, so this too compares equal colours.
            delp[indx >> 1] = std::fabs(cfa[indx + p1] - cfa[indx - p1]);
            delm[indx >> 1] = std::fabs(cfa[indx + m1] - cfa[indx - m1]);
        }

    // Directional weights; diagonal variations at green sites for the diagonal step.
    for (int rr = 2; rr < rr1 - 2; ++rr)
        for (int cc = 2, indx = rr * TS + cc; cc < cc1 - 2; ++cc, ++indx) {
            // Adding eps keeps the value above 0 in flat areas, where it is used in divisors.
            dirwts[indx][0] = eps + delv[indx + v1] + delv[indx - v1] + delv[indx];
            dirwts[indx][1] = eps + delh[indx + 1] + delh[indx - 1] + delh[indx];
            if (FC(rr, cc) & 1) {
                // Green has green neighbours on its diagonals, so these variations come from
                // measured samples alone. They sit in the green slots of the half planes, and the
                // diagonal weight reads them from the red and blue sites between.
                Dgrbpsq1[indx >> 1] = SQR(cfa[indx] - cfa[indx - p1]) + SQR(cfa[indx] - cfa[indx + p1]);
                Dgrbmsq1[indx >> 1] = SQR(cfa[indx] - cfa[indx - m1]) + SQR(cfa[indx] - cfa[indx + m1]);
            }
        }

    // Vertical and horizontal colour differences (G minus R or B) by adaptive ratios and
    // Hamilton-Adams.
    for (int rr = 4; rr < rr1 - 4; ++rr)
        for (int cc = 4, indx = rr * TS + cc; cc < cc1 - 4; ++cc, ++indx) {
            // At red and blue sites the interpolated value is green, at green sites it is the
            // other colour. Turning the sign makes both come out as green minus the other colour,
            // so neighbouring sites can be compared and averaged.
            const float sgn = (FC(rr, cc) & 1) ? -1.0f : 1.0f;
            nyquist[indx] = 0;
            rbint[indx >> 1] = 0;

            // The neighbour above divided by a weighted mean of the samples here and two rows up,
            // which share a colour. With 0.6 above and 0.4 at both others the ratio is 1.5
            // whatever the weights are.
            const float cru = cfa[indx - v1] * (dirwts[indx - v2][0] + dirwts[indx][0]) /
                              (dirwts[indx - v2][0] * (eps + cfa[indx]) + dirwts[indx][0] * (eps + cfa[indx - v2]));
            const float crd = cfa[indx + v1] * (dirwts[indx + v2][0] + dirwts[indx][0]) /
                              (dirwts[indx + v2][0] * (eps + cfa[indx]) + dirwts[indx][0] * (eps + cfa[indx + v2]));
            const float crl = cfa[indx - 1] * (dirwts[indx - 2][1] + dirwts[indx][1]) /
                              (dirwts[indx - 2][1] * (eps + cfa[indx]) + dirwts[indx][1] * (eps + cfa[indx - 2]));
            const float crr = cfa[indx + 1] * (dirwts[indx + 2][1] + dirwts[indx][1]) /
                              (dirwts[indx + 2][1] * (eps + cfa[indx]) + dirwts[indx][1] * (eps + cfa[indx + 2]));

            // The neighbour corrected by half the change of the site's own colour: 0.6 above, 0.4
            // here and 0.3 two rows up give 0.6 + 0.05 = 0.65.
            const float guha = cfa[indx - v1] + xdiv2f(cfa[indx] - cfa[indx - v2]);
            const float gdha = cfa[indx + v1] + xdiv2f(cfa[indx] - cfa[indx + v2]);
            const float glha = cfa[indx - 1] + xdiv2f(cfa[indx] - cfa[indx - 2]);
            const float grha = cfa[indx + 1] + xdiv2f(cfa[indx] - cfa[indx + 2]);

            // A ratio is accepted between 0.25 and 1.75. With 1.5 and a sample of 0.4 the estimate
            // is 0.6; outside the range the difference-based value stands in.
            float guar = std::fabs(1.0f - cru) < arthresh ? cfa[indx] * cru : guha;
            float gdar = std::fabs(1.0f - crd) < arthresh ? cfa[indx] * crd : gdha;
            float glar = std::fabs(1.0f - crl) < arthresh ? cfa[indx] * crl : glha;
            float grar = std::fabs(1.0f - crr) < arthresh ? cfa[indx] * crr : grha;

            // This is the weight of the right-hand estimate, built from the roughness on the left:
            // 0.3 on the left and 0.1 on the right give 0.75, so the smoother side counts more.
            const float hwt = dirwts[indx - 1][1] / (dirwts[indx - 1][1] + dirwts[indx + 1][1]);
            const float vwt = dirwts[indx - v1][0] / (dirwts[indx + v1][0] + dirwts[indx - v1][0]);

            const float Gintvar = vwt * gdar + (1.0f - vwt) * guar;
            const float Ginthar = hwt * grar + (1.0f - hwt) * glar;
            const float Gintvha = vwt * gdha + (1.0f - vwt) * guha;
            const float Ginthha = hwt * grha + (1.0f - hwt) * glha;

            vcd[indx] = sgn * (Gintvar - cfa[indx]);
            hcd[indx] = sgn * (Ginthar - cfa[indx]);
            vcdalt[indx] = sgn * (Gintvha - cfa[indx]);
            hcdalt[indx] = sgn * (Ginthha - cfa[indx]);

            if (cfa[indx] > clip_pt8 || Gintvha > clip_pt8 || Ginthha > clip_pt8) {
                // Near clipped highlights the ratios are unreliable: Hamilton-Adams only.
                guar = guha;
                gdar = gdha;
                glar = glha;
                grar = grha;
                // The directional values were replaced along with the differences, so the
                // fluctuations computed next describe the estimates that are really used.
                vcd[indx] = vcdalt[indx];
                hcd[indx] = hcdalt[indx];
            }

            // The squared disagreement between the estimates from the two opposite sides, taken
            // from whichever method agrees better. It is small where the picture runs smoothly
            // through the site in that direction.
            dgintv[indx] = std::min(SQR(guha - gdha), SQR(guar - gdar));
            dginth[indx] = std::min(SQR(glha - grha), SQR(glar - grar));
        }

    // Keep the smoother of the two estimates and bound them where the picture is saturated.
    for (int rr = 4; rr < rr1 - 4; ++rr)
        for (int cc = 4, indx = rr * TS + cc; cc < cc1 - 4; ++cc, ++indx) {
            // Three times the sum of squares minus the square of the sum is nine times the
            // variance: 1, 1, 1 gives 0 and 0, 1, 2 gives 15 - 9 = 6. The step of 2 compares sites
            // of the same colour class.
            const float hcdvar = 3.0f * (SQR(hcd[indx - 2]) + SQR(hcd[indx]) + SQR(hcd[indx + 2])) -
                                 SQR(hcd[indx - 2] + hcd[indx] + hcd[indx + 2]);
            const float hcdaltvar = 3.0f * (SQR(hcdalt[indx - 2]) + SQR(hcdalt[indx]) + SQR(hcdalt[indx + 2])) -
                                    SQR(hcdalt[indx - 2] + hcdalt[indx] + hcdalt[indx + 2]);
            const float vcdvar = 3.0f * (SQR(vcd[indx - v2]) + SQR(vcd[indx]) + SQR(vcd[indx + v2])) -
                                 SQR(vcd[indx - v2] + vcd[indx] + vcd[indx + v2]);
            const float vcdaltvar = 3.0f * (SQR(vcdalt[indx - v2]) + SQR(vcdalt[indx]) + SQR(vcdalt[indx + v2])) -
                                    SQR(vcdalt[indx - v2] + vcdalt[indx] + vcdalt[indx + v2]);
            // hcd and vcd are changed in place, so the values to the left and above have already
            // been chosen and bounded when a site reads them, while those to the right and below
            // have not. The result depends on this scan order.
            if (hcdaltvar < hcdvar) hcd[indx] = hcdalt[indx];
            if (vcdaltvar < vcdvar) vcd[indx] = vcdalt[indx];

            if (FC(rr, cc) & 1) { // green site: the estimates are of R or B
                const float Ginth = -hcd[indx] + cfa[indx];
                const float Gintv = -vcd[indx] + cfa[indx];
                if (hcd[indx] > 0) {
                    // The condition holds when the interpolated colour is less than half of the
                    // green sample. Such a strong saturation is not believed, and the value is
                    // limited to the two measured neighbours.
                    if (3.0f * hcd[indx] > (Ginth + cfa[indx])) {
                        hcd[indx] = -ULIM(Ginth, cfa[indx - 1], cfa[indx + 1]) + cfa[indx];
                    } else {
                        // Fades between the free and the limited estimate. For green 0.6 and an
                        // estimate of 0.4 the weight is 1 - 0.6 / 1.0 = 0.4; it reaches 0 at half
                        // of green, where the branch above takes over, so there is no jump.
                        const float hwt = 1.0f - 3.0f * hcd[indx] / (eps + Ginth + cfa[indx]);
                        hcd[indx] = hwt * hcd[indx] + (1.0f - hwt) * (-ULIM(Ginth, cfa[indx - 1], cfa[indx + 1]) + cfa[indx]);
                    }
                }
                if (vcd[indx] > 0) {
                    if (3.0f * vcd[indx] > (Gintv + cfa[indx])) {
                        vcd[indx] = -ULIM(Gintv, cfa[indx - v1], cfa[indx + v1]) + cfa[indx];
                    } else {
                        const float vwt = 1.0f - 3.0f * vcd[indx] / (eps + Gintv + cfa[indx]);
                        vcd[indx] = vwt * vcd[indx] + (1.0f - vwt) * (-ULIM(Gintv, cfa[indx - v1], cfa[indx + v1]) + cfa[indx]);
                    }
                }
                // An estimate above white is limited whatever the saturation, using the value from
                // before the bounding above.
                if (Ginth > clip_pt) hcd[indx] = -ULIM(Ginth, cfa[indx - 1], cfa[indx + 1]) + cfa[indx];
                if (Gintv > clip_pt) vcd[indx] = -ULIM(Gintv, cfa[indx - v1], cfa[indx + v1]) + cfa[indx];
            } else { // red or blue site: the estimates are of G
                const float Ginth = hcd[indx] + cfa[indx];
                const float Gintv = vcd[indx] + cfa[indx];
                if (hcd[indx] < 0) {
                    // The mirror image of the green case: this holds when the interpolated green
                    // is less than half of the red or blue sample. The signs are turned because
                    // the stored difference is negative here.
                    if (3.0f * hcd[indx] < -(Ginth + cfa[indx])) {
                        hcd[indx] = ULIM(Ginth, cfa[indx - 1], cfa[indx + 1]) - cfa[indx];
                    } else {
                        const float hwt = 1.0f + 3.0f * hcd[indx] / (eps + Ginth + cfa[indx]);
                        hcd[indx] = hwt * hcd[indx] + (1.0f - hwt) * (ULIM(Ginth, cfa[indx - 1], cfa[indx + 1]) - cfa[indx]);
                    }
                }
                if (vcd[indx] < 0) {
                    if (3.0f * vcd[indx] < -(Gintv + cfa[indx])) {
                        vcd[indx] = ULIM(Gintv, cfa[indx - v1], cfa[indx + v1]) - cfa[indx];
                    } else {
                        const float vwt = 1.0f + 3.0f * vcd[indx] / (eps + Gintv + cfa[indx]);
                        vcd[indx] = vwt * vcd[indx] + (1.0f - vwt) * (ULIM(Gintv, cfa[indx - v1], cfa[indx + v1]) - cfa[indx]);
                    }
                }
                if (Ginth > clip_pt) hcd[indx] = ULIM(Ginth, cfa[indx - 1], cfa[indx + 1]) - cfa[indx];
                if (Gintv > clip_pt) vcd[indx] = ULIM(Gintv, cfa[indx - v1], cfa[indx + v1]) - cfa[indx];
            }
            // Squared only now, after choosing and bounding, because the variances of the next
            // step need squares that match the final differences.
            vcdsq[indx] = SQR(vcd[indx]);
            hcdsq[indx] = SQR(hcd[indx]);
            cddiffsq[indx] = SQR(vcd[indx] - hcd[indx]);
        }

    // Horizontal/vertical weight at red and blue sites from colour-difference variances and from the
    // fluctuations of the directional interpolations.
    for (int rr = 6; rr < rr1 - 6; ++rr)
        for (int cc = firstRB(rr, 6), indx = rr * TS + cc; cc < cc1 - 6; cc += 2, indx += 2) {
            // These are sums of four values, not averages, and each includes the site itself.
            const float uave = vcd[indx] + vcd[indx - v1] + vcd[indx - v2] + vcd[indx - v3];
            const float dave = vcd[indx] + vcd[indx + v1] + vcd[indx + v2] + vcd[indx + v3];
            const float lave = hcd[indx] + hcd[indx - 1] + hcd[indx - 2] + hcd[indx - 3];
            const float rave = hcd[indx] + hcd[indx + 1] + hcd[indx + 2] + hcd[indx + 3];

            // Four times the sum of squares minus the squared sum is 16 times the variance of the
            // four values, so no division is needed.
            float Dgrbvvaru = 4.0f * (vcdsq[indx] + vcdsq[indx - v1] + vcdsq[indx - v2] + vcdsq[indx - v3]) - SQR(uave);
            float Dgrbvvard = 4.0f * (vcdsq[indx] + vcdsq[indx + v1] + vcdsq[indx + v2] + vcdsq[indx + v3]) - SQR(dave);
            float Dgrbhvarl = 4.0f * (hcdsq[indx] + hcdsq[indx - 1] + hcdsq[indx - 2] + hcdsq[indx - 3]) - SQR(lave);
            float Dgrbhvarr = 4.0f * (hcdsq[indx] + hcdsq[indx + 1] + hcdsq[indx + 2] + hcdsq[indx + 3]) - SQR(rave);

            const float hwt = dirwts[indx - 1][1] / (dirwts[indx - 1][1] + dirwts[indx + 1][1]);
            const float vwt = dirwts[indx - v1][0] / (dirwts[indx + v1][0] + dirwts[indx - v1][0]);

            // Combines the two sides with the same crossed weights as the interpolation, so the
            // smoother side also dominates the variance.
            const float vcdvar = epssq + vwt * Dgrbvvard + (1.0f - vwt) * Dgrbvvaru;
            const float hcdvar = epssq + hwt * Dgrbhvarr + (1.0f - hwt) * Dgrbhvarl;

            // The four variables are used again for a second measure, the fluctuation of the
            // directional estimates over three sites on each side.
            Dgrbvvaru = dgintv[indx] + dgintv[indx - v1] + dgintv[indx - v2];
            Dgrbvvard = dgintv[indx] + dgintv[indx + v1] + dgintv[indx + v2];
            Dgrbhvarl = dginth[indx] + dginth[indx - 1] + dginth[indx - 2];
            Dgrbhvarr = dginth[indx] + dginth[indx + 1] + dginth[indx + 2];

            const float vcdvar1 = epssq + vwt * Dgrbvvard + (1.0f - vwt) * Dgrbvvaru;
            const float hcdvar1 = epssq + hwt * Dgrbhvarr + (1.0f - hwt) * Dgrbhvarl;

            // A large horizontal variance moves the weight towards the vertical estimate: 0.3
            // horizontal against 0.1 vertical gives 0.75.
            const float varwt = hcdvar / (vcdvar + hcdvar);
            const float diffwt = hcdvar1 / (vcdvar1 + hcdvar1);

            // When both agree on the direction, take the stronger discrimination; otherwise the
            // fluctuation weight.
            if ((0.5f - varwt) * (0.5f - diffwt) > 0 && std::fabs(0.5f - diffwt) < std::fabs(0.5f - varwt))
                hvwt[indx >> 1] = varwt;
            else
                hvwt[indx >> 1] = diffwt;
        }

    // Nyquist texture test: is the difference of the two colour-difference estimates larger than
    // the local gradients?
    for (int rr = 6; rr < rr1 - 6; ++rr)
        for (int cc = firstRB(rr, 6), indx = rr * TS + cc; cc < cc1 - 6; cc += 2, indx += 2) {
            // The test value is the averaged squared disagreement between the vertical and the
            // horizontal difference.
            float nyqtest = gaussodd[0] * cddiffsq[indx] +
                            gaussodd[1] * (cddiffsq[indx - m1] + cddiffsq[indx + p1] + cddiffsq[indx - p1] + cddiffsq[indx + m1]) +
                            gaussodd[2] * (cddiffsq[indx - v2] + cddiffsq[indx - 2] + cddiffsq[indx + 2] + cddiffsq[indx + v2]) +
                            gaussodd[3] * (cddiffsq[indx - m2] + cddiffsq[indx + p2] + cddiffsq[indx - p2] + cddiffsq[indx + m2]);
            auto g = [&](int o) { return delhsq[indx + o] + delvsq[indx + o]; };
            nyqtest -= nyqthresh *
                       (gaussgrad[0] * g(0) + gaussgrad[1] * (g(-v1) + g(1) + g(-1) + g(v1)) +
                        gaussgrad[2] * (g(-m1) + g(p1) + g(-p1) + g(m1)) + gaussgrad[3] * (g(-v2) + g(-2) + g(2) + g(v2)) +
                        gaussgrad[4] * (g(-v2 - 1) + g(-v2 + 1) + g(-v1 - 2) + g(-v1 + 2) + g(v1 - 2) + g(v1 + 2) +
                                        g(v2 - 1) + g(v2 + 1)) +
                        gaussgrad[5] * (g(-m2) + g(p2) + g(-p2) + g(m2)));
            // With an average disagreement of 0.03 and an average squared gradient of 0.04 the
            // test is 0.03 - 0.5 x 0.04 = 0.01, and the site is marked.
            if (nyqtest > 0) nyquist[indx] = 1;
        }

    // Clean up the Nyquist map: a site mostly surrounded by Nyquist sites is one, and the reverse.
    for (int rr = 8; rr < rr1 - 8; ++rr)
        for (int cc = firstRB(rr, 8), indx = rr * TS + cc; cc < cc1 - 8; cc += 2, indx += 2) {
            // Counts the marks on the site and the eight nearest sites of its quincunx grid, 0 to
            // 9. The map is edited in place, so the rows above are already cleaned when they are
            // counted.
            const int areawt = nyquist[indx - v2] + nyquist[indx - m1] + nyquist[indx + p1] + nyquist[indx - 2] +
                               nyquist[indx] + nyquist[indx + 2] + nyquist[indx - p1] + nyquist[indx + m1] +
                               nyquist[indx + v2];
            // Five or more marks set the site, three or fewer clear it, and exactly four leave it
            // as it was.
            if (areawt > 4) nyquist[indx] = 1;
            if (areawt < 4) nyquist[indx] = 0;
        }

    // Area interpolation of the weight in Nyquist texture.
    for (int rr = 8; rr < rr1 - 8; ++rr)
        for (int cc = firstRB(rr, 8), indx = rr * TS + cc; cc < cc1 - 8; cc += 2, indx += 2) {
            if (!nyquist[indx]) continue;
            // The sums run over the marked sites of the same colour within 6 pixels, at most 49.
            // The site itself is marked, so areawt is at least 1.
            float sumh = 0, sumv = 0, sumsqh = 0, sumsqv = 0, areawt = 0;
            for (int i = -6; i < 7; i += 2)
                for (int j = -6; j < 7; j += 2) {
                    const int indx1 = (rr + i) * TS + cc + j;
                    if (!nyquist[indx1]) continue;
                    // The sample minus the mean of its two neighbours stands in for the colour
                    // difference, so this estimate rests on measured samples and not on the
                    // interpolations that are in doubt in such texture.
                    sumh += cfa[indx1] - xdiv2f(cfa[indx1 - 1] + cfa[indx1 + 1]);
                    sumv += cfa[indx1] - xdiv2f(cfa[indx1 - v1] + cfa[indx1 + v1]);
                    sumsqh += xdiv2f(SQR(cfa[indx1] - cfa[indx1 - 1]) + SQR(cfa[indx1] - cfa[indx1 + 1]));
                    sumsqv += xdiv2f(SQR(cfa[indx1] - cfa[indx1 - v1]) + SQR(cfa[indx1] - cfa[indx1 + v1]));
                    areawt += 1;
                }
            // The expression cannot be negative except through rounding, which fabs absorbs; the
            // weight below therefore stays between 0 and 1.
            const float hcdvar = epssq + std::fabs(areawt * sumsqh - sumh * sumh);
            const float vcdvar = epssq + std::fabs(areawt * sumsqv - sumv * sumv);
            hvwt[indx >> 1] = hcdvar / (vcdvar + hcdvar);
        }

    // Green at red and blue sites.
    for (int rr = 8; rr < rr1 - 8; ++rr)
        for (int cc = firstRB(rr, 8), indx = rr * TS + cc; cc < cc1 - 8; cc += 2, indx += 2) {
            // Nearby sites may discriminate the direction better.
            const float hvwtalt =
                xdivf(hvwt[(indx - m1) >> 1] + hvwt[(indx + p1) >> 1] + hvwt[(indx - p1) >> 1] + hvwt[(indx + m1) >> 1], 2);
            // The weight further from 0.5 wins: 0.55 here and 0.8 on average around gives 0.8. The
            // plane is updated in place, so a clear direction can spread to the sites that follow.
            if (std::fabs(0.5f - hvwt[indx >> 1]) < std::fabs(0.5f - hvwtalt)) hvwt[indx >> 1] = hvwtalt;

            // The green sample is not known here, so the mixed difference is added to the site's
            // own sample to get it.
            Dgrb[indx][0] = hcd[indx] * (1.0f - hvwt[indx >> 1]) + vcd[indx] * hvwt[indx >> 1];
            rgb[indx][1] = cfa[indx] + Dgrb[indx][0];

            // Local curvature of green, for the Nyquist refinement.
            if (nyquist[indx]) {
                // The horizontal neighbours are green sites and already hold measured values, so
                // the curvature can be taken while this loop is still running.
                Dgrbh2[indx] = SQR(rgb[indx][1] - xdiv2f(rgb[indx - 1][1] + rgb[indx + 1][1]));
                Dgrbv2[indx] = SQR(rgb[indx][1] - xdiv2f(rgb[indx - v1][1] + rgb[indx + v1][1]));
            } else {
                Dgrbh2[indx] = Dgrbv2[indx] = 0;
            }
        }

    // Refine Nyquist areas with the green curvatures.
    for (int rr = 8; rr < rr1 - 8; ++rr)
        for (int cc = firstRB(rr, 8), indx = rr * TS + cc; cc < cc1 - 8; cc += 2, indx += 2) {
            if (!nyquist[indx]) continue;
            // Reads curvatures ahead of the current site as well as behind it, which is why this
            // is a pass of its own after the one that fills them.
            auto quinc = [&](const float* d) {
                return epssq + (gquinc[0] * d[indx] + gquinc[1] * (d[indx - m1] + d[indx + p1] + d[indx - p1] + d[indx + m1]) +
                                gquinc[2] * (d[indx - v2] + d[indx - 2] + d[indx + 2] + d[indx + v2]) +
                                gquinc[3] * (d[indx - m2] + d[indx + p2] + d[indx - p2] + d[indx + m2]));
            };
            const float gvarh = quinc(Dgrbh2);
            const float gvarv = quinc(Dgrbv2);
            // The curvatures are crossed: a strong vertical one favours the horizontal difference.
            // epssq keeps the divisor above 0 when both vanish, and the result is then the plain
            // mean.
            Dgrb[indx][0] = (hcd[indx] * gvarv + vcd[indx] * gvarh) / (gvarv + gvarh);
            rgb[indx][1] = cfa[indx] + Dgrb[indx][0];
        }

    // Diagonal interpolation correction: blue at red sites and red at blue sites along both
    // diagonals, weighted by the diagonal variations around.
    for (int rr = 8; rr < rr1 - 8; ++rr)
        for (int cc = firstRB(rr, 8), indx = rr * TS + cc; cc < cc1 - 8; cc += 2, indx += 2) {
            // At a red site this is twice the blue sample over the sum of the two red ones beside
            // it on the diagonal. With 0.3 between two values of 0.2 it is 0.6 / 0.4 = 1.5, and
            // the estimate becomes 0.2 x 1.5 = 0.3.
            const float crse = xmul2f(cfa[indx + m1]) / (eps + cfa[indx] + cfa[indx + m2]);
            const float crnw = xmul2f(cfa[indx - m1]) / (eps + cfa[indx] + cfa[indx - m2]);
            const float crne = xmul2f(cfa[indx + p1]) / (eps + cfa[indx] + cfa[indx + p2]);
            const float crsw = xmul2f(cfa[indx - p1]) / (eps + cfa[indx] + cfa[indx - p2]);

            const float rbse = std::fabs(1.0f - crse) < arthresh ? cfa[indx] * crse
                                                                 : cfa[indx + m1] + xdiv2f(cfa[indx] - cfa[indx + m2]);
            const float rbnw = std::fabs(1.0f - crnw) < arthresh ? cfa[indx] * crnw
                                                                 : cfa[indx - m1] + xdiv2f(cfa[indx] - cfa[indx - m2]);
            const float rbne = std::fabs(1.0f - crne) < arthresh ? cfa[indx] * crne
                                                                 : cfa[indx + p1] + xdiv2f(cfa[indx] - cfa[indx + p2]);
            const float rbsw = std::fabs(1.0f - crsw) < arthresh ? cfa[indx] * crsw
                                                                 : cfa[indx - p1] + xdiv2f(cfa[indx] - cfa[indx - p2]);

            // Gradients along the diagonal on each side, again large where it is rough. At a red
            // or blue site the offsets lead to red and blue sites, so the half-plane slots hold
            // the right class.
            const float wtse = eps + delm[indx >> 1] + delm[(indx + m1) >> 1] + delm[(indx + m2) >> 1];
            const float wtnw = eps + delm[indx >> 1] + delm[(indx - m1) >> 1] + delm[(indx - m2) >> 1];
            const float wtne = eps + delp[indx >> 1] + delp[(indx + p1) >> 1] + delp[(indx + p2) >> 1];
            const float wtsw = eps + delp[indx >> 1] + delp[(indx - p1) >> 1] + delp[(indx - p2) >> 1];

            // Crossed again: the roughness to the south-east multiplies the north-west estimate
            // and the reverse.
            rbm[indx >> 1] = (wtse * rbnw + wtnw * rbse) / (wtse + wtnw);
            rbp[indx >> 1] = (wtne * rbsw + wtsw * rbne) / (wtne + wtsw);

            // All the offsets lead from a red or blue site to green sites, the ones at which the
            // diagonal variations were stored.
            auto variation = [&](const float* d) {
                return epssq + (gausseven[0] * (d[(indx - v1) >> 1] + d[(indx - 1) >> 1] + d[(indx + 1) >> 1] + d[(indx + v1) >> 1]) +
                                gausseven[1] * (d[(indx - v2 - 1) >> 1] + d[(indx - v2 + 1) >> 1] + d[(indx - 2 - v1) >> 1] +
                                                d[(indx + 2 - v1) >> 1] + d[(indx - 2 + v1) >> 1] + d[(indx + 2 + v1) >> 1] +
                                                d[(indx + v2 - 1) >> 1] + d[(indx + v2 + 1) >> 1]));
            };
            const float rbvarp = variation(Dgrbpsq1);
            const float rbvarm = variation(Dgrbmsq1);
            // Much variation along m moves the weight to the p diagonal, as hvwt does for
            // horizontal and vertical.
            pmwt[indx >> 1] = rbvarm / (rbvarp + rbvarm);

            // Bound the interpolation in regions of high saturation.
            auto bound = [&](float& rb, int d) {
                if (rb < cfa[indx]) {
                    if (xmul2f(rb) < cfa[indx]) {
                        rb = ULIM(rb, cfa[indx - d], cfa[indx + d]);
                    } else {
                        const float pwt = xmul2f(cfa[indx] - rb) / (eps + rb + cfa[indx]);
                        rb = pwt * rb + (1.0f - pwt) * ULIM(rb, cfa[indx - d], cfa[indx + d]);
                    }
                }
                if (rb > clip_pt8) rb = ULIM(rb, cfa[indx - d], cfa[indx + d]);
            };
            // Each estimate is limited by the two measured samples on its own diagonal, so the
            // offset has to match the plane.
            bound(rbp[indx >> 1], p1);
            bound(rbm[indx >> 1], m1);
        }

    // A separate pass, since the average below needs the weights of the row underneath. The margin
    // of 10 keeps its neighbours within the rows already filled.
    for (int rr = 10; rr < rr1 - 10; ++rr)
        for (int cc = firstRB(rr, 10), indx = rr * TS + cc; cc < cc1 - 10; cc += 2, indx += 2) {
            const float pmwtalt =
                xdivf(pmwt[(indx - m1) >> 1] + pmwt[(indx + p1) >> 1] + pmwt[(indx - p1) >> 1] + pmwt[(indx + m1) >> 1], 2);
            if (std::fabs(0.5f - pmwt[indx >> 1]) < std::fabs(0.5f - pmwtalt)) pmwt[indx >> 1] = pmwtalt;
            // (R + B) / 2 at the site.
            rbint[indx >> 1] =
                xdiv2f(cfa[indx] + rbm[indx >> 1] * (1.0f - pmwt[indx >> 1]) + rbp[indx >> 1] * pmwt[indx >> 1]);
        }

    // Where the diagonal discriminates better than horizontal/vertical, interpolate green again from
    // the R + B values.
    for (int rr = 12; rr < rr1 - 12; ++rr)
        for (int cc = firstRB(rr, 12), indx = rr * TS + cc; cc < cc1 - 12; cc += 2, indx += 2) {
            // The site keeps its green value when the diagonal weight is closer to 0.5 than the
            // horizontal/vertical one.
            if (std::fabs(0.5f - pmwt[indx >> 1]) < std::fabs(0.5f - hvwt[indx >> 1])) continue;
            const float rb = rbint[indx >> 1];
            // The same ratio scheme as before, with the mean of red and blue in place of the
            // single colour: green 0.5 between two means of 0.4 gives 1.25, and 0.4 x 1.25 = 0.5.
            // The margin of 12 makes the means two rows away available.
            const float cru = xmul2f(cfa[indx - v1]) / (eps + rb + rbint[(indx - v2) >> 1]);
            const float crd = xmul2f(cfa[indx + v1]) / (eps + rb + rbint[(indx + v2) >> 1]);
            const float crl = xmul2f(cfa[indx - 1]) / (eps + rb + rbint[(indx - 2) >> 1]);
            const float crr = xmul2f(cfa[indx + 1]) / (eps + rb + rbint[(indx + 2) >> 1]);

            const float gu = std::fabs(1.0f - cru) < arthresh ? rb * cru : cfa[indx - v1] + xdiv2f(rb - rbint[(indx - v2) >> 1]);
            const float gd = std::fabs(1.0f - crd) < arthresh ? rb * crd : cfa[indx + v1] + xdiv2f(rb - rbint[(indx + v2) >> 1]);
            const float gl = std::fabs(1.0f - crl) < arthresh ? rb * crl : cfa[indx - 1] + xdiv2f(rb - rbint[(indx - 2) >> 1]);
            const float gr = std::fabs(1.0f - crr) < arthresh ? rb * crr : cfa[indx + 1] + xdiv2f(rb - rbint[(indx + 2) >> 1]);

            // Crossed weights once more: the roughness above multiplies the estimate from below.
            float Gintv = (dirwts[indx - v1][0] * gd + dirwts[indx + v1][0] * gu) / (dirwts[indx + v1][0] + dirwts[indx - v1][0]);
            float Ginth = (dirwts[indx - 1][1] * gr + dirwts[indx + 1][1] * gl) / (dirwts[indx - 1][1] + dirwts[indx + 1][1]);

            auto bound = [&](float& g, int d) {
                if (g < rb) {
                    if (xmul2f(g) < rb) {
                        g = ULIM(g, cfa[indx - d], cfa[indx + d]);
                    } else {
                        const float wt = xmul2f(rb - g) / (eps + g + rb);
                        g = wt * g + (1.0f - wt) * ULIM(g, cfa[indx - d], cfa[indx + d]);
                    }
                }
                if (g > clip_pt) g = ULIM(g, cfa[indx - d], cfa[indx + d]);
            };
            bound(Gintv, v1);
            bound(Ginth, 1);

            // The diagonal information has gone into both estimates, but they are still mixed by
            // the horizontal/vertical weight.
            rgb[indx][1] = Ginth * (1.0f - hvwt[indx >> 1]) + Gintv * hvwt[indx >> 1];
            // Has to follow the new green, because the later steps and the output work from the
            // difference and would otherwise use the old one.
            Dgrb[indx][0] = rgb[indx][1] - cfa[indx];
        }

    // Colour differences: G - R stays in channel 0 at red sites, G - B moves to channel 1 at blue
    // sites.
    for (int rr = 8; rr < rr1 - 8; ++rr)
        for (int cc = firstRB(rr, 8), indx = rr * TS + cc; cc < cc1 - 8; cc += 2, indx += 2) {
            if (FC(rr, cc) == 2) {
                // From here on the channel tells the colour of the difference, not whose site it
                // is. The next loop and the output rely on this.
                Dgrb[indx][1] = Dgrb[indx][0];
                Dgrb[indx][0] = 0;
            }
        }

    // The other colour difference at red and blue sites, from the four diagonal neighbours.
    for (int rr = 8; rr < rr1 - 8; ++rr)
        for (int cc = firstRB(rr, 8), indx = rr * TS + cc; cc < cc1 - 8; cc += 2, indx += 2) {
            // Channel c is the one still missing at the site, while the diagonal neighbours hold
            // it from their own samples. The loop writes it at red or blue sites and reads it at
            // sites of the opposite colour, so working in place is independent of the scan order.
            const int c = 1 - FC(rr, cc) / 2; // at red sites G - B (1), at blue sites G - R (0)
            // In the sum below, each direction's factors 1.325 - 0.175 - 0.075 - 0.075 add up to
            // 1, so a constant colour difference passes through unchanged.
            auto D = [&](int o) { return Dgrb[indx + o][c]; };
            // Inverse of the disagreement along one diagonal: the smoother the differences towards
            // that side, the larger its weight. eps bounds it where they are all equal.
            const float wtnw = 1.0f / (eps + std::fabs(D(-m1) - D(m1)) + std::fabs(D(-m1) - D(-m3)) + std::fabs(D(m1) - D(-m3)));
            const float wtne = 1.0f / (eps + std::fabs(D(p1) - D(-p1)) + std::fabs(D(p1) - D(p3)) + std::fabs(D(-p1) - D(p3)));
            const float wtsw = 1.0f / (eps + std::fabs(D(-p1) - D(p1)) + std::fabs(D(-p1) - D(-p3)) + std::fabs(D(p1) - D(-p3)));
            const float wtse = 1.0f / (eps + std::fabs(D(m1) - D(-m1)) + std::fabs(D(m1) - D(m3)) + std::fabs(D(-m1) - D(m3)));
            // Each diagonal's estimate leans on its two further neighbours of the same colour.
            Dgrb[indx][c] = (wtnw * (1.325f * D(-m1) - 0.175f * D(-m3) - 0.075f * D(-v1 - 3) - 0.075f * D(-v3 - 1)) +
                             wtne * (1.325f * D(p1) - 0.175f * D(p3) - 0.075f * D(-v1 + 3) - 0.075f * D(-v3 + 1)) +
                             wtsw * (1.325f * D(-p1) - 0.175f * D(-p3) - 0.075f * D(v1 - 3) - 0.075f * D(v3 - 1)) +
                             wtse * (1.325f * D(m1) - 0.175f * D(m3) - 0.075f * D(v1 + 3) - 0.075f * D(v3 + 1))) /
                            (wtnw + wtne + wtsw + wtse);
        }

    // Both colour differences at green sites, from the four cardinal neighbours.
    for (int rr = 12; rr < rr1 - 12; ++rr)
        for (int cc = firstG(rr, 12), indx = rr * TS + cc; cc < cc1 - 12; cc += 2, indx += 2) {
            for (int c = 0; c < 2; ++c) {
                auto D = [&](int o) { return Dgrb[indx + o][c]; };
                // The square makes the smoothest direction dominate more strongly than in the
                // diagonal step. The sites read, 1 and 3 pixels away, are red or blue and have
                // both channels by now.
                const float wtu = 1.0f / SQR(eps + std::fabs(D(-v1) - D(v1)) + std::fabs(D(-v1) - D(-v3)) + std::fabs(D(v1) - D(-v3)));
                const float wtd = 1.0f / SQR(eps + std::fabs(D(v1) - D(-v1)) + std::fabs(D(v1) - D(v3)) + std::fabs(D(-v1) - D(v3)));
                const float wtl = 1.0f / SQR(eps + std::fabs(D(-1) - D(1)) + std::fabs(D(-1) - D(-3)) + std::fabs(D(1) - D(-3)));
                const float wtr = 1.0f / SQR(eps + std::fabs(D(1) - D(-1)) + std::fabs(D(1) - D(3)) + std::fabs(D(-1) - D(3)));
                Dgrb[indx][c] = (wtu * D(-v1) + wtd * D(v1) + wtl * D(-1) + wtr * D(1)) / (wtu + wtd + wtl + wtr);
            }
        }

    // The tile's interior, back in the scale of the input.
    for (int rr = kBorder; rr < rr1 - kBorder; ++rr) {
        // The column and row limits leave nothing to do when a tile has 32 or fewer rows or
        // columns, as for a last tile that only covers border.
        const int row = top + rr;
        for (int cc = kBorder; cc < cc1 - kBorder; ++cc) {
            const int col = left + cc;
            const int indx = rr * TS + cc;
            const float g = rgb[indx][1];
            // At a red site green minus the difference gives the measured sample back, apart from
            // rounding; blue sites do the same for blue. No clamp is applied, so a result can lie
            // outside 0 to 65535.
            red[row][col] = 65535.0f * (g - Dgrb[indx][0]);
            green[row][col] = 65535.0f * g;
            blue[row][col] = 65535.0f * (g - Dgrb[indx][1]);
        }
    }
}

} // namespace

// raw and the three outputs are arrays of row pointers indexed in image coordinates, so row y is
// the first one used. Pixels outside the window are neither read nor written.
void amazeDemosaic(const float* const* raw, float* const* red, float* const* green, float* const* blue, int x, int y,
                   int width, int height) {
    // Mirroring needs two rows and two columns; for less, the outputs stay untouched.
    if (width < 2 || height < 2) return;
    // One zero-filled block per call, used from its first 64-byte boundary.
    std::unique_ptr<unsigned char[]> block(new unsigned char[amazeWorkingBytes]());
    auto address = reinterpret_cast<std::uintptr_t>(block.get());
    // An address 16 past a boundary moves on by 48 bytes, one on a boundary by 0.
    unsigned char* aligned = block.get() + ((64 - address % 64) % 64);
    // The planes are shared by all tiles of the call, so a tile finds the values of the one before
    // unless it clears or overwrites them.
    Planes planes = carve(aligned);

    const Window window{x, y, width, height};
    // Starting one border early puts the first output row of the first tile exactly on row y.
    for (int top = y - kBorder; top < y + height; top += kStep)
        for (int left = x - kBorder; left < x + width; left += kStep)
            demosaicTile(planes, raw, red, green, blue, window, top, left);
}

} // namespace tonkara

#include "app/classes/alignment/DynamicAnalyzer.h"

#include "app/classes/imaging/PolyBezier.h"

#include "platform/foundation/Log.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <ostream>

namespace tonkara {

namespace {

constexpr int maxLevel = DynamicAnalyzer::curveSize - 1;

// Truncates toward zero and clamps to 0..65535; NaN gives 0.
int clampedLevel(double v) {
    if (!(v > 0)) return 0;
    if (v >= maxLevel) return maxLevel;
    return static_cast<int>(v);
}

bool isRgb8(const platform::BitmapImageRep& rep) {
    return rep.bitsPerSample() == 8 && rep.samplesPerPixel() >= 3;
}

// Guide levels of the regression: 8192 k + 8191 for k = 0..6 with 0 in front, extended towards the
// dark end for a photograph darker than the reference and towards the bright end for a brighter one.
std::vector<int> sampleLevels(int direction) {
    std::vector<int> levels;
    for (int k = 0; k <= 6; ++k) levels.push_back(8192 * k + 8191);
    if (direction > 0) {
        for (int h = levels.front(); h >= 512;) {
            h -= h / 2;
            levels.insert(levels.begin(), h);
        }
    } else {
        int h = levels.back() + (maxLevel - levels.back()) / 2;
        while (h < 64000) {
            levels.push_back(h);
            h += (maxLevel - h) / 2;
        }
    }
    levels.insert(levels.begin(), 0);
    std::sort(levels.begin(), levels.end());
    levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
    return levels;
}

// The level-pair list of one mean x 256 per level of B (-1: no point), with its out-values: largest
// x, largest mean, truncated mean of the means (0 without points).
DynamicAnalyzer::PointList levelPairList(const std::array<int, 256>& means, int& maxX, int& maxY, int& average) {
    DynamicAnalyzer::PointList points;
    std::int64_t total = 0;
    int largestX = 0, largestY = 0;
    for (int i = 0; i < 256; ++i) {
        if (means[i] < 0) continue;
        points.push_back({double(i * 256), double(means[i])});
        largestX = std::max(largestX, i * 256);
        largestY = std::max(largestY, means[i]);
        total += means[i];
    }
    maxX = largestX;
    maxY = largestY;
    average = points.empty() ? 0 : static_cast<int>(total / static_cast<std::int64_t>(points.size()));
    return points;
}

} // namespace

void leastSquaresLineFit(const double* x, const double* y, int n, double& slope, double& intercept,
                         double& correlation) {
    if (n <= 0) return;
    double sx = 0, sy = 0, sxy = 0;
    for (int i = 0; i < n; ++i) sx += x[i], sy += y[i], sxy += x[i] * y[i];
    const double mx = sx / n, my = sy / n;
    double sxx = 0, syy = 0;
    for (int i = 0; i < n; ++i) sxx += (x[i] - mx) * (x[i] - mx), syy += (y[i] - my) * (y[i] - my);
    slope = (sxy - n * mx * my) / sxx;
    intercept = my - mx * slope;
    correlation = std::sqrt(slope * slope * sxx / syy);
    if (slope < 0 || std::isnan(slope)) correlation = -correlation;
}

void DynamicAnalyzer::linearRegressionForPoints(const PointList& points, float& a, float& b) {
    std::vector<double> xs, ys;
    xs.reserve(points.size());
    ys.reserve(points.size());
    for (const platform::Point& p : points) xs.push_back(p.x), ys.push_back(p.y);
    double slope = 0, intercept = 0, correlation = 0;
    leastSquaresLineFit(xs.data(), ys.data(), static_cast<int>(points.size()), slope, intercept, correlation);
    a = static_cast<float>(slope);
    b = static_cast<float>(intercept);
}

// ---- The shared analyser ----

void DynamicAnalyzer::loadReferenceImageSlicer(const ImageSlicer& reference) {
    std::shared_ptr<const platform::BitmapImageRep> rep = reference.originalCurveImageRep();
    std::lock_guard lock(referenceMutex_);
    imgRepRef_.swap(rep);
    // The previous render goes with `rep`, after the lock; computations holding it keep it alive.
}

std::shared_ptr<const platform::BitmapImageRep> DynamicAnalyzer::imgRepRef() const {
    std::lock_guard lock(referenceMutex_);
    return imgRepRef_;
}

std::shared_ptr<const DynamicAnalyzer> DynamicAnalyzer::copyWithZone() const {
    return std::static_pointer_cast<const DynamicAnalyzer>(shared_from_this());
}

std::optional<DynamicAnalyzer::Curve> DynamicAnalyzer::buildDynamicForImageSlicer(const ImageSlicer& photograph) const {
    const auto reference = imgRepRef();
    if (!reference) return std::nullopt;
    const auto image = photograph.originalCurveImageRep();
    if (!image) return std::nullopt;
    // A darker photograph's levels are paired with the reference's by rank, not by place: it is
    // still shifted and turned against the reference, and at the same places a textured scene's
    // levels pair with the scene's mean. Its curve, which must stretch, then came out with about
    // half the contrast it needs (a -2 EV level of 120 lifted to 155 instead of about 225), and the
    // low-contrast trial renders pulled its matches off by pixels. A brighter photograph's curve
    // only compresses, capped at its own levels; it keeps the pairs at the same places.
    int maxX = 0, maxY = 0, average = 0;
    auto pairsOf = &rankDeltaArrayWithImageRep;
    if (const auto ranked = rankDeltaArrayWithImageRep(reference.get(), image.get(), maxX, maxY, average)) {
        double meanX = 0, meanY = 0;
        for (const platform::Point& q : *ranked) meanX += q.x, meanY += q.y;
        if (meanX > meanY) pairsOf = &deltaArrayWithImageRep;
    }
    // The brightest mean photograph level seen over the reference's levels bounds the photograph's
    // levels of the curve.
    if (!pairsOf(image.get(), reference.get(), maxX, maxY, average)) return std::nullopt;
    const int m = maxY;
    // For every photograph level, the mean reference level at the same ranks (or places).
    const auto pairs = pairsOf(reference.get(), image.get(), maxX, maxY, average);
    if (!pairs) return std::nullopt;
    // The range must hold the reference's levels too. A darker photograph without a clipped
    // highlight stays far below the reference's brightest level: bounded by its own brightest, the
    // curve would lose every pair above it and come out flat.
    return buildFullDynamicArray(*pairs, m, std::max(m, maxY));
}

// ---- Building blocks ----

std::optional<DynamicAnalyzer::PointList> DynamicAnalyzer::deltaArrayWithImageRep(const platform::BitmapImageRep* a,
                                                                                  const platform::BitmapImageRep* b,
                                                                                  int& maxX, int& maxY, int& average) {
    if (!a || !b || !isRgb8(*a) || !isRgb8(*b)) return std::nullopt;
    std::array<std::int64_t, 256> sum{}, count{};
    const int wa = a->pixelsWide(), ha = a->pixelsHigh(), wb = b->pixelsWide(), hb = b->pixelsHigh();
    const int sa = a->samplesPerPixel(), sb = b->samplesPerPixel();
    if (wa > 0 && ha > 0 && wb > 0 && hb > 0) {
        // Each render keeps its own size and row length; a place of A reads the same relative place
        // of B (the identical place when the sizes agree, as they do within one set).
        std::vector<int> columnB(static_cast<std::size_t>(wa));
        for (int x = 0; x < wa; ++x) columnB[x] = static_cast<int>(static_cast<std::int64_t>(x) * wb / wa);
        for (int y = 0; y < ha; ++y) {
            const std::uint8_t* rowA = a->row(y);
            const std::uint8_t* rowB = b->row(static_cast<int>(static_cast<std::int64_t>(y) * hb / ha));
            for (int x = 0; x < wa; ++x) {
                const std::uint8_t* pa = rowA + static_cast<std::size_t>(x) * sa;
                const std::uint8_t* pb = rowB + static_cast<std::size_t>(columnB[x]) * sb;
                for (int c = 0; c < 3; ++c) {
                    const int av = pa[c], bv = pb[c];
                    if (av == 0 || bv == 0) continue;
                    sum[bv] += av;
                    ++count[bv];
                }
            }
        }
    }
    std::array<int, 256> means;
    for (int i = 0; i < 256; ++i) means[i] = count[i] ? static_cast<int>(sum[i] * 256 / count[i]) : -1;
    return levelPairList(means, maxX, maxY, average);
}

std::optional<DynamicAnalyzer::PointList> DynamicAnalyzer::rankDeltaArrayWithImageRep(
    const platform::BitmapImageRep* a, const platform::BitmapImageRep* b, int& maxX, int& maxY, int& average) {
    if (!a || !b || !isRgb8(*a) || !isRgb8(*b)) return std::nullopt;
    auto histogram = [](const platform::BitmapImageRep& rep) {
        std::array<double, 256> h{};
        const int s = rep.samplesPerPixel();
        for (int y = 0; y < rep.pixelsHigh(); ++y) {
            const std::uint8_t* row = rep.row(y);
            for (int x = 0; x < rep.pixelsWide(); ++x)
                for (int c = 0; c < 3; ++c) ++h[row[static_cast<std::size_t>(x) * s + c]];
        }
        return h;
    };
    const std::array<double, 256> ha = histogram(*a), hb = histogram(*b);
    double na = 0, nb = 0;
    for (int i = 0; i < 256; ++i) na += ha[i], nb += hb[i];
    std::array<int, 256> means;
    means.fill(-1);
    if (na > 0 && nb > 0) {
        // Walks A's sorted samples once: `level` and `used` say how far the runs of B so far reach.
        int level = 0;
        double used = 0;   // samples of A's `level` already taken
        for (int i = 0; i < 256; ++i) {
            if (hb[i] == 0) continue;
            // The run of B's level i, in A's samples.
            double want = hb[i] * na / nb, sum = 0, taken = 0;
            while (want > 1e-9 && level < 256) {
                const double take = std::min(want, ha[level] - used);
                sum += take * level;
                taken += take;
                want -= take;
                used += take;
                if (ha[level] - used <= 1e-9) ++level, used = 0;
            }
            if (i > 0 && taken > 0) means[i] = static_cast<int>(sum * 256 / taken);
        }
    }
    return levelPairList(means, maxX, maxY, average);
}

std::optional<DynamicAnalyzer::Curve> DynamicAnalyzer::buildFullDynamicArray(const PointList& p, int maxX, int maxY) {
    // Without a positive range there is nothing to map onto: no curve rather than a black one.
    if (p.size() < 2 || maxY <= 0) return std::nullopt;

    double meanX = 0, meanY = 0;
    for (const platform::Point& q : p) meanX += q.x, meanY += q.y;
    meanX /= double(p.size());
    meanY /= double(p.size());
    // -1: the photograph is brighter than the reference; +1: darker.
    const int direction = meanX == meanY ? 0 : (meanX > meanY ? -1 : 1);

    const double s = double(maxLevel) / maxY;
    PointList guide;
    if (direction == 0) {
        guide = {{0, 0}, {16383, 16383}, {49151, 49151}, {65535, 65535}};
    } else {
        PointList working;
        for (const platform::Point& q : p)
            if (q.y <= maxY && q.x <= maxX) working.push_back({q.x * s, q.y * s});
        for (int level : sampleLevels(direction)) {
            int n = 0;
            const int v = regressionFor(level, 4095, working, n);
            if (n < 6) continue;
            guide.push_back({double(level), double(direction > 0 ? v : std::min(v, level))});
        }
        if (!guide.empty()) {
            // Mirrored guide points give the smoothed curve its slope at both ends.
            if (direction > 0) {
                const platform::Point first = guide.front();
                guide.insert(guide.begin(), {0, 0});
                guide.insert(guide.begin(), {first.x, -first.y});
                guide.push_back({65535, maxY * s});
            } else {
                const platform::Point last = guide.back();
                guide.insert(guide.begin(), {0, 0});
                guide.push_back({65535, 65535});
                guide.push_back({last.x, 131070 - last.y});
            }
        } else {
            guide = p;
        }
    }
    return linearExtrapolationForArray(bezierExtrapolationForArray(guide), maxY, maxY);
}

int DynamicAnalyzer::regressionFor(int level, int width, const PointList& points, int& representativePoints) {
    const int h = width / 2;
    int low = level - h, high = level + h;
    if (level + h >= curveSize) {
        low = 2 * level - maxLevel;
        high = maxLevel;
    } else if (level - h < 0) {
        low = 0;
        high = 2 * level;
    }
    std::vector<double> xs, ys;
    for (const platform::Point& q : points)
        if (q.x >= low && q.x <= high) xs.push_back(q.x), ys.push_back(q.y);
    representativePoints = static_cast<int>(xs.size());
    double slope = 0, intercept = 0, correlation = 0;
    leastSquaresLineFit(xs.data(), ys.data(), static_cast<int>(xs.size()), slope, intercept, correlation);
    const double v = level * slope + intercept;
    return std::isfinite(v) ? clampedLevel(std::trunc(v)) : 0;   // one point or equal x: no line
}

DynamicAnalyzer::PointList DynamicAnalyzer::bezierExtrapolationForArray(const PointList& points) {
    PolyBezier curve;
    curve.closePath(false);
    curve.setSmoothFactor(0.75f);
    for (const platform::Point& q : points) curve.addPoint(q);
    PointList kept;
    for (const platform::Point& q : curve.smoothedPointList())
        if (q.x >= 0 && q.x <= maxLevel) kept.push_back(q);   // NaN fails both tests
    return kept;
}

DynamicAnalyzer::Curve DynamicAnalyzer::linearExtrapolationForArray(const PointList& s, int maxValue, int defaultValue) {
    Curve table(curveSize, 0);
    const double f = static_cast<float>(maxValue) * (1.0f / 65535.0f);
    int last = 0;
    for (std::size_t i = 0; i + 1 < s.size(); ++i) {
        const int u = clampedLevel(std::trunc(std::trunc(s[i].x) * f));
        const int v = clampedLevel(std::trunc(std::trunc(s[i + 1].x) * f));
        const int cu = clampedLevel(std::trunc(std::trunc(s[i].y) * f));
        const int cv = clampedLevel(std::trunc(std::trunc(s[i + 1].y) * f));
        // A pair running backward (where the smoothed curve turns back through a mirrored guide
        // point) writes nothing: its ends would overwrite levels of the forward curve with lone
        // values far off it.
        if (v < u) continue;
        table[u] = cu;
        table[v] = cv;
        if (v == u) continue;
        const float g = static_cast<float>(double(cv - cu) / double(v - u));
        const float k = static_cast<float>(cu - u * double(g));
        for (int j = u + 1; j < v; ++j) {
            table[j] = clampedLevel(std::round(static_cast<float>(j) * g + k));
            last = j;
        }
    }
    const int tail = defaultValue > 0 ? table[last] : std::max(defaultValue, 0);
    std::fill(table.begin() + last + 1, table.end(), tail);
    return table;
}

// ---- Diagnostics ----

std::string DynamicAnalyzer::traceLogs(const platform::Value& logs, std::ostream& out) {
    const platform::Value& raw = logs["RawSample"];
    const platform::Value& model = logs["RawModel"];
    const platform::Value& response = logs["ResponseCurve"];
    const platform::Value& compensation = logs["CompensationCurve"];
    out << "\nRef;RawSample;RawModel;ResponseCurve;CompensationCurve\n";
    std::string clip = "Ref;ResponseCurve\n";
    char line[128];
    for (std::size_t i = 0; i < raw.count(); ++i) {
        const long long ref = static_cast<long long>(i) * 255;
        std::snprintf(line, sizeof line, "%lld;%lld;%lld;%lld;%lld\n", ref, static_cast<long long>(raw[i].toInt()),
                      static_cast<long long>(model[i].toInt()), static_cast<long long>(response[i].toInt()),
                      static_cast<long long>(compensation[i].toInt()));
        out << line;
        std::snprintf(line, sizeof line, "%lld;%lld\n", ref, static_cast<long long>(response[i].toInt()));
        clip += line;
    }
    return clip;
}

DynamicAnalyzer::PointList DynamicAnalyzer::lowPass(const PointList& points) {
    if (points.size() < 3) return points;
    PointList smoothed = points;
    for (std::size_t i = 1; i + 1 < points.size(); ++i)
        smoothed[i].y = (points[i - 1].y + points[i].y + points[i + 1].y) / 3;
    return smoothed;
}

DynamicAnalyzer::Curve DynamicAnalyzer::reduceArray(const Curve& curve) {
    Curve reduced;
    for (std::size_t i = 0; i < curve.size() && i <= 65280; i += 256) reduced.push_back(curve[i]);
    if (!curve.empty()) reduced.push_back(curve.back());
    return reduced;
}

void DynamicAnalyzer::buildDynamicsForImageSlices(const std::vector<std::shared_ptr<ImageSlicer>>& stores,
                                                  const ImageSlicer& reference) {
    long long averageMin = 65535, averageMax = 0;
    const platform::Value referenceSlices = reference.slicerDescription()["Slices"];
    for (const auto& store : stores) {
        if (!store) continue;
        const platform::Value slices = store->slicerDescription()["Slices"];
        for (const auto& entry : referenceSlices.asDictionary()) {
            const platform::Value& tile = slices[entry.first];
            if (tile.isNull()) continue;
            const long long average = tile["Average"].toInt();
            averageMin = std::min(averageMin, average);
            averageMax = std::max(averageMax, average);
        }
    }
    platform::logf("averageMin = %lld", averageMin);
    platform::logf("averageMax = %lld", averageMax);
}

std::optional<DynamicAnalyzer::Curve> DynamicAnalyzer::compensationCurveForResponseCurve(const Curve&) {
    return std::nullopt;
}

} // namespace tonkara

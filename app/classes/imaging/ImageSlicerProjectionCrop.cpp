// The automatic crop box: the largest rectangle of the image's aspect ratio inside the photograph's
// projected outline, nearest to the projected centre, with the boxes the debug overlay draws and
// the cropped full-resolution render. The outline's edges are rasterised into points (one task per
// edge); every pair of points on different edges is tried as opposite corners of a rectangle, in up
// to eight chunks that run in parallel.
#include "app/classes/imaging/ImageSlicerProjection.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tonkara {

using platform::Point;
using platform::Rect;

namespace {

using Corners = std::array<Point, 4>;

// Edge flags: top P0 -> P3, right P3 -> P2, bottom P2 -> P1, left P1 -> P0.
enum EdgeFlag { TopEdge = 1, RightEdge = 2, BottomEdge = 4, LeftEdge = 8 };

struct EdgePoint {
    float x, y;
    int flag;
};

struct Candidate {
    float area = 0, ratio = 0;
    double x = 0, y = 0, width = 0, height = 0;
};

// Beyond this the single-precision walk along an edge would stop advancing.
constexpr double kLargestCoordinate = 8.0e6;

// Points from A to B every `step` (a little less on slanted edges), all carrying `flag`.
std::vector<EdgePoint> rasteriseEdge(Point a, Point b, float step, int flag) {
    std::vector<EdgePoint> points;
    if (a.x > b.x) std::swap(a, b);
    if (b.x - a.x == 0) {
        if (a.y > b.y) std::swap(a, b);
        const float ax = static_cast<float>(a.x), ay = static_cast<float>(a.y), by = static_cast<float>(b.y);
        points.reserve(static_cast<std::size_t>((by - ay) / step + 2));
        for (float y = ay; y <= by; y += step) points.push_back({ax, y, flag});
        points.push_back({ax, by, flag});
        return points;
    }
    const float dx = static_cast<float>(b.x - a.x), dy = static_cast<float>(b.y - a.y);
    const float length = std::sqrt(dx * dx + dy * dy);
    const double count = std::trunc(static_cast<double>(length) / step + 2);
    const float u = static_cast<float>(dx / count), v = static_cast<float>(dy / count);
    points.reserve(static_cast<std::size_t>(count) + 1);
    float t = 0;
    for (; t < length; t += step)
        points.push_back({static_cast<float>(a.x + static_cast<double>(u) * t),
                          static_cast<float>(a.y + static_cast<double>(v) * t), flag});
    if (t > length)
        points.push_back({static_cast<float>(a.x + static_cast<double>(u) * t),
                          static_cast<float>(a.y + static_cast<double>(v) * t), flag});
    return points;
}

// Whether (x, y) lies strictly inside the outline P0 -> P1 -> P2 -> P3 -> P0.
bool insideOutline(const Corners& p, float x, float y) {
    for (int i = 0; i < 4; ++i) {
        const Point& a = p[i];
        const Point& b = p[(i + 1) % 4];
        const double e = (a.x - x) * (b.y - a.y) + (y - a.y) * (b.x - a.x);
        if (std::trunc(e) > -1) return false;
    }
    return true;
}

// Decreasing area; equal areas by position, so that the order is strict and repeatable.
bool largerArea(const Candidate& a, const Candidate& b) {
    if (a.area != b.area) return a.area > b.area;
    if (a.y != b.y) return a.y < b.y;
    if (a.x != b.x) return a.x < b.x;
    if (a.width != b.width) return a.width > b.width;
    return a.height > b.height;
}

// The best rectangle with one corner among chunk points [first, last] and the other anywhere on
// another edge; area 0 when none fits.
Candidate searchChunk(const std::vector<EdgePoint>& all, std::size_t first, std::size_t last, const Corners& p,
                      float aspect, float tolerance, Point centre) {
    const float inverse = 1.0f / tolerance;
    const long long wanted = static_cast<long long>(std::trunc(aspect / tolerance));
    std::vector<Candidate> candidates;
    candidates.reserve(1000);
    for (std::size_t i = first; i <= last; ++i) {
        const EdgePoint& q = all[i];
        for (const EdgePoint& s : all) {
            if (q.flag == s.flag) continue;
            const float x0 = std::min(q.x, s.x), x1 = std::max(q.x, s.x), width = x1 - x0;
            if (!(width > 0)) continue;
            const float y0 = std::min(q.y, s.y), y1 = std::max(q.y, s.y), height = y1 - y0;
            if (!(height > 0)) continue;
            const float area = width * height, ratio = width / height;
            if (static_cast<long long>(std::trunc(inverse * ratio)) != wanted) continue;
            if (!insideOutline(p, x0 + 1, y0 + 1) || !insideOutline(p, x0 + 1, y1 - 1) ||
                !insideOutline(p, x1 - 1, y1 - 1) || !insideOutline(p, x1 - 1, y0 + 1))
                continue;
            candidates.push_back({area, ratio, x0, y0, width, height});
        }
    }
    if (candidates.empty()) return {};
    if (candidates.size() == 1) return candidates.front();
    std::sort(candidates.begin(), candidates.end(), largerArea);
    auto distance = [&](const Candidate& c) {
        const float cx = static_cast<float>(c.x + c.width * 0.5), cy = static_cast<float>(c.y + c.height * 0.5);
        const float dx = cx - static_cast<float>(centre.x), dy = cy - static_cast<float>(centre.y);
        return std::sqrt(dx * dx + dy * dy);
    };
    Candidate best = candidates.front();
    const float reference = std::round(best.area);
    float bestDistance = distance(best);
    for (std::size_t i = 1; i < candidates.size(); ++i) {
        const float d = distance(candidates[i]);
        if (d < bestDistance && std::round(candidates[i].area) >= reference) {
            best = candidates[i];
            bestDistance = d;
        }
    }
    return best;
}

// The image corners (0, 0), (0, H), (W, H), (W, 0) and the centre (W div 2, H div 2) through a
// mapping; false when there is no usable mapping.
template <class Map> bool projectOutline(double W, double H, Map map, Corners& out, Point* centre) {
    const Corners source{Point{0, 0}, Point{0, H}, Point{W, H}, Point{W, 0}};
    for (int k = 0; k < 4; ++k) out[k] = map(source[k]);
    if (centre) {
        const auto w = static_cast<long long>(W), h = static_cast<long long>(H);
        *centre = map(Point{static_cast<double>(w / 2), static_cast<double>(h / 2)});
    }
    for (const Point& q : out)
        if (!std::isfinite(q.x) || !std::isfinite(q.y)) return false;
    return true;
}

// Sorted x and y values of four points, in single precision.
void sortedCoordinates(const Corners& p, std::array<float, 4>& xs, std::array<float, 4>& ys) {
    for (int k = 0; k < 4; ++k) xs[k] = static_cast<float>(p[k].x), ys[k] = static_cast<float>(p[k].y);
    std::sort(xs.begin(), xs.end());
    std::sort(ys.begin(), ys.end());
}

Rect boxOfSorted(const std::array<float, 4>& xs, const std::array<float, 4>& ys, int low, int high, Corners* points) {
    const float x0 = xs[low], x1 = xs[high], y0 = ys[low], y1 = ys[high];
    if (points) *points = {Point{x0, y0}, Point{x0, y1}, Point{x1, y1}, Point{x1, y0}};
    return platform::makeRect(static_cast<double>(x0), static_cast<double>(y0), static_cast<double>(x1 - x0),
                              static_cast<double>(y1 - y0));
}

} // namespace

Rect ImageSlicerProjection::cachedCroppingBoxForRealSize(bool real) const {
    return real ? realSizeCroppingBox_ : adjustedSizeCroppingBox_;
}

void ImageSlicerProjection::saveCroppingBox(Rect box, bool real, const std::array<Point, 4>& corners) {
    (real ? realSizeCroppingBox_ : adjustedSizeCroppingBox_) = box;
    (real ? realSizeCroppingProjectionCorners_ : adjustedSizeCroppingProjectionCorners_) = corners;
}

bool ImageSlicerProjection::cornerDidChangedForRealSize(bool real, const std::array<Point, 4>& corners) const {
    return corners == (real ? realSizeCroppingProjectionCorners_ : adjustedSizeCroppingProjectionCorners_);
}

Rect ImageSlicerProjection::croppingBoxForRealSize(bool real) {
    const platform::Size size = imageSize();
    const double W = std::isfinite(size.width) ? std::trunc(size.width) : 0;
    const double H = std::isfinite(size.height) ? std::trunc(size.height) : 0;
    Corners p{};
    Point centre;
    bool mapped = false;
    if (W >= 1 && H >= 1) {
        if (real) {
            std::optional<PerspectiveCoefficients> cprj, cunprj;
            if (projectionCoeffsWithScaleFactor(1.0f, Point{}, cprj, cunprj))
                mapped = projectOutline(W, H, [&](Point q) { return applyPerspective(*cprj, q); }, p, &centre);
        } else {
            mapped = projectOutline(W, H, [&](Point q) { return project(q); }, p, &centre);
        }
    }
    for (const Point& q : p)
        if (std::fabs(q.x) > kLargestCoordinate || std::fabs(q.y) > kLargestCoordinate) mapped = false;
    if (!mapped) {
        saveCroppingBox(Rect{}, real, p);
        return Rect{};
    }

    if (redrawOptimization()) {
        if (real) {
            // An upright outline of the image's own size: the alignment is a pure shift.
            const bool upright = std::round(p[0].x) == std::round(p[1].x) && std::round(p[2].x) == std::round(p[3].x) &&
                                 std::round(p[0].y) == std::round(p[3].y) && std::round(p[1].y) == std::round(p[2].y);
            if (upright && std::fabs(std::trunc(std::round(p[0].x - p[3].x))) == W &&
                std::fabs(std::trunc(std::round(p[0].y - p[1].y))) == H)
                // Whole pixels: the single-precision mapping leaves an integer shift a few ulps off,
                // and a box of 2999.9999 rows would lose a row to the export's rounding.
                return platform::makeRect(std::round(p[0].x), std::round(p[0].y), std::round(p[2].x - p[0].x),
                                          std::round(p[2].y - p[0].y));
        } else if (cornerDidChangedForRealSize(false, p)) {
            return adjustedSizeCroppingBox_;
        }
    }

    const float aspect = static_cast<float>(W) / static_cast<float>(H);
    std::array<std::vector<EdgePoint>, 4> edges;
    const std::array<std::array<int, 3>, 4> edgeEnds{{{0, 3, TopEdge}, {3, 2, RightEdge}, {2, 1, BottomEdge}, {1, 0, LeftEdge}}};
    auto& queue = platform::dispatch::Queue::global(platform::dispatch::Priority::High);
    {
        // The four edges at once: a fixed fan-out, not a split of rows.
        platform::dispatch::Group group;
        for (int e = 0; e < 4; ++e)
            group.async(queue, [&, e] { edges[e] = rasteriseEdge(p[edgeEnds[e][0]], p[edgeEnds[e][1]], 1.0f, edgeEnds[e][2]); });
        group.wait();
    }
    std::vector<EdgePoint> outline;
    for (auto& edge : edges) outline.insert(outline.end(), edge.begin(), edge.end());

    Rect result;
    const std::size_t n = outline.size();
    if (n > 1) {
        // Chunks of the n - 1 segments between neighbouring points, ceil(n / 8) segments each (in
        // single precision): at most eight, neighbours sharing one point.
        const std::size_t c = static_cast<std::size_t>(std::ceil(static_cast<float>(n) * 0.125f));
        const platform::dispatch::Bands chunks = platform::dispatch::bandsOfHeight(n - 1, c);
        std::vector<Candidate> best(chunks.size());
        platform::dispatch::forEachBand(queue, chunks, [&](std::size_t first, std::size_t last) {
            best[first / c] = searchChunk(outline, first, last, p, aspect, 0.01f, centre);
        });
        const Candidate* winner = nullptr;
        for (const Candidate& candidate : best)
            if (!winner || candidate.area > winner->area) winner = &candidate;
        if (winner && winner->area > 0)
            result = platform::makeRect(winner->x, winner->y, winner->width, winner->height);
    }
    saveCroppingBox(result, real, p);
    return result;
}

Rect ImageSlicerProjection::boundingBox(std::array<Point, 4>* corners) {
    const platform::Size size = imageSize();
    Corners p;
    projectOutline(std::trunc(size.width), std::trunc(size.height), [&](Point q) { return project(q); }, p, nullptr);
    std::array<float, 4> xs, ys;
    sortedCoordinates(p, xs, ys);
    return boxOfSorted(xs, ys, 0, 3, corners);
}

Rect ImageSlicerProjection::innerBox(std::array<Point, 4>* corners, bool real) {
    const platform::Size size = imageSize();
    const double W = std::trunc(size.width), H = std::trunc(size.height);
    Corners p;
    if (real) {
        std::optional<PerspectiveCoefficients> cprj, cunprj;
        projectionCoeffsWithScaleFactor(1.0f, Point{}, cprj, cunprj);
        const Point none{std::nan(""), std::nan("")};
        projectOutline(W, H, [&](Point q) { return cprj ? applyPerspective(*cprj, q) : none; }, p, nullptr);
    } else {
        projectOutline(W, H, [&](Point q) { return project(q); }, p, nullptr);
    }
    std::array<float, 4> xs, ys;
    sortedCoordinates(p, xs, ys);
    return boxOfSorted(xs, ys, 1, 2, corners);
}

Rect ImageSlicerProjection::croppingBox(std::array<Point, 4>* corners, std::array<Point, 4>* intersections,
                                        std::vector<std::array<double, 4>>* colours, bool real) {
    if (!corners) return Rect{};
    const Rect box = croppingBoxForRealSize(real);
    const double x = box.origin.x, y = box.origin.y, w = box.size.width, h = box.size.height;
    *corners = {Point{x, y}, Point{x + w, y}, Point{x + w, y + h}, Point{x, y + h}};
    if (intersections) *intersections = *corners;
    if (colours) *colours = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 0, 1}};
    return box;
}

std::optional<Rect> ImageSlicerProjection::regionForCrop(Rect crop) {
    if (!hasDescription() && !slicesPath().empty()) {
        auto read = readDescriptionFile(slicesPath() + "/info.plist");
        if (read.ok()) setSlicerDescription(read.value);
    }
    const platform::Size size = imageSize();
    const float W = std::isfinite(size.width) ? static_cast<float>(std::trunc(size.width)) : 0.0f;
    const float H = std::isfinite(size.height) ? static_cast<float>(std::trunc(size.height)) : 0.0f;
    if (!(W >= 1 && H >= 1)) return std::nullopt;

    float x = 0, y = 0, w = W, h = H;
    if (crop != Rect{}) {
        x = std::ceil(static_cast<float>(crop.origin.x));
        y = std::ceil(static_cast<float>(crop.origin.y));
        w = std::floor(static_cast<float>(crop.size.width));
        h = std::floor(static_cast<float>(crop.size.height));
        if (x < 0) w += x, x = 0;
        if (y < 0) h += y, y = 0;
        // Limited to what is left of the picture from the origin, so the crop never runs off it.
        w = std::min(w, W - x);
        h = std::min(h, H - y);
    }
    if (!(w >= 1 && h >= 1)) return std::nullopt;
    return platform::makeRect(static_cast<double>(x), static_cast<double>(y), static_cast<double>(w),
                              static_cast<double>(h));
}

std::shared_ptr<platform::BitmapImageRep> ImageSlicerProjection::fullImageWithCrop(Rect crop, int bitsPerSample) {
    const std::optional<Rect> region = regionForCrop(crop);
    return region ? imageRepForRect(*region, bitsPerSample) : nullptr;
}

} // namespace tonkara

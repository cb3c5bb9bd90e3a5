#include "app/classes/alignment/SweepAnalysis.h"

#include "app/classes/alignment/DynamicAnalyzer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace tonkara {

namespace {

using PointList = DynamicAnalyzer::PointList;

// The platform's text form of a point: "{x, y}".
std::string pointText(double x, double y) {
    char text[80];
    std::snprintf(text, sizeof text, "{%g, %g}", x, y);
    return text;
}

// The samples from one end (step +1 from the first, -1 from the last) whose y stays above t; the walk
// stops at the first sample with mass that does not.
PointList arm(const _NSMPoint* samples, int count, float t, int step) {
    PointList points;
    for (int i = step > 0 ? 0 : count - 1; i >= 0 && i < count; i += step) {
        if (!hasMass(samples[i])) continue;
        if (!(samples[i].y > t)) break;
        points.push_back({samples[i].x, samples[i].y});
    }
    return points;
}

} // namespace

void dropDisagreeingShiftTrials(_NSMPoint* xs, _NSMPoint* ys, int count, float scale, float tolerance) {
    // Where each trial says the residual vanishes, in working pixels.
    std::vector<int> trials;
    std::vector<double> cx, cy;
    for (int k = 0; k < count; ++k) {
        if (!hasMass(xs[k]) || !hasMass(ys[k])) continue;
        trials.push_back(k);
        cx.push_back(xs[k].x / double(scale) + xs[k].y);
        cy.push_back(ys[k].x / double(scale) + ys[k].y);
    }
    const std::size_t n = trials.size();
    auto agree = [&](std::size_t i, std::size_t j) {
        return std::fabs(cx[i] - cx[j]) <= tolerance && std::fabs(cy[i] - cy[j]) <= tolerance;
    };
    std::vector<std::size_t> support(n, 0);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) support[i] += agree(i, j) ? 1 : 0;
    const std::size_t best = std::max_element(support.begin(), support.end()) - support.begin();
    bool ambiguous = false;
    for (std::size_t i = 0; i < n; ++i)
        if (support[i] == support[best] && !agree(i, best)) {
            // Trials of the same support that disagree with `best` and share none of its trials.
            bool shared = false;
            for (std::size_t j = 0; j < n && !shared; ++j) shared = agree(i, j) && agree(best, j);
            ambiguous = ambiguous || !shared;
        }
    for (std::size_t i = 0; i < n; ++i)
        if (ambiguous || !agree(i, best)) xs[trials[i]].mass = ys[trials[i]].mass = 0;
}

bool regressionZeroCrossing(const _NSMPoint* samples, int count, float& position) {
    position = 0;
    PointList points;
    for (int i = 0; i < count; ++i)
        if (hasMass(samples[i])) points.push_back({samples[i].x, samples[i].y});
    float a = 0, b = 0;
    DynamicAnalyzer::linearRegressionForPoints(points, a, b);
    if (points.size() < 4) return false;
    const float x0 = -b / a;
    // NaN (a flat line on zero, or no fit) and infinity (a flat line off zero) fail the range test.
    if (!(x0 >= points.front().x && x0 <= points.back().x)) return false;
    position = x0;
    return true;
}

bool driftFromVShapedGraph(const _NSMPoint* samples, int count, float& position, bool raiseThreshold,
                           std::string* diagnostics) {
    position = 0;
    std::vector<float> distances;
    for (int i = 0; i < count; ++i)
        if (hasMass(samples[i])) distances.push_back(samples[i].y);
    // NaN distances sort last, so the order stays a strict weak one.
    std::sort(distances.begin(), distances.end(), [](float l, float r) {
        if (std::isnan(l)) return false;
        return std::isnan(r) || l < r;
    });

    float t = distances.empty() ? 0.0f : distances.front();
    if (raiseThreshold && distances.size() >= 2) {
        int rises = 0;
        for (std::size_t i = 1; i < distances.size() && rises < 2; ++i)
            if (distances[i] > t) t = distances[i], ++rises;
    }

    const PointList left = arm(samples, count, t, +1);
    const PointList right = arm(samples, count, t, -1);
    if (left.size() < 4 || right.size() < 4) {
        if (diagnostics) {
            if (left.empty() || right.empty())
                *diagnostics += "Bad graph shape (no points at right or left).";
            else if (left.size() <= 2 || right.size() <= 2)
                *diagnostics += "Bad graph shape (not enought points at right or left - <3).";
        }
        return false;
    }

    float aL = 0, bL = 0, aR = 0, bR = 0;
    DynamicAnalyzer::linearRegressionForPoints(left, aL, bL);
    DynamicAnalyzer::linearRegressionForPoints(right, aR, bR);
    const double d = double(aR) - double(aL);
    if (d == 0 || std::isnan(d)) return false;
    const double x = (double(bL) - double(bR)) / d;
    const double y = double(aR) * x + double(bR);

    const platform::Point l0 = left.front(), r0 = right.front();
    if (l0.x <= x && x <= r0.x && y < l0.y && y < r0.y) {
        position = static_cast<float>(x);
        return true;
    }
    if (diagnostics)
        *diagnostics += "Bad graph shape invalid drift (" + pointText(l0.x, l0.y) + " - " + pointText(x, y) + " - " +
                        pointText(r0.x, r0.y) + ")";
    return false;
}

} // namespace tonkara

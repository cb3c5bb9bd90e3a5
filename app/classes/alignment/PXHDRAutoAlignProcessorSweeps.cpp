// The alignment unit's rotation sweep and corner-drift sweep.
#include "app/classes/alignment/LineGeometry.h"
#include "app/classes/alignment/PXHDRAutoAlignProcessor.h"
#include "app/classes/alignment/SweepAnalysis.h"

#include "platform/foundation/Log.h"

#include <array>
#include <cmath>

namespace tonkara {

using platform::Point;
using platform::Value;

namespace {

// Also the length of a table row, and the stride that distanceSweep uses to find its results, so
// tables and sweeps have to share it.
constexpr int sweepTrials = 31;   // per row: -3.0, -2.8, ..., +3.0 degrees, or -50 to +50 pixels

// Trial 15 is the unturned picture, within float rounding: -3.0 + 0.2 × 15 = 0.
float trialAngle(int k) { return -3.0f + 0.2f * float(k); }

// A trial's distance sample: the residual displacement in full-resolution pixels, or no mass when
// the matcher found nothing.
_NSMPoint distanceSample(float value, const _NSMPoint& match, float scale) {
    // The zero distance is not a perfect match: mass 0 makes the curve analysis skip the record,
    // while the tried value stays in x.
    if (match.x == notFoundCoordinate) return {value, 0, 0};
    // A match of (3, 4) at scale 2 gives a distance of 10. The distance has no sign, so it falls
    // and rises again around the best trial, which is the V that driftFromVShapedGraph looks for.
    return {value, std::sqrt(match.x * match.x + match.y * match.y) * scale, 1};
}

// Owns a sweep table of `rows` rows of `cols` records.
class SampleTable {
public:
    SampleTable(int cols, int rows) : cols_(cols), rows_(rows), table_(alloc2DBuffer(cols, rows, sizeof(_NSMPoint))) {}
    ~SampleTable() { free2DBuffer(table_, cols_, rows_); }
    // The destructor frees the table, so a copy would free it a second time.
    SampleTable(const SampleTable&) = delete;
    SampleTable& operator=(const SampleTable&) = delete;
    // The pointer is good only while the table lives, and r is not checked against the row count.
    _NSMPoint* row(int r) { return static_cast<_NSMPoint*>(table_[r]); }
private:
    int cols_, rows_;
    void** table_;
};

// Runs from -50 at j = 0 through about 0 at j = 15 to about +50 at j = 30, in full-resolution
// pixels.
float trialShift(int j) { return -50.0f + float(j) * 3.3333333f; }

} // namespace

// The factor is -π/180, so positive degrees turn from +y towards +x: (10, 0) turned by 90 about
// the origin lands on (0, -10).
Point PXHDRAutoAlignProcessor::rotatePoint(Point point, float degrees, Point center) {
    const double theta = degrees * -0.017453292519943;
    const float co = static_cast<float>(std::cos(theta)), si = static_cast<float>(std::sin(theta));
    const float cx = static_cast<float>(center.x), cy = static_cast<float>(center.y);
    const float dx = static_cast<float>(point.x) - cx, dy = static_cast<float>(point.y) - cy;
    const float x = dx * co + cx - dy * si;
    const float y = dy * co + (dx * si + cy);
    return {x, y};
}

// Slides a corner along the line through it and the centre. The shift is the step in x, not the
// length travelled: from (0, 0) with the centre at (300, 200), a shift of 30 gives (30, 20).
Point PXHDRAutoAlignProcessor::axialCornerPosition(Point turned, Point centre, float shift) {
    float m = 0, q = 0;
    // A turned corner straight above or below the centre gives no line slope: it moves along y.
    if (!lineThroughPoints(m, q, turned, centre)) return {turned.x, static_cast<float>(turned.y) + shift};
    const float x = static_cast<float>(turned.x) + shift;
    return {x, m * x + q};
}

// Fills rows[i][k] with the distance at locations[i] under value(k). Each row needs room for
// sweepTrials records, and rows must match locations in number and order. Shared trials suit a
// change that is the same for every location; otherwise each location gets trials of its own.
void PXHDRAutoAlignProcessor::distanceSweep(
    ImageSlicerProjection& image, Bytes referenceData, std::span<_NSMPoint* const> rows, float (*value)(int),
    std::span<const unsigned> locations, float scale, bool sharedTrials,
    const std::function<void(std::size_t, float, ProjectionAlignment&)>& apply) {
    const std::size_t n = locations.size();
    auto sample = [&](std::size_t i, int k, const _NSMPoint& match) { rows[i][k] = distanceSample(value(k), match, scale); };
    if (sharedTrials) {
        // One trial serves all locations here, so apply is given row 0 and its change must not
        // depend on the row.
        const std::vector<_NSMPoint> matches = sweepMatches(
            image, referenceData, sweepTrials, locations, [&](int k, ProjectionAlignment& a) { apply(0, value(k), a); });
        // These matches are grouped by trial: with 8 locations, trial 2 at location 3 is entry 2 ×
        // 8 + 3 = 19.
        for (std::size_t i = 0; i < n; ++i)
            for (int k = 0; k < sweepTrials; ++k) sample(i, k, matches[static_cast<std::size_t>(k) * n + i]);
        return;
    }
    // Every row's trials at once: they are as independent of the other rows' as of each other.
    const ProjectionAlignment start = image.alignment();
    std::vector<TrialPlan> plans;
    for (std::size_t i = 0; i < n; ++i)
        for (int k = 0; k < sweepTrials; ++k) {
            // Each plan starts from the same alignment and apply then alters the plan's own, so
            // changes do not add up from trial to trial.
            plans.push_back({start, locations.subspan(i, 1)});
            apply(i, value(k), plans.back().alignment);
        }
    // Plans were queued location by location, so the matches are grouped the other way round:
    // location 2, trial 5 is entry 2 × 31 + 5 = 67.
    const std::vector<_NSMPoint> matches = matchTrials(image, referenceData, plans);
    for (std::size_t i = 0; i < n; ++i)
        for (int k = 0; k < sweepTrials; ++k) sample(i, k, matches[i * sweepTrials + static_cast<std::size_t>(k)]);
}

// Finds the angle of least distance at each outer location and returns the mean of those found, or
// 0 when there are none. The samples and results are also appended to the level's log.
void PXHDRAutoAlignProcessor::buildRotation(float& rotation, ImageSlicerProjection& image, Bytes referenceData) {
    Value step = Value::dictionary();
    step.set("ProcessName", "Rotation");
    const platform::Size working = image.fullImageRepSizeForSize(workingImgRepSize());
    // Full-resolution pixels per working pixel: 4000 over 1000 gives 4. A working width of zero
    // falls back to 1 rather than dividing by it.
    const float scale = working.width > 0 ? static_cast<float>(image.imageSize().width / working.width) : 1.0f;
    SampleTable samples(sweepTrials, 8);

    float sum = 0;
    int count = 0;
    _NSMPoint records[8];
    Value rawData[8];
    // Every location but the centre, which a rotation about the centre hardly moves.
    static constexpr std::array<unsigned, 8> outerLocations{0, 1, 2, 3, 4, 5, 6, 7};
    std::array<_NSMPoint*, 8> rows;
    for (int l = 0; l < 8; ++l) rows[l] = samples.row(l);
    // Each angle is rendered once for all eight locations.
    distanceSweep(image, referenceData, rows, trialAngle, outerLocations, scale, true,
                  [](std::size_t, float a, ProjectionAlignment& alignment) { alignment.rotation = a; });
    for (int l = 0; l < 8; ++l) {
        _NSMPoint* row = rows[l];
        rawData[l] = valueDistArrayFromMassPoints(row, sweepTrials);
        float minimum = 0;
        // A location without a clear V is left out of the mean instead of counting as zero: 0.4
        // and 0.6 with six failures give 0.5, not 0.125.
        if (driftFromVShapedGraph(row, sweepTrials, minimum, true)) {
            sum += minimum;
            ++count;
            records[l] = {minimum, 0, 1};
        } else {
            records[l] = {0, 0, 0};
        }
    }
    rotation = count > 0 ? sum / float(count) : 0.0f;
    if (!std::isfinite(rotation)) {
        platform::log("Nan error detected rotation analyze. Rotation forced to zero.");
        rotation = 0;
    }
    // Logged after the check above, so the log holds the value the caller receives.
    step.set("AveragedRotation", rotation);
    for (int l = 0; l < 8; ++l) {
        Value entry = valueDistDictionaryFromMassPoint(records[l]);
        entry.set("RawDataAngleDrift", rawData[l]);
        step.set(alignmentLocationNames[l], std::move(entry));
    }
    currentLevelLogs_.append(std::move(step));
}

// Places each corner in two passes: first its turn about the centre, then its shift along the line
// to the centre. A corner whose angle is not found returns its base position with mass 0; one that
// fails only the shift keeps its turned position with mass 1.
void PXHDRAutoAlignProcessor::buildCornersDrift(ImageSlicerProjection& image, Bytes referenceData, _NSMPoint& upLeft,
                                                _NSMPoint& upRight, _NSMPoint& bottomLeft, _NSMPoint& bottomRight) {
    Value step = Value::dictionary();
    step.set("ProcessName", "CornersDrift");
    const platform::Size working = image.fullImageRepSizeForSize(workingImgRepSize());
    const platform::Size size = image.imageSize();
    const float scale = working.width > 0 ? static_cast<float>(size.width / working.width) : 1.0f;
    // Corner k is measured at location k: up-left, up-right, bottom-left, bottom-right.
    const Point base[4] = {image.upLeftCorner(), image.upRightCorner(), image.bottomLeftCorner(),
                           image.bottomRightCorner()};
    const Point centre{size.width * 0.5, size.height * 0.5};
    _NSMPoint* out[4] = {&upLeft, &upRight, &bottomLeft, &bottomRight};

    // A trial's corners: corner k at `p`, the others at their base values.
    auto setCorners = [&](ProjectionAlignment& a, std::size_t k, Point p) {
        Point corners[4] = {base[0], base[1], base[2], base[3]};
        corners[k] = p;
        a.upLeftCorner = corners[0];
        a.upRightCorner = corners[1];
        a.bottomLeftCorner = corners[2];
        a.bottomRightCorner = corners[3];
    };

    // The angle pass of every corner at once.
    SampleTable angles(sweepTrials, 4);
    static constexpr std::array<unsigned, 4> cornerLocations{0, 1, 2, 3};
    std::array<_NSMPoint*, 4> angleRows;
    for (int k = 0; k < 4; ++k) angleRows[k] = angles.row(k);
    // Each trial moves a single corner and is matched only at that corner's location, so none can
    // be shared: 4 corners × 31 angles make 124 plans.
    distanceSweep(image, referenceData, angleRows, trialAngle, cornerLocations, scale, false,
                  [&](std::size_t k, float a, ProjectionAlignment& alignment) {
                      setCorners(alignment, k, rotatePoint(base[k], a, centre));
                  });
    // x holds the angle, y the axial shift, and the mass tells whether the angle was found.
    _NSMPoint records[4];
    Point turned[4];
    Value angleData[4];
    for (int k = 0; k < 4; ++k) {
        _NSMPoint* row = angleRows[k];
        angleData[k] = valueDistArrayFromMassPoints(row, sweepTrials);
        float angle = 0;
        if (driftFromVShapedGraph(row, sweepTrials, angle, true)) {
            // Set only on success, so turned[k] may be used only for corners whose record has
            // mass.
            turned[k] = rotatePoint(base[k], angle, centre);
            *out[k] = {float(turned[k].x), float(turned[k].y), 1};
            records[k] = {angle, 0, 1};
        } else {
            *out[k] = {float(base[k].x), float(base[k].y), 0};
            records[k] = {0, 0, 0};
        }
    }

    // The axial pass of every corner whose angle was found, at once.
    auto moved = [&](unsigned k, float t) { return axialCornerPosition(turned[k], centre, t); };
    SampleTable shifts(sweepTrials, 4);
    // Packed lists: if only corners 0 and 3 passed, row 1 belongs to corner 3. Indexes from the
    // sweep must go through axialCorners to reach a corner.
    std::vector<unsigned> axialCorners;
    std::vector<_NSMPoint*> axialRows;
    for (unsigned k = 0; k < 4; ++k)
        if (hasMass(records[k])) axialCorners.push_back(k), axialRows.push_back(shifts.row(int(k)));
    distanceSweep(image, referenceData, axialRows, trialShift, axialCorners, scale, false,
                  [&](std::size_t i, float t, ProjectionAlignment& alignment) {
                      setCorners(alignment, axialCorners[i], moved(axialCorners[i], t));
                  });
    Value axialData[4];
    for (std::size_t i = 0; i < axialCorners.size(); ++i) {
        const unsigned k = axialCorners[i];
        _NSMPoint* row = axialRows[i];
        axialData[k] = valueDistArrayFromMassPoints(row, sweepTrials);
        float shift = 0;
        // On failure nothing is written, which leaves the turned position from the angle pass and
        // a logged shift of 0.
        if (driftFromVShapedGraph(row, sweepTrials, shift, true)) {
            const Point p = moved(k, shift);
            *out[k] = {float(p.x), float(p.y), 1};
            records[k].y = shift;
        }
    }

    for (int k = 0; k < 4; ++k) {
        Value entry = valueDistDictionaryFromMassPoint(records[k]);
        if (!axialData[k].isNull()) entry.set("RawDataAxialDrift", axialData[k]);
        entry.set("RawDataAngleDrift", angleData[k]);
        step.set(alignmentLocationNames[k], std::move(entry));
    }
    currentLevelLogs_.append(std::move(step));
}

} // namespace tonkara

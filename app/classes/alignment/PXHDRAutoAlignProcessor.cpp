// The alignment unit's job, its first phase (fast offset) and its last phase (offset sweep).
#include "app/classes/alignment/PXHDRAutoAlignProcessor.h"

#include "app/classes/alignment/ImageSlicerProjectionValue.h"
#include "app/classes/imaging/PointValue.h"
#include "app/classes/alignment/SweepAnalysis.h"

#include "engine/PXValue.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/graphics/BitmapImageRep.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>

namespace tonkara {

using platform::Point;
using platform::Size;
using platform::Value;

PX_REGISTER_CLASS(PXHDRAutoAlignProcessor)

namespace {

// Looks at the coordinates only. Callers that need a found record test hasMass as well, because a
// record of mass 0 can hold finite coordinates.
bool finite(const _NSMPoint& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// An offset as the store keeps it: truncated toward zero (values beyond any picture are clamped).
int wholeOffset(float v) { return static_cast<int>(std::trunc(std::clamp(v, -1.0e9f, 1.0e9f))); }

// Working pixels by which the offset sweep's trials may disagree on the aligned shift: the
// matcher's own limit for its two one-way results.
constexpr float agreementTolerance = 2.0f;

// Rounding halves away from zero, in float.
float rounded(float v) { return std::round(v); }

// Every location, in index order.
constexpr std::array<unsigned, 9> allLocations{0, 1, 2, 3, 4, 5, 6, 7, 8};

} // namespace

PXHDRAutoAlignProcessor::PXHDRAutoAlignProcessor() = default;

PXHDRAutoAlignProcessor::~PXHDRAutoAlignProcessor() { detachOutlets(); }

namespace {

// Working-size buffers handed from one trial task to the next: a fresh one per trial costs its
// page faults. What a trial leaves outside its windows is never read.
class PixelBuffers {
public:
    // Gives an empty vector when no buffer is free, so the pool grows to at most the number of
    // trials running at once. A reused buffer still holds the pixels of an earlier trial.
    std::vector<std::uint8_t> take() {
        std::lock_guard lock(mutex_);
        if (free_.empty()) return {};
        std::vector<std::uint8_t> pixels = std::move(free_.back());
        free_.pop_back();
        return pixels;
    }
    void give(std::vector<std::uint8_t> pixels) {
        std::lock_guard lock(mutex_);
        free_.push_back(std::move(pixels));
    }
private:
    std::mutex mutex_;
    std::vector<std::vector<std::uint8_t>> free_;
};

} // namespace

PXHDRAutoAlignProcessor::Trial PXHDRAutoAlignProcessor::trialRender(ImageSlicerProjection& image,
                                                                    std::span<const unsigned> locations) {
    Trial trial;
    // The size the render must have to count as drawn in windows; any other size returned below
    // leads to the whole render, still under the same image lock.
    const Size working = image.fullImageRepSizeForSize(workingImgRepSize());
    std::lock_guard imageLock(image);
    // The matcher reads its windows only: the rest of the working render is not drawn.
    std::vector<platform::Rect> windows;
    for (unsigned l : locations) windows.push_back(matchWindow(l, working));
    trial.size = image.drawFullImageWindows(workingImgRepSize(), windows, trial.pixels);
    if (trial.size == working) return trial;

    // A store that cannot draw windows (tile mode) renders the whole picture.
    return wholeRender(image);
}

PXHDRAutoAlignProcessor::Trial PXHDRAutoAlignProcessor::wholeRender(ImageSlicerProjection& image) {
    // The bitmap belongs to the store's output slot: copied before the next render replaces it.
    Trial trial;
    std::shared_ptr<platform::BitmapImageRep> rep = image.fullImageRepForSize(workingImgRepSize());
    // The matcher reads three bytes per pixel, so any other format is returned as an empty trial
    // of size 0 x 0, which gives no match against the reference.
    if (!rep || rep->bitsPerSample() != 8 || rep->samplesPerPixel() != 3) return trial;
    const std::size_t row = static_cast<std::size_t>(rep->pixelsWide()) * 3;
    trial.pixels.resize(row * static_cast<std::size_t>(rep->pixelsHigh()));
    // Copied row by row because a bitmap's rows may be longer than width x 3 bytes, while the
    // matcher expects them without padding.
    for (int y = 0; y < rep->pixelsHigh(); ++y) std::copy_n(rep->row(y), row, trial.pixels.data() + y * row);
    trial.size = {double(rep->pixelsWide()), double(rep->pixelsHigh())};
    return trial;
}

_NSMPoint PXHDRAutoAlignProcessor::matchTrial(const Trial& trial, Bytes referenceData, unsigned location) {
    return locateOffsetForImageBuffer(trial.pixels, referenceData, trial.size, location);
}

std::vector<_NSMPoint> PXHDRAutoAlignProcessor::matchTrials(ImageSlicerProjection& image, Bytes referenceData,
                                                            std::span<const TrialPlan> trials) {
    struct Item {
        std::size_t trial;
        unsigned location;
    };
    // Flattens the trials into (trial, location) pairs in the order promised to the callers: with
    // nine locations per trial, location 8 of trial 2 is item 2 x 9 + 8 = 26.
    std::vector<Item> items;
    for (std::size_t t = 0; t < trials.size(); ++t)
        for (unsigned l : trials[t].locations) items.push_back({t, l});
    // Sized before the tasks start: each task writes only its own element, so the results need no
    // lock and their order does not depend on which task ends first.
    std::vector<_NSMPoint> matches(items.size());

    const Size working = image.fullImageRepSizeForSize(workingImgRepSize());
    std::lock_guard imageLock(image);
    std::unique_ptr<ImageSlicerProjection::WindowRenders> renders = image.windowRenders(workingImgRepSize());
    if (renders && renders->size() == working) {
        // Each (trial, location) pair draws the location's window at the trial's alignment and
        // matches it: the windows do not overlap, so a trial costs one render however it is cut.
        PixelBuffers buffers;
        // The call returns only when every item is done, so the tasks may refer to the locals of
        // this function, and the image lock taken above covers all of them.
        platform::dispatch::Queue::global(platform::dispatch::Priority::Default).apply(items.size(), [&](std::size_t n) {
            const Item& item = items[n];
            std::vector<std::uint8_t> pixels = buffers.take();
            const platform::Rect window = matchWindow(item.location, working);
            renders->draw(trials[item.trial].alignment, {&window, 1}, pixels);
            matches[n] = locateOffsetForImageBuffer(pixels, referenceData, working, item.location);
            buffers.give(std::move(pixels));
        });
        return matches;
    }
    // Without window renders each trial is set on the store and rendered whole, one after another.
    renders.reset();
    // Counts through the matches in the same trial and location order as the item list, so both
    // ways of rendering fill the same elements.
    std::size_t n = 0;
    for (const TrialPlan& plan : trials) {
        // This path changes the store itself. A caller that needs the earlier alignment afterwards
        // must set it again, as the job does after the rotation and corner phases.
        image.setAlignment(plan.alignment);
        const Trial trial = wholeRender(image);
        for (unsigned l : plan.locations) matches[n++] = matchTrial(trial, referenceData, l);
    }
    return matches;
}

std::vector<_NSMPoint> PXHDRAutoAlignProcessor::sweepMatches(
    ImageSlicerProjection& image, Bytes referenceData, int count, std::span<const unsigned> locations,
    const std::function<void(int, ProjectionAlignment&)>& setup) {
    const ProjectionAlignment start = image.alignment();
    // Every plan starts as a copy of the same alignment, so the changes made by setup do not add
    // up from trial to trial. A negative count is taken as 0 before it becomes an unsigned size.
    std::vector<TrialPlan> plans(static_cast<std::size_t>(std::max(count, 0)), TrialPlan{start, locations});
    for (int k = 0; k < count; ++k) setup(k, plans[static_cast<std::size_t>(k)].alignment);
    return matchTrials(image, referenceData, plans);
}

// The return value tells whether a job was taken from the input, not whether it succeeded: a
// cancelled job also returns true, but without a result.
bool PXHDRAutoAlignProcessor::process() {
    auto job = inputValueForKey<plexa::PXDictionary>("DataInfo");
    if (!job) return false;
    const std::string path = job->stringForKey("Path");
    const plexa::PXRef imageIndex = job->objectForKey("ImageIndex");
    logs_ = Value::array();
    currentLevelLogs_ = Value();

    auto referenceValue = propertyValueForKey<ImageSlicerProjectionValue>("ImageSlicerRef");
    auto analyzer = propertyValueForKey<DynamicAnalyzer>("DynamicAnalyzer");
    auto data = propertyValueForKey<plexa::PXValue>("ImageSlicerRefRepData");
    static const platform::Bytes noData;
    // Without the property the job sees empty data, which cannot match the byte count of a
    // picture, so any photograph but the reference itself is refused.
    const platform::Bytes& referenceData = data ? data->value().toData() : noData;

    _NSMPoint offset{};
    float rotation = 0;
    Point upLeft, upRight, bottomRight, bottomLeft;
    bool aligned = false;
    const std::uint8_t ran =
        compareImageRef(referenceValue ? referenceValue->imageSlicer() : nullptr, referenceData, analyzer.get(), path,
                        offset, rotation, upLeft, upRight, bottomRight, bottomLeft, aligned);
    // Cancelled: the logs are dropped and nothing is put on "Return", so no half-finished
    // alignment leaves the unit.
    if (!ran) {
        logs_ = Value();
        currentLevelLogs_ = Value();
        return true;
    }
    // The step list is still null when the job ended before the phases, as for the reference's own
    // job or a refused one; "Logs" is then an empty array.
    if (!currentLevelLogs_.isNull()) logs_.append(currentLevelLogs_);
    // What the store would refuse to keep never leaves the unit.
    if (!std::isfinite(rotation)) rotation = 0;
    Value result = Value::dictionary();
    // One coordinate that is not finite sets both to 0, so a half-valid offset is not handed out.
    result.set("Offset", pointValue({finite(offset) ? offset.x : 0.0, finite(offset) ? offset.y : 0.0}));
    result.set("Rotation", rotation);
    result.set("UpLeftCorner", pointValue(upLeft));
    result.set("UpRightCorner", pointValue(upRight));
    result.set("BottomRightCorner", pointValue(bottomRight));
    result.set("BottomLeftCorner", pointValue(bottomLeft));
    result.set("Logs", logs_);
    result.set("Aligned", aligned);
    setOutputValueForKey(plexa::PXDictionary::fromValue(result)->with("ImageIndex", imageIndex), "Return");
    logs_ = Value();
    currentLevelLogs_ = Value();
    return true;
}

// The phases build on each other through the store: each result is set on the image before the
// next phase, whose trials start from the image's current alignment. Changing the order of phases
// or setters changes what the later sweeps measure.
std::uint8_t PXHDRAutoAlignProcessor::compareImageRef(const std::shared_ptr<ImageSlicerProjection>& reference,
                                                      Bytes referenceData, const DynamicAnalyzer* analyzer,
                                                      const std::string& path, _NSMPoint& offset, float& rotation,
                                                      Point& upLeft, Point& upRight, Point& bottomRight,
                                                      Point& bottomLeft, bool& aligned) {
    aligned = false;
    if (isCanceled()) return 0;
    // Jobs that end early still report every remaining step. numberOfSteps here is this class's
    // own, which hides the base's, so starting from 1 reports steps 1 to 4.
    auto progressToTheEnd = [this](int from) {
        for (int step = from; step <= numberOfSteps(); ++step) reportProgress(step);
    };
    if (reference) {
        upLeft = reference->upLeftCorner();
        upRight = reference->upRightCorner();
        bottomRight = reference->bottomRightCorner();
        bottomLeft = reference->bottomLeftCorner();
        // The reference's values are the starting point. The mass of 0 marks the offset as not
        // found until a phase replaces the record.
        offset = {float(reference->xOffset()), float(reference->yOffset()), 0};
        if (reference->slicesPath() == path) {
            // The reference aligns to itself.
            progressToTheEnd(1);
            aligned = true;
            return 1;
        }
    }
    if (isCanceled()) return 0;

    auto image = ImageSlicerProjection::imageSlicerAtPath(path);
    image->setFullBufferCache(true);
    image->setAutoreleaseCache(false);
    image->clearAlignment();

    // A photograph that cannot be compared keeps its own, unaligned state.
    auto refuse = [&](const std::string& reason) {
        addLog("Alignment of " + path + " refused: " + reason);
        offset = {0, 0, 0};
        rotation = 0;
        upLeft = image->upLeftCorner();
        upRight = image->upRightCorner();
        bottomRight = image->bottomRightCorner();
        bottomLeft = image->bottomLeftCorner();
        progressToTheEnd(1);
        // A refusal counts as a job that ran to its end, so its result is sent, with "Aligned"
        // left false.
        return std::uint8_t{1};
    };
    if (!reference) return refuse("no reference photograph.");
    const Size working = image->fullImageRepSizeForSize(workingImgRepSize());
    // Tested before the byte count: for a picture of size 0 that count would be 0 and would equal
    // empty reference data.
    if (working.width < 1 || working.height < 1) return refuse("the image folder holds no picture.");
    // Both renders are compared byte for byte at one size; a working size of 1024 x 683, for
    // example, needs 1024 x 683 x 3 = 2098176 bytes.
    if (referenceData.size() != static_cast<std::size_t>(working.width) * static_cast<std::size_t>(working.height) * 3)
        return refuse("the photograph is not of the reference's size.");

    // Renders from now on show the photograph with the reference's brightness.
    if (analyzer)
        if (auto curve = analyzer->buildDynamicForImageSlicer(*image)) image->setForcedLumTransformationCurve(*curve);
    // Loads the whole-image buffers (a trial without windows draws nothing).
    trialRender(*image, {});
    // Created only after the refusals, because buildFastOffset and buildOffset append their steps
    // to this array.
    currentLevelLogs_ = Value::array();

    reportProgress(1);
    if (isCanceled()) return 0;
    // The fast offset matches on the smooth render (bilinear, black outside the picture); the
    // sweeps then resample with nearest sampling, white outside the picture.
    buildFastOffset(offset, *image, referenceData);
    image->setFastDisplayMode(true);
    image->setWhiteBackground(true);
    reportProgress(2);
    // When the fast offset found nothing, the store keeps its cleared offset and the later phases
    // search from there.
    if (hasMass(offset) && finite(offset)) {
        image->setXOffset(wholeOffset(offset.x));
        image->setYOffset(wholeOffset(offset.y));
    }
    if (isCanceled()) return 0;
    buildRotation(rotation, *image, referenceData);
    image->setRotation(rotation);
    reportProgress(3);
    if (isCanceled()) return 0;

    _NSMPoint corners[4];
    buildCornersDrift(*image, referenceData, corners[0], corners[1], corners[2], corners[3]);
    // The order follows the corner phase's records, with bottom left before bottom right, while
    // this method's own parameters have bottom right first. A mix-up would swap two corners
    // without any error.
    Point* targets[4] = {&upLeft, &upRight, &bottomLeft, &bottomRight};
    for (int k = 0; k < 4; ++k)
        if (hasMass(corners[k]) && finite(corners[k])) *targets[k] = {corners[k].x, corners[k].y};
    reportProgress(4);
    image->setUpLeftCorner(upLeft);
    image->setUpRightCorner(upRight);
    image->setBottomLeftCorner(bottomLeft);
    image->setBottomRightCorner(bottomRight);
    if (isCanceled()) return 0;

    buildOffset(offset, *image, referenceData);
    // The last phase leaves the record untouched when it finds nothing, so an offset found by the
    // fast phase alone also counts as an alignment.
    aligned = hasMass(offset) && finite(offset);
    return 1;
}

void PXHDRAutoAlignProcessor::buildFastOffset(_NSMPoint& offset, ImageSlicerProjection& image, Bytes referenceData) {
    Value step = Value::dictionary();
    step.set("ProcessName", "FastOffset");
    const Trial render = trialRender(image, allLocations);
    // Full-resolution pixels per working pixel: a picture 6000 wide rendered 1024 wide gives about
    // 5.86. The value 1 only avoids a division by zero after a failed render.
    const float scale = render.size.width > 0 ? static_cast<float>(image.imageSize().width / render.size.width) : 1.0f;
    const int x0 = image.xOffset(), y0 = image.yOffset();

    _NSMPoint found[9];
    {
        // The nine locations at once: a fixed fan-out, not a split of rows.
        using namespace platform::dispatch;
        Group group;
        Queue& queue = Queue::global(Priority::Default);
        for (unsigned l = 0; l < 9; ++l)
            group.async(queue, [&, l] { found[l] = matchTrial(render, referenceData, l); });
        // The tasks hold references to the render and the result array on this stack frame, so the
        // method must not go on before all nine have ended.
        group.wait();
    }
    // The centre counts four times as much as any outer location. With eight outer matches of mass
    // 1 this gives 8 + 4 = 12, the full mass logged below.
    found[8].mass *= 4;
    // Outer locations are paired with the one opposite them across the centre: left with right, up
    // with bottom, and the two diagonals. A remaining turn about the centre shifts the two of a
    // pair in opposite directions.
    const _NSMPoint records[5] = {found[8], mergeMassPoints(found[5], found[4], scale),
                                  mergeMassPoints(found[6], found[7], scale), mergeMassPoints(found[0], found[3], scale),
                                  mergeMassPoints(found[1], found[2], scale)};
    for (unsigned l = 0; l < 9; ++l) step.set(alignmentLocationNames[l], dictionaryFromMassPoint(found[l]));
    step.set("MassOfControlPoints", 12);

    const _NSMPoint avg = averageMassPoints(records, 5);
    if (avg.x != notFoundCoordinate && finite(avg)) {
        // The matches are in working pixels and the offset in full-resolution ones: an average of
        // 3.3 at scale 5 is 16.5, rounded to 17 and added to the store's offset.
        offset = {float(x0) + rounded(scale * avg.x), float(y0) + rounded(scale * avg.y), avg.mass};
        step.set("AveragedOffset", dictionaryFromMassPoint(offset));
    } else {
        step.set("AveragedOffset", dictionaryFromMassPoint(avg));
    }
    currentLevelLogs_.append(std::move(step));
}

// Moves the photograph by known shifts and takes the shift at which the remaining correction
// becomes 0. If 30 pixels are missing at scale 5, a shift of 0 leaves 6 working pixels, a shift of
// 20 leaves 2, and the fitted line crosses zero at 30.
void PXHDRAutoAlignProcessor::buildOffset(_NSMPoint& offset, ImageSlicerProjection& image, Bytes referenceData) {
    constexpr int trials = 21;
    Value step = Value::dictionary();
    step.set("ProcessName", "Offset");
    const Size working = image.fullImageRepSizeForSize(workingImgRepSize());
    const float scale = working.width > 0 ? static_cast<float>(image.imageSize().width / working.width) : 1.0f;
    const float x0 = static_cast<float>(image.xOffset()), y0 = static_cast<float>(image.yOffset());

    // One row per location with one record per trial, so the tables are read as [location][trial]
    // although the trial count is passed first.
    void** xTable = alloc2DBuffer(trials, 9, sizeof(_NSMPoint));
    void** yTable = alloc2DBuffer(trials, 9, sizeof(_NSMPoint));
    // Frees both tables however the method is left, including by an exception from the sweep.
    struct Free {
        void** a;
        void** b;
        ~Free() {
            free2DBuffer(a, trials, 9);
            free2DBuffer(b, trials, 9);
        }
    } freeTables{xTable, yTable};

    // Trial 0 is -100, trial 10 is the unshifted store and trial 20 is +100.
    auto shift = [](int k) { return -100.0f + 10.0f * float(k); };
    // Each offset is rendered once for all nine locations.
    const std::vector<_NSMPoint> matches =
        sweepMatches(image, referenceData, trials, allLocations, [&](int k, ProjectionAlignment& a) {
            // The store's offset is a whole number and the shifts are multiples of 10, so nothing
            // is cut off here and the shift recorded for the fit is the one actually drawn.
            a.xOffset = wholeOffset(x0 + shift(k));
            a.yOffset = wholeOffset(y0 + shift(k));
        });
    _NSMPoint r[9];
    for (unsigned l = 0; l < 9; ++l) {
        auto* xs = static_cast<_NSMPoint*>(xTable[l]);
        auto* ys = static_cast<_NSMPoint*>(yTable[l]);
        for (int k = 0; k < trials; ++k) {
            const float t = shift(k);
            const _NSMPoint& m = matches[static_cast<std::size_t>(k) * allLocations.size() + l];
            // A trial counts only when both coordinates were found. Otherwise it keeps its place
            // and shift with mass 0, so each row still has 21 records.
            if (m.x != notFoundCoordinate && m.y != notFoundCoordinate) xs[k] = {t, m.x, 1}, ys[k] = {t, m.y, 1};
            else xs[k] = ys[k] = {t, 0, 0};
        }
        // The log keeps every match; the lines are fitted through the ones that agree only.
        const Value rawX = xyArrayFromMassPoints(xs, trials), rawY = xyArrayFromMassPoints(ys, trials);
        // A trial's shift plus scale x residual estimates the aligned shift, which should be the
        // same for all trials: at scale 5, shift 0 with residual 6 and shift 20 with residual 2
        // both give 30.
        dropDisagreeingShiftTrials(xs, ys, trials, scale, agreementTolerance);
        float cx = 0, cy = 0;
        const bool acceptedX = regressionZeroCrossing(xs, trials, cx);
        const bool acceptedY = regressionZeroCrossing(ys, trials, cy);
        // Both axes must have an accepted crossing; a location with only one gets mass 0.
        r[l] = acceptedX && acceptedY ? _NSMPoint{cx, cy, 1} : _NSMPoint{0, 0, 0};
        if (l == centerLocation) r[l].mass *= 4;
        Value entry = dictionaryFromMassPoint(r[l]);
        entry.set("RawDataXDrift", rawX);
        entry.set("RawDataYDrift", rawY);
        step.set(alignmentLocationNames[l], std::move(entry));
    }
    const _NSMPoint records[5] = {r[8], mergeMassPoints(r[4], r[5], scale), mergeMassPoints(r[6], r[7], scale),
                                  mergeMassPoints(r[0], r[3], scale), mergeMassPoints(r[1], r[2], scale)};
    step.set("MassOfControlPoints", 12);

    const _NSMPoint avg = averageMassPoints(records, 5);
    // Leaves the caller's record as it was, so an offset from the fast phase survives; the log
    // still shows that this phase found nothing.
    if (avg.x == notFoundCoordinate || !finite(avg)) {
        step.set("AveragedOffset", dictionaryFromMassPoint(avg));
    } else {
        // No scale is applied here, unlike in the fast offset: the crossings are shifts, already
        // in full-resolution pixels. They count from the store's offset, which the sweep started
        // from.
        offset = {x0 + rounded(avg.x), y0 + rounded(avg.y), avg.mass};
        step.set("AveragedOffset", dictionaryFromMassPoint(offset));
    }
    currentLevelLogs_.append(std::move(step));
}

} // namespace tonkara

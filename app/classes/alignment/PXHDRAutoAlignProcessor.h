#pragma once
// The alignment unit: aligns one photograph of a bracketed set to the reference per job. Each job
// opens the photograph's image folder, maps its renders onto the reference's brightness, and finds
// in four phases (fast offset, rotation sweep, corner-drift sweep, offset sweep) an offset, a
// rotation and four corner positions that make its working render match the reference's. Runs on
// the unit's worker thread (thread mode 1); the trials of a sweep run as parallel tasks on the
// default-priority global queue, each with its own alignment and only inside the match windows,
// while the sweep holds the photograph's image lock around them all.
//
// Job ("DataInfo"): {"Path": image folder, "ImageIndex": int}.
// Result ("Return"), positions in full-resolution pixels of the photograph: "ImageIndex" (the job's),
// "Offset" (point, whole numbers), "Rotation" (float, degrees, always a number), "UpLeftCorner",
// "UpRightCorner", "BottomRightCorner", "BottomLeftCorner" (points), "Logs" (the job log: one step
// list, empty for the reference's own job) and "Aligned" (bool): false when no phase found an
// offset, or the job was refused (a photograph of another size than the reference, an image
// folder without picture, no reference); the other values are then the photograph's unaligned
// state and must not be taken for an alignment.
#include "app/classes/alignment/PXAutoAlignProcessor.h"

#include "app/classes/alignment/DynamicAnalyzer.h"
#include "app/classes/imaging/ImageSlicerProjection.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace tonkara {

class PXHDRAutoAlignProcessor : public PXAutoAlignProcessor {
    PX_DECLARE_UNIT_CLASS(PXHDRAutoAlignProcessor, "PXHDRAutoAlignProcessor", PXAutoAlignProcessor, "Tonkara-HDR")
public:
    using Bytes = std::span<const std::uint8_t>;

    PXHDRAutoAlignProcessor();
    ~PXHDRAutoAlignProcessor() override;

    // One job: false when no job is waiting; otherwise the job runs and its result goes to "Return"
    // (nothing when the run was cancelled meanwhile).
    bool process() override;

    // The job operation: 1 when the job ran to its end, 0 when it was cancelled (polled between
    // phases). In/out: the offset record (mass 0 until a phase found an offset), the rotation and
    // the four corners. `aligned` tells whether the values are an alignment (see the header).
    std::uint8_t compareImageRef(const std::shared_ptr<ImageSlicerProjection>& reference, Bytes referenceData,
                                 const DynamicAnalyzer* analyzer, const std::string& path, _NSMPoint& offset,
                                 float& rotation, platform::Point& upLeft, platform::Point& upRight,
                                 platform::Point& bottomRight, platform::Point& bottomLeft, bool& aligned);

    // Phase 1: nine matches on one working render; moves the offset record by the averaged
    // correction (scaled to full-resolution pixels), or leaves it when nothing was found.
    void buildFastOffset(_NSMPoint& offset, ImageSlicerProjection& image, Bytes referenceData);
    // Phase 2: 31 rotations from -3 to +3 degrees at the eight outer locations; the mean of the
    // V-shape minima found, 0 when none (never NaN).
    void buildRotation(float& rotation, ImageSlicerProjection& image, Bytes referenceData);
    // Phase 3: each corner turned about the image centre, then moved along the line from the centre
    // through it. Each record holds the corner's new position with mass 1, or its starting position
    // with mass 0 when its angle was not found.
    void buildCornersDrift(ImageSlicerProjection& image, Bytes referenceData, _NSMPoint& upLeft, _NSMPoint& upRight,
                           _NSMPoint& bottomLeft, _NSMPoint& bottomRight);
    // Phase 4: 21 offsets from -100 to +100 pixels on both axes at each of the nine locations; the
    // zero crossings of the residuals give the offset, or the record is left when nothing was found.
    void buildOffset(_NSMPoint& offset, ImageSlicerProjection& image, Bytes referenceData);

    // `point` turned by `degrees` about `center` (a positive angle turns clockwise when y grows
    // upward), in the single-precision steps the sweeps rely on.
    static platform::Point rotatePoint(platform::Point point, float degrees, platform::Point center);

    // Where the axial pass puts a turned corner for a shift: x moved by `shift` along the line from
    // the centre through the corner (float steps); a corner with the centre's x moves by `shift` in y.
    static platform::Point axialCornerPosition(platform::Point turned, platform::Point centre, float shift);

    static platform::Size workingImgRepSize() { return {1024, 1024}; }
    static int numberOfSteps() { return 4; }
    // Whether a result dictionary (as handed out on "Return", or converted to a Value) is an alignment.
    static bool isAlignedResult(const platform::Value& result) { return result["Aligned"].toBool(); }

private:
    // A working render: bottom row first, rows of exactly width x 3 bytes (empty when the render
    // failed). Only the match windows of the locations it was made for are drawn.
    struct Trial {
        std::vector<std::uint8_t> pixels;
        platform::Size size;
    };
    // Under the image lock, the photograph's working render as the store is aligned, drawn inside
    // the match windows of `locations` (whole, in a store that cannot draw windows).
    static Trial trialRender(ImageSlicerProjection& image, std::span<const unsigned> locations);
    // The whole working render as the store is aligned (the caller holds the image lock).
    static Trial wholeRender(ImageSlicerProjection& image);
    // The matcher on a trial render against the reference at `location`.
    static _NSMPoint matchTrial(const Trial& trial, Bytes referenceData, unsigned location);
    // One trial of a sweep: the photograph at `alignment`, matched at each of `locations`.
    struct TrialPlan {
        ProjectionAlignment alignment;
        std::span<const unsigned> locations;
    };
    // The match of every trial at each of its locations, trial by trial in plan order and within a
    // trial in the order of its locations. Trials are independent: the store's alignment is not
    // changed, each trial draws its own from one snapshot of the store, taken under the image lock
    // that the call holds throughout, and the (trial, location) pairs run side by side as tasks on
    // the default-priority queue. A store that cannot draw windows renders the trials one after
    // another, whole, each set on the store (left at the last trial's alignment).
    static std::vector<_NSMPoint> matchTrials(ImageSlicerProjection& image, Bytes referenceData,
                                              std::span<const TrialPlan> trials);
    // `count` trials from the store's alignment, each changed by setup(k, alignment) and rendered
    // once for all `locations`; the match of locations[i] in trial k is element k x locations.size() + i.
    static std::vector<_NSMPoint> sweepMatches(ImageSlicerProjection& image, Bytes referenceData, int count,
                                               std::span<const unsigned> locations,
                                               const std::function<void(int, ProjectionAlignment&)>& setup);
    // Sweep rows of 31 trials, row i for locations[i], each trial changing the store's alignment by
    // apply(i, value(k), alignment): with `sharedTrials` trial k is one render for every row (apply
    // gets row 0), otherwise each row has trials of its own. Each trial is matched and recorded as
    // (value, residual distance in full-resolution pixels, 1), or (value, 0, 0) when the matcher
    // found nothing.
    static void distanceSweep(ImageSlicerProjection& image, Bytes referenceData, std::span<_NSMPoint* const> rows,
                              float (*value)(int), std::span<const unsigned> locations, float scale,
                              bool sharedTrials,
                              const std::function<void(std::size_t, float, ProjectionAlignment&)>& apply);
};

} // namespace tonkara

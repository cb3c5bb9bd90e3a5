#pragma once
// The exposure-compensation curve: for one photograph of a bracketed set, a 65536-entry table that
// maps each 16-bit luminance level of the photograph onto the level the reference photograph shows
// at the same places, worked out from the two image folders' 8-bit thumbnails only. Installed with
// ImageSlicer::setForcedLumTransformationCurve so that the photograph renders with the reference's
// brightness. One analyser is shared by the whole program (also as the alignment units' property),
// never duplicated; curve requests may run on several threads at once.
#include "app/classes/imaging/ImageSlicer.h"
#include "engine/PXObject.h"

#include "platform/foundation/Value.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/Geometry.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tonkara {

class DynamicAnalyzer : public plexa::PXObject {
    PX_DECLARE_VALUE_CLASS(DynamicAnalyzer, "DynamicAnalyzer", &plexa::PXClass::NSObject())
public:
    using PointList = std::vector<platform::Point>;
    using Curve = std::vector<std::int32_t>;   // 65536 levels 0..65535, indexed by input level
    static constexpr int curveSize = 65536;

    static std::shared_ptr<DynamicAnalyzer> make() { return std::shared_ptr<DynamicAnalyzer>(new DynamicAnalyzer); }
    DynamicAnalyzer(const DynamicAnalyzer&) = delete;
    DynamicAnalyzer& operator=(const DynamicAnalyzer&) = delete;

    // Takes the reference photograph's thumbnail (its originalCurveImageRep) as the reference render;
    // a store without one unloads the reference. Curves being computed keep the render they started
    // with. Call before starting the computations that should use it.
    void loadReferenceImageSlicer(const ImageSlicer& reference);
    // The reference render, or nullptr when none is loaded.
    std::shared_ptr<const platform::BitmapImageRep> imgRepRef() const;
    // The photograph's curve (65536 entries in 0..65535), or nullopt when no reference is loaded, a
    // thumbnail cannot be read or fewer than two level pairs exist. A photograph darker than the
    // reference has its levels paired by rank (rankDeltaArrayWithImageRep), as the two are not
    // aligned yet; a brighter one by place (deltaArrayWithImageRep). Decodes the thumbnail afresh on
    // every call; no side effects, safe from any thread.
    std::optional<Curve> buildDynamicForImageSlicer(const ImageSlicer& photograph) const;
    // The analyser is shared: a copy is the same instance.
    std::shared_ptr<const DynamicAnalyzer> copyWithZone() const;

    // ---- Building blocks of the curve, each usable alone ----
    // For every non-zero 8-bit level b of render B, the point (b x 256, mean x 256 of A's non-zero
    // samples at the places where B shows b), in increasing x. Each render is read with its own
    // size: where the sizes differ, a place of A is matched to the same relative place of B.
    // Out-values: largest x, largest mean, truncated mean of the means (0 without points). nullopt,
    // with the out-values untouched, when a render is absent.
    static std::optional<PointList> deltaArrayWithImageRep(const platform::BitmapImageRep* a,
                                                           const platform::BitmapImageRep* b, int& maxX,
                                                           int& maxY, int& average);
    // The same list with A's levels read at the same ranks instead of the same places: B's samples
    // of level b are the run of B's samples, sorted by level, that b occupies; the point's y is the
    // mean x 256 of A's samples over the same fraction of A's sorted samples. Two renders of one
    // scene at different exposures then pair up whether or not they are aligned, and give the list
    // deltaArrayWithImageRep gives for aligned renders whose levels follow each other. Every sample
    // counts, zeros included; B's level 0 gives no point. Out-values and nullopt as there.
    static std::optional<PointList> rankDeltaArrayWithImageRep(const platform::BitmapImageRep* a,
                                                               const platform::BitmapImageRep* b, int& maxX,
                                                               int& maxY, int& average);
    // The response curve of a level-pair list whose maxima are maxX and maxY (guide points from
    // windowed regressions, smoothed, then filled to 65536 entries); nullopt below 2 points.
    static std::optional<Curve> buildFullDynamicArray(const PointList& points, int maxX, int maxY);
    // The value at `level` of a line fitted to the points whose x lies in a window of `width` levels
    // around it (narrowed symmetrically near 0 and 65535), truncated and clamped to 0..65535; 0 when
    // the fit is undefined. `representativePoints` receives the number of points in the window.
    static int regressionFor(int level, int width, const PointList& points, int& representativePoints);
    // The open Bézier chain (smooth factor 0.75) through the points, keeping the samples whose x lies
    // in 0..65535.
    static PointList bezierExtrapolationForArray(const PointList& points);
    // The 65536-entry table through consecutive points scaled by maxValue / 65535, linear between
    // them; pairs running backward are skipped. Entries past the last interpolated one repeat it (or
    // are defaultValue, at least 0, when that is <= 0).
    static Curve linearExtrapolationForArray(const PointList& points, int maxValue, int defaultValue);
    // Least-squares line y = a x + b in single precision; 0 and 0 for an empty list.
    static void linearRegressionForPoints(const PointList& points, float& a, float& b);

    // ---- Diagnostics (nothing in the program calls them) ----
    // Writes the four integer lists "RawSample", "RawModel", "ResponseCurve", "CompensationCurve" as
    // ';'-separated lines to `out`; answers the "Ref;ResponseCurve" text meant for the clipboard.
    static std::string traceLogs(const platform::Value& logs, std::ostream& out);
    // Every inner point's y replaced by the mean of its own and its neighbours' y (ends kept); lists of
    // fewer than three points come back as they are.
    static PointList lowPass(const PointList& points);
    // Entries 0, 256, ..., 65280 and the last one (257 entries of a full curve).
    static Curve reduceArray(const Curve& curve);
    // Logs the smallest and largest tile "Average" of the stores over the reference's tiles.
    static void buildDynamicsForImageSlices(const std::vector<std::shared_ptr<ImageSlicer>>& stores,
                                            const ImageSlicer& reference);
    // Not worked out: always nullopt.
    static std::optional<Curve> compensationCurveForResponseCurve(const Curve& responseCurve);

private:
    DynamicAnalyzer() = default;

    mutable std::mutex referenceMutex_;   // guards the pointer only; the render is never changed
    std::shared_ptr<const platform::BitmapImageRep> imgRepRef_;
};

// Least-squares line through n points: slope, intercept and the signed correlation (negative when
// the slope is negative or NaN). With n <= 0 nothing is written.
void leastSquaresLineFit(const double* x, const double* y, int n, double& slope, double& intercept,
                         double& correlation);

} // namespace tonkara

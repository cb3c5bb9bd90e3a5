#pragma once
// Reading the result of a sweep off its samples (value tried in x, distance or residual in y): where
// a residual line crosses zero, and where a V-shaped distance curve has its minimum. Records without
// mass are skipped. Reentrant; they touch only their arguments.
#include "app/classes/alignment/MassPoint.h"

#include <string>

namespace tonkara {

// The x at which the least-squares line through the samples with mass reaches y = 0. Accepted (true,
// `position` set) when at least 4 samples have mass and the crossing is a number between the first
// and the last of them in record order, both included; otherwise false with `position` = 0.
bool regressionZeroCrossing(const _NSMPoint* samples, int count, float& position);

// Drops the offset sweep's trials that disagree with the others on where the photograph aligns.
// Trial k shifted the photograph by xs[k].x = ys[k].x full-resolution pixels on both axes and
// measured the residual (xs[k].y, ys[k].y) in working pixels, `scale` full pixels each; a true
// match says the residual vanishes at the shift x + y × scale on each axis, so true matches agree
// on that shift and false ones (repeating texture, noise, a shift beyond what the matcher sees)
// do not. Keeps the largest group of trials whose shifts agree within `tolerance` working pixels
// on both axes, and clears the mass of the others in both arrays; when another group of that size
// lies elsewhere the answer is ambiguous and every trial's mass is cleared. A sweep whose trials
// all agree is left as it is.
void dropDisagreeingShiftTrials(_NSMPoint* xs, _NSMPoint* ys, int count, float scale, float tolerance);

// The x of the minimum of a V-shaped curve sampled in increasing x: the crossing of the lines fitted
// to the left and right arms, each arm being the samples from its end whose y stays above a threshold
// (the smallest y, or with `raiseThreshold` the third-smallest distinct y). False with `position` = 0
// when an arm has fewer than 4 samples, the arms are parallel, or the crossing lies outside the arms
// or not below both of their outer samples. When `diagnostics` is given, the reason of a bad shape is
// appended to it (nothing when both arms have 3 samples).
bool driftFromVShapedGraph(const _NSMPoint* samples, int count, float& position, bool raiseThreshold,
                           std::string* diagnostics = nullptr);

} // namespace tonkara

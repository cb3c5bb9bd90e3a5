#pragma once
// Reading the result of a sweep off its samples (value tried in x, distance or residual in y): where
// a residual line crosses zero, and where a V-shaped distance curve has its minimum. Records without
// mass are skipped. Reentrant; they touch only their arguments.
#include "MassPoint.h"

#include <string>

namespace tonkara {

// The x at which the least-squares line through the samples with mass reaches y = 0. Accepted (true,
// `position` set) when at least 4 samples have mass and the crossing is a number between the first
// and the last of them in record order, both included; otherwise false with `position` = 0.
bool regressionZeroCrossing(const _NSMPoint* samples, int count, float& position);

// The x of the minimum of a V-shaped curve sampled in increasing x: the crossing of the lines fitted
// to the left and right arms, each arm being the samples from its end whose y stays above a threshold
// (the smallest y, or with `raiseThreshold` the third-smallest distinct y). False with `position` = 0
// when an arm has fewer than 4 samples, the arms are parallel, or the crossing lies outside the arms
// or not below both of their outer samples. When `diagnostics` is given, the reason of a bad shape is
// appended to it (nothing when both arms have 3 samples).
bool driftFromVShapedGraph(const _NSMPoint* samples, int count, float& position, bool raiseThreshold,
                           std::string* diagnostics = nullptr);

} // namespace tonkara

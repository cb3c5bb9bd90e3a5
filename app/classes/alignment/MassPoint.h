#pragma once
// The weighted measurement of the automatic alignment: an offset found at one crop location, or one
// sample of a sweep (value tried, distance measured). Conversions to and from the dictionary forms
// the alignment log keeps, row tables for the sweeps, and the two ways measurements are combined.
// Every function is reentrant and touches only its arguments.
#include "platform/foundation/Value.h"

#include <cstddef>
#include <vector>

namespace tonkara {

// x, y and the weight, in this order. A mass of 0 (or NaN) marks a record without a valid
// measurement; every helper skips such records.
struct _NSMPoint {
    float x = 0;    // offset in pixels, or the value tried by a sweep (degrees or pixels)
    float y = 0;    // offset in pixels, or the distance measured for that value
    float mass = 0;
};

// The not-found result: (1000000, 1000000) with mass 0. Callers recognise it by x == 1000000.
constexpr float notFoundCoordinate = 1000000.0f;
constexpr _NSMPoint notFoundMassPoint() { return {notFoundCoordinate, notFoundCoordinate, 0.0f}; }
// True when the record carries a measurement: a mass that is neither 0 nor NaN.
inline bool hasMass(const _NSMPoint& p) { return !(p.mass == 0.0f) && p.mass == p.mass; }

// ---- Dictionary forms (each value a float number) ----
// {"X", "Y", "Mass"}.
platform::Value dictionaryFromMassPoint(const _NSMPoint& p);
// The record of an offset-form dictionary; a missing key reads as 0.
_NSMPoint massPointFromDictionary(const platform::Value& dictionary);
// {"Value": x, "Dist": y, "Mass"}.
platform::Value valueDistDictionaryFromMassPoint(const _NSMPoint& p);
_NSMPoint massPointFromValueDistDictionary(const platform::Value& dictionary);

// Arrays of `count` dictionaries in record order; count <= 0 gives an empty array.
platform::Value xyArrayFromMassPoints(const _NSMPoint* points, int count);
platform::Value valueDistArrayFromMassPoints(const _NSMPoint* points, int count);
// One record per element of an array of dictionaries, in order (empty for an empty or non-array value).
std::vector<_NSMPoint> massPointsFromXYArray(const platform::Value& array);
std::vector<_NSMPoint> massPointsFromValueDistArray(const platform::Value& array);

// ---- Row tables of the sweeps ----
// A table of `rows` row pointers, each row `cols` x `elementSize` bytes, contents not initialised
// (negative counts count as 0). Throws std::bad_alloc when memory runs out. Free with free2DBuffer.
void** alloc2DBuffer(int cols, int rows, std::size_t elementSize);
// Frees every row, then the table; nullptr is ignored. `cols` is not used. A row of records is
// read as static_cast<_NSMPoint*>(table[row]).
void free2DBuffer(void** table, int cols, int rows);

// ---- Combining measurements ----
// The mass-weighted mean of two opposite locations, or the not-found value when either has no
// mass or their whole-pixel magnitudes differ by more than `tolerance` on an axis. The test is
// |trunc(first)| - |trunc(second)| > tolerance, so only the first argument being larger can fail it:
// the order of the arguments matters.
_NSMPoint mergeMassPoints(const _NSMPoint& first, const _NSMPoint& second, float tolerance);
// The mass-weighted mean of the first `count` records with mass, carrying the sum of their masses;
// the not-found value when no mass remains (also for count <= 0).
_NSMPoint averageMassPoints(const _NSMPoint* points, int count);

} // namespace tonkara

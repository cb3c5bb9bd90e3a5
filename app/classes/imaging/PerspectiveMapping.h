#pragma once
// Plane perspective mappings of 8 single-precision coefficients c0..c7: a point (x, y) goes to
// ((c0 x + c1 y + c2) / d, (c3 x + c4 y + c5) / d) with d = c6 x + c7 y + 1. Here are the solver
// that finds them from four point pairs, the small point lists that carry those pairs and the
// buffer helper the lists grow with.
#include "platform/graphics/Geometry.h"

#include <array>
#include <optional>

namespace tonkara {

using PerspectiveCoefficients = std::array<float, 8>;

// The mapping formula, in single precision (the point is rounded to single precision first).
// Coefficients from perspectiveCoefficients are finite; the result may still be infinite for points
// on the mapping's horizon (d = 0).
platform::Point applyPerspective(const PerspectiveCoefficients& c, platform::Point p);

// ---- Point lists: a count, a capacity, a reference count and parallel x and y arrays ----
struct PointList {
    int count = 0;
    int capacity = 0;
    int retainCount = 0;
    float* x = nullptr;
    float* y = nullptr;
};

// A new list with reference count 1 and room for `capacity` points (20 when 0 or less); nullptr when
// an allocation fails.
PointList* pointListCreate(int capacity);
// Appends (x, y), doubling the capacity when full. 0 on success, 1 without a list, 2 when growing
// failed (the list is unchanged).
int pointListAppend(PointList* list, float x, float y);
// Point `index` into *x and *y (both cleared first; either may be null). 0 on success, -1 without a
// list, -2 for an index outside 0..count-1.
int pointListGet(const PointList* list, int index, float* x, float* y);
// Adds n references. -1 without a list, else 0.
int pointListRetain(PointList* list, int n);
// The reference count, or -1 without a list.
int pointListRetainCount(const PointList* list);
// Drops one reference of *list, frees the list when none remain, and clears *list either way.
void pointListRelease(PointList** list);

// A new zeroed buffer of newSize bytes holding the first min(oldSize, newSize) bytes of *buffer;
// the old buffer is freed (std::free) and *buffer cleared. A newSize of 0 or less frees the old
// buffer, clears *buffer and answers nullptr. A failed allocation answers nullptr and leaves *buffer
// alone. The caller owns the result (std::free).
void* resizeBuffer(void** buffer, long oldSize, long newSize);

// Gauss-Jordan elimination with full pivoting of the n x n single-precision system a x = b, in
// place: on success (0) b holds x and a is destroyed. -1 without a matrix, -2 without a vector,
// -3..-5 when scratch memory cannot be had, -6 for a column pivoted twice, -7 for a singular matrix
// (a zero or non-number pivot, or no pivot left to choose).
int gaussJordanSolve(float** a, float* b, int n);

// The mapping that takes the first four sources to the first four destinations (missing points
// count as (0, 0)). 0 with `result` set; otherwise `result` is left empty and the answer is the
// solver's failure code, or -8 when the solution is not finite, so no unusable mapping is ever
// handed out.
int perspectiveCoefficients(const PointList* sources, const PointList* destinations,
                            std::optional<PerspectiveCoefficients>& result);

// Whether every coefficient is a finite number.
bool isFiniteMapping(const PerspectiveCoefficients& c);

} // namespace tonkara

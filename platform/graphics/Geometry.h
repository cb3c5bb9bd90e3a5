/*
 * Plain value types for geometry and free functions that compute new values from them, leaving
 * their arguments unchanged. A rectangle is stored as origin and size, and the helpers derive its
 * edges through minX to maxY. Nothing normalises a rectangle on construction, and a negative width
 * or height counts as empty in the tests, so such a rectangle has to go through standardizedRect
 * first if its area matters.
 */
#pragma once
// Points, sizes and rectangles in float and double, with the rectangle helpers of the platform
// (origin at the bottom left, y up, unless a view says otherwise).
#include <algorithm>
#include <cmath>
#include <concepts>

namespace platform {

template <typename T> struct BasicPoint {
    T x = 0, y = 0;
    bool operator==(const BasicPoint&) const = default;
};
template <typename T> struct BasicSize {
    T width = 0, height = 0;
    bool operator==(const BasicSize&) const = default;
};
template <typename T> struct BasicRect {
    BasicPoint<T> origin;
    BasicSize<T> size;
    // Exact comparison of origin and size, with no tolerance: two empty rectangles at different
    // origins are not equal.
    bool operator==(const BasicRect&) const = default;
};

using Point = BasicPoint<double>;
using Size = BasicSize<double>;
using Rect = BasicRect<double>;
using PointF = BasicPoint<float>;
using SizeF = BasicSize<float>;
using RectF = BasicRect<float>;

struct Range {
    unsigned long location = 0, length = 0;
    bool operator==(const Range&) const = default;
};

// Float arguments make the float types; anything else (ints, mixed) makes the double ones.
template <std::floating_point T> constexpr BasicPoint<T> makePoint(T x, T y) { return {x, y}; }
template <std::floating_point T> constexpr BasicSize<T> makeSize(T w, T h) { return {w, h}; }
template <std::floating_point T> constexpr BasicRect<T> makeRect(T x, T y, T w, T h) { return {{x, y}, {w, h}}; }
// Chosen for makePoint(1, 2), where int fails the constraint, and for makePoint(1.0f, 2.0), where
// T cannot be deduced; both give a double Point.
constexpr Point makePoint(double x, double y) { return {x, y}; }
constexpr Size makeSize(double w, double h) { return {w, h}; }
constexpr Rect makeRect(double x, double y, double w, double h) { return {{x, y}, {w, h}}; }

template <typename T> T minX(const BasicRect<T>& r) { return r.origin.x; }
template <typename T> T minY(const BasicRect<T>& r) { return r.origin.y; }
// A negative width puts this edge below minX.
template <typename T> T maxX(const BasicRect<T>& r) { return r.origin.x + r.size.width; }
template <typename T> T maxY(const BasicRect<T>& r) { return r.origin.y + r.size.height; }
template <typename T> T midX(const BasicRect<T>& r) { return r.origin.x + r.size.width / 2; }
template <typename T> T midY(const BasicRect<T>& r) { return r.origin.y + r.size.height / 2; }
template <typename T> T width(const BasicRect<T>& r) { return r.size.width; }
template <typename T> T height(const BasicRect<T>& r) { return r.size.height; }

// Written as a negation so that a NaN width or height also counts as empty.
template <typename T> bool isEmpty(const BasicRect<T>& r) { return !(r.size.width > 0 && r.size.height > 0); }
// The point lies in the rectangle when minX <= x < maxX and minY <= y < maxY.
template <typename T> bool pointInRect(const BasicPoint<T>& p, const BasicRect<T>& r) {
    return p.x >= minX(r) && p.x < maxX(r) && p.y >= minY(r) && p.y < maxY(r);
}
// Edges may coincide, so a non-empty rectangle contains itself; an empty inner one is never
// contained.
template <typename T> bool containsRect(const BasicRect<T>& outer, const BasicRect<T>& inner) {
    return !isEmpty(inner) && minX(inner) >= minX(outer) && minY(inner) >= minY(outer) &&
           maxX(inner) <= maxX(outer) && maxY(inner) <= maxY(outer);
}
// Strict comparisons mean that touching edges do not count: 0..10 and 10..20 in x share no area.
template <typename T> bool intersectsRect(const BasicRect<T>& a, const BasicRect<T>& b) {
    return !isEmpty(a) && !isEmpty(b) && minX(a) < maxX(b) && minX(b) < maxX(a) &&
           minY(a) < maxY(b) && minY(b) < maxY(a);
}
// The zero rectangle when the two do not intersect.
template <typename T> BasicRect<T> intersectionRect(const BasicRect<T>& a, const BasicRect<T>& b) {
    if (!intersectsRect(a, b)) return {};
    // The inner edges bound the overlap: 0..10 and 6..14 in x give 6..10, a width of 4.
    T x0 = std::max(minX(a), minX(b)), y0 = std::max(minY(a), minY(b));
    T x1 = std::min(maxX(a), maxX(b)), y1 = std::min(maxY(a), maxY(b));
    return {{x0, y0}, {x1 - x0, y1 - y0}};
}
// An empty rectangle does not count; two empty ones give the zero rectangle.
template <typename T> BasicRect<T> unionRect(const BasicRect<T>& a, const BasicRect<T>& b) {
    if (isEmpty(a) && isEmpty(b)) return {};
    // Returning early keeps the origin of an empty rectangle from stretching the result.
    if (isEmpty(a)) return b;
    if (isEmpty(b)) return a;
    // The outer edges are taken, so any gap is covered too: 0..2 and 5..6 in x give 0..6.
    T x0 = std::min(minX(a), minX(b)), y0 = std::min(minY(a), minY(b));
    T x1 = std::max(maxX(a), maxX(b)), y1 = std::max(maxY(a), maxY(b));
    return {{x0, y0}, {x1 - x0, y1 - y0}};
}
// Each side moves by the delta, hence twice in the size; negative deltas grow the rectangle. The
// result is not clamped: a width of 10 with dx 6 becomes -2, which isEmpty reports as empty but
// standardizedRect would turn into a width of 2.
template <typename T> BasicRect<T> insetRect(const BasicRect<T>& r, T dx, T dy) {
    return {{r.origin.x + dx, r.origin.y + dy}, {r.size.width - 2 * dx, r.size.height - 2 * dy}};
}
template <typename T> BasicRect<T> offsetRect(const BasicRect<T>& r, T dx, T dy) {
    return {{r.origin.x + dx, r.origin.y + dy}, r.size};
}
// The smallest rectangle with integral edges that contains r (empty stays empty).
template <typename T> BasicRect<T> integralRect(const BasicRect<T>& r) {
    if (isEmpty(r)) return {};
    // Edges are rounded rather than origin and size: x 0.5 with width 1 spans 0.5..1.5 and becomes
    // 0..2, whereas rounding the width alone would leave it at 1 and cut off the end.
    T x0 = std::floor(minX(r)), y0 = std::floor(minY(r));
    T x1 = std::ceil(maxX(r)), y1 = std::ceil(maxY(r));
    return {{x0, y0}, {x1 - x0, y1 - y0}};
}
template <typename T> BasicRect<T> standardizedRect(const BasicRect<T>& r) {
    BasicRect<T> s = r;
    // The origin has to move while the width is still negative: x 10 with width -4 becomes x 6
    // with width 4, the same span.
    if (s.size.width < 0) { s.origin.x += s.size.width; s.size.width = -s.size.width; }
    if (s.size.height < 0) { s.origin.y += s.size.height; s.size.height = -s.size.height; }
    return s;
}

// From is deduced but To must be named, as in convert<float>(p). Going from double to float may
// round.
template <typename To, typename From> BasicPoint<To> convert(const BasicPoint<From>& p) {
    return {static_cast<To>(p.x), static_cast<To>(p.y)};
}
template <typename To, typename From> BasicSize<To> convert(const BasicSize<From>& s) {
    return {static_cast<To>(s.width), static_cast<To>(s.height)};
}
template <typename To, typename From> BasicRect<To> convert(const BasicRect<From>& r) {
    return {convert<To>(r.origin), convert<To>(r.size)};
}

} // namespace platform

/*
 * Converts measurements between records and dictionaries, manages the sweep tables and combines
 * measurements by weight. The two dictionary forms share one reader and one writer and differ only
 * in key names, while the array forms take the single-record conversion as a function pointer. A
 * table and its rows are separate allocations, so alloc2DBuffer uses free2DBuffer to undo a partly
 * built table. Merging and averaging both filter with hasMass and answer failure with the same
 * not-found record.
 */
#include "app/classes/alignment/MassPoint.h"

#include <cmath>
#include <cstdlib>
#include <new>

namespace tonkara {

namespace {

_NSMPoint readRecord(const platform::Value& d, const char* xKey, const char* yKey) {
    return {d[xKey].toFloat(), d[yKey].toFloat(), d["Mass"].toFloat()};
}

platform::Value writeRecord(const _NSMPoint& p, const char* xKey, const char* yKey) {
    platform::Value d = platform::Value::dictionary();
    d.set(xKey, p.x);
    d.set(yKey, p.y);
    d.set("Mass", p.mass);
    return d;
}

platform::Value arrayOf(const _NSMPoint* points, int count, platform::Value (*form)(const _NSMPoint&)) {
    platform::Value array = platform::Value::array();
    for (int i = 0; i < count; ++i) array.append(form(points[i]));
    return array;
}

std::vector<_NSMPoint> recordsOf(const platform::Value& array, _NSMPoint (*form)(const platform::Value&)) {
    std::vector<_NSMPoint> points;
    points.reserve(array.count());
    for (const platform::Value& d : array.asArray()) points.push_back(form(d));
    return points;
}

// |trunc(a)| - |trunc(b)| worked out in double, so huge or NaN coordinates never go through an
// integer conversion; equal to the integer difference for every coordinate an image can have.
bool magnitudeExceeds(float a, float b, float tolerance) {
    // Signs are dropped before the comparison: 5.9 against -3.2 gives 5 - 3 = 2, which exceeds a
    // tolerance of 1 but not one of 2.
    const double d = std::fabs(std::trunc(double(a))) - std::fabs(std::trunc(double(b)));
    return static_cast<float>(d) > tolerance;
}

} // namespace

platform::Value dictionaryFromMassPoint(const _NSMPoint& p) { return writeRecord(p, "X", "Y"); }
_NSMPoint massPointFromDictionary(const platform::Value& d) { return readRecord(d, "X", "Y"); }
platform::Value valueDistDictionaryFromMassPoint(const _NSMPoint& p) { return writeRecord(p, "Value", "Dist"); }
_NSMPoint massPointFromValueDistDictionary(const platform::Value& d) { return readRecord(d, "Value", "Dist"); }

platform::Value xyArrayFromMassPoints(const _NSMPoint* points, int count) {
    return arrayOf(points, count, dictionaryFromMassPoint);
}
platform::Value valueDistArrayFromMassPoints(const _NSMPoint* points, int count) {
    return arrayOf(points, count, valueDistDictionaryFromMassPoint);
}
std::vector<_NSMPoint> massPointsFromXYArray(const platform::Value& array) {
    return recordsOf(array, massPointFromDictionary);
}
std::vector<_NSMPoint> massPointsFromValueDistArray(const platform::Value& array) {
    return recordsOf(array, massPointFromValueDistDictionary);
}

void** alloc2DBuffer(int cols, int rows, std::size_t elementSize) {
    const std::size_t n = rows > 0 ? static_cast<std::size_t>(rows) : 0;
    const std::size_t rowBytes = (cols > 0 ? static_cast<std::size_t>(cols) : 0) * elementSize;
    // At least one pointer is requested even without rows, because malloc(0) may return null,
    // which would be taken for exhausted memory.
    void** table = static_cast<void**>(std::malloc((n ? n : 1) * sizeof(void*)));
    if (!table) throw std::bad_alloc();
    for (std::size_t r = 0; r < n; ++r) {
        table[r] = std::malloc(rowBytes ? rowBytes : 1);
        if (!table[r]) {
            // Only the first r entries hold rows; the later ones are uninitialised and must not
            // reach free.
            free2DBuffer(table, cols, static_cast<int>(r));
            throw std::bad_alloc();
        }
    }
    return table;
}

void free2DBuffer(void** table, int /*cols*/, int rows) {
    if (!table) return;
    for (int r = 0; r < rows; ++r) std::free(table[r]);
    std::free(table);
}

_NSMPoint mergeMassPoints(const _NSMPoint& p1, const _NSMPoint& p2, float tolerance) {
    if (!hasMass(p1) || !hasMass(p2)) return notFoundMassPoint();
    if (magnitudeExceeds(p1.x, p2.x, tolerance) || magnitudeExceeds(p1.y, p2.y, tolerance))
        return notFoundMassPoint();
    const float m = p1.mass + p2.mass;
    // Records (10, 4) of mass 1 and (13, 4) of mass 2 give x = (10 + 26) / 3 = 12, y = 4 and mass
    // 3.
    return {(p1.x * p1.mass + p2.x * p2.mass) / m, (p1.y * p1.mass + p2.y * p2.mass) / m, m};
}

_NSMPoint averageMassPoints(const _NSMPoint* points, int count) {
    // Summing in double keeps small contributions that a float total would lose over a long list.
    double sx = 0, sy = 0, sm = 0;
    for (int i = 0; i < count; ++i) {
        const _NSMPoint& p = points[i];
        // A not-found record carries coordinates of 1000000, and a NaN mass would spoil the sums,
        // so both are left out here.
        if (!hasMass(p)) continue;
        sx += double(p.x) * p.mass;
        sy += double(p.y) * p.mass;
        sm += p.mass;
    }
    if (sm == 0) return notFoundMassPoint();
    return {static_cast<float>(sx / sm), static_cast<float>(sy / sm), static_cast<float>(sm)};
}

} // namespace tonkara

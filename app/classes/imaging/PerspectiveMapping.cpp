/*
 * Finds the eight coefficients of a plane perspective mapping from four point pairs and applies
 * them to single points. The pairs come in two parallel point lists; perspectiveCoefficients turns
 * each pair into two rows of an 8 x 8 linear system, gaussJordanSolve replaces the right-hand side
 * with the solution, and a finiteness check decides whether it is handed out. The lists live in
 * calloc memory under a plain integer reference count with no locking, so threads sharing one must
 * synchronise themselves.
 */
#include "app/classes/imaging/PerspectiveMapping.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace tonkara {

platform::Point applyPerspective(const PerspectiveCoefficients& c, platform::Point p) {
    const float x = static_cast<float>(p.x), y = static_cast<float>(p.y);
    const float d = c[6] * x + c[7] * y + 1.0f;
    const float u = (c[0] * x + c[1] * y + c[2]) / d;
    const float v = (c[3] * x + c[4] * y + c[5]) / d;
    return {u, v};
}

bool isFiniteMapping(const PerspectiveCoefficients& c) {
    return std::all_of(c.begin(), c.end(), [](float v) { return std::isfinite(v); });
}

// ---- Point lists ----

PointList* pointListCreate(int capacity) {
    if (capacity <= 0) capacity = 20;
    auto* list = static_cast<PointList*>(std::calloc(1, sizeof(PointList)));
    if (!list) return nullptr;
    list->x = static_cast<float*>(std::calloc(static_cast<std::size_t>(capacity), sizeof(float)));
    list->y = static_cast<float*>(std::calloc(static_cast<std::size_t>(capacity), sizeof(float)));
    // Either array may have failed alone; free accepts null, so one branch cleans up both cases.
    if (!list->x || !list->y) {
        std::free(list->x);
        std::free(list->y);
        std::free(list);
        return nullptr;
    }
    list->capacity = capacity;
    list->retainCount = 1;
    return list;
}

int pointListAppend(PointList* list, float x, float y) {
    if (!list) return 1;
    if (list->count >= list->capacity) {
        // The limit keeps the doubled capacity within int: at most 2^28 doubles to 2^29. A default
        // list of 20 grows to 40 on its 21st point.
        if (list->capacity > (1 << 28)) return 2;
        // Both arrays are grown before either is replaced, so a failure leaves the list as it was.
        const std::size_t grown = 2 * static_cast<std::size_t>(list->capacity);
        auto* xs = static_cast<float*>(std::calloc(grown, sizeof(float)));
        auto* ys = static_cast<float*>(std::calloc(grown, sizeof(float)));
        if (!xs || !ys) {
            std::free(xs);
            std::free(ys);
            return 2;
        }
        const std::size_t used = static_cast<std::size_t>(list->count) * sizeof(float);
        std::memcpy(xs, list->x, used);
        std::memcpy(ys, list->y, used);
        std::free(list->x);
        std::free(list->y);
        list->x = xs;
        list->y = ys;
        list->capacity = static_cast<int>(grown);
    }
    list->x[list->count] = x;
    list->y[list->count] = y;
    ++list->count;
    return 0;
}

int pointListGet(const PointList* list, int index, float* x, float* y) {
    // Cleared before any check, because perspectiveCoefficients ignores the return code and still
    // needs defined numbers.
    if (x) *x = 0;
    if (y) *y = 0;
    if (!list) return -1;
    if (index < 0 || index >= list->count) return -2;
    if (x) *x = list->x[index];
    if (y) *y = list->y[index];
    return 0;
}

int pointListRetain(PointList* list, int n) {
    if (!list) return -1;
    list->retainCount += n;
    return 0;
}

int pointListRetainCount(const PointList* list) { return list ? list->retainCount : -1; }

void pointListRelease(PointList** list) {
    if (!list || !*list) return;
    PointList* l = *list;
    if (--l->retainCount <= 0) {
        std::free(l->x);
        std::free(l->y);
        std::free(l);
    }
    *list = nullptr;
}

void* resizeBuffer(void** buffer, long oldSize, long newSize) {
    if (newSize <= 0) {
        if (buffer) {
            std::free(*buffer);
            *buffer = nullptr;
        }
        return nullptr;
    }
    void* fresh = std::calloc(static_cast<std::size_t>(newSize), 1);
    if (!fresh) return nullptr;
    if (buffer) {
        // Copying must precede the free. Growing from 8 to 12 bytes copies 8 and leaves the last 4
        // zero from calloc.
        if (*buffer && oldSize > 0)
            std::memcpy(fresh, *buffer, static_cast<std::size_t>(std::min(oldSize, newSize)));
        std::free(*buffer);
        *buffer = nullptr;
    }
    return fresh;
}

// ---- The solver ----

int gaussJordanSolve(float** a, float* b, int n) {
    if (!a) return -1;
    if (!b) return -2;
    if (n <= 0) return 0;
    std::unique_ptr<int[]> indxc(new (std::nothrow) int[n]());
    if (!indxc) return -3;
    std::unique_ptr<int[]> indxr(new (std::nothrow) int[n]());
    if (!indxr) return -4;
    std::unique_ptr<int[]> ipiv(new (std::nothrow) int[n]());
    if (!ipiv) return -5;

    for (int i = 0; i < n; ++i) {
        float big = 0.0f;
        int irow = -1, icol = -1;
        for (int j = 0; j < n; ++j) {
            if (ipiv[j] == 1) continue;
            for (int k = 0; k < n; ++k) {
                if (ipiv[k] == 0) {
                    const float magnitude = std::fabs(a[j][k]);
                    // With >= an all-zero remainder still selects an element, which the pivot test
                    // below then rejects; a NaN fails the comparison and is passed over.
                    if (magnitude >= big) {
                        big = magnitude;
                        irow = j;
                        icol = k;
                    }
                } else if (ipiv[k] > 1) {
                    return -6;
                }
            }
        }
        // Only non-numbers were left: no pivot to choose.
        if (irow < 0) return -7;
        ++ipiv[icol];
        // Moves the pivot onto the diagonal by exchanging row pointers, not row contents, so the
        // caller's pointer array may come back reordered. b follows to keep each equation whole.
        if (irow != icol) {
            std::swap(a[irow], a[icol]);
            std::swap(b[irow], b[icol]);
        }
        indxr[i] = irow;
        indxc[i] = icol;
        const float pivot = a[icol][icol];
        if (pivot == 0.0f || std::isnan(pivot)) return -7;
        // The 1 stands for the identity's entry, so the division leaves 1/pivot here and the
        // inverse builds up in place: a pivot of 4 leaves 0.25.
        a[icol][icol] = 1.0f;
        for (int l = 0; l < n; ++l) a[icol][l] /= pivot;
        b[icol] /= pivot;
        for (int ll = 0; ll < n; ++ll) {
            if (ll == icol) continue;
            // Saved first, since the next line overwrites the element that the whole row update
            // depends on.
            const float factor = a[ll][icol];
            a[ll][icol] = 0.0f;
            for (int l = 0; l < n; ++l) a[ll][l] -= a[icol][l] * factor;
            b[ll] -= b[icol] * factor;
        }
    }
    // Undoes the implied column exchanges, last one first. Only a needs this; b is already in the
    // order of the unknowns.
    for (int l = n - 1; l >= 0; --l) {
        if (indxr[l] == indxc[l]) continue;
        for (int k = 0; k < n; ++k) std::swap(a[k][indxr[l]], a[k][indxc[l]]);
    }
    return 0;
}

int perspectiveCoefficients(const PointList* sources, const PointList* destinations,
                            std::optional<PerspectiveCoefficients>& result) {
    result.reset();
    float rows[8][8] = {};
    float* matrix[8];
    for (int r = 0; r < 8; ++r) matrix[r] = rows[r];
    PerspectiveCoefficients rhs{};
    for (int i = 0; i < 4; ++i) {
        float x, y, u, v;
        pointListGet(sources, i, &x, &y);       // a missing point reads as (0, 0)
        pointListGet(destinations, i, &u, &v);
        rhs[2 * i] = u;
        rhs[2 * i + 1] = v;
        // Multiplying u = (c0 x + c1 y + c2) / d by d makes it linear in the coefficients. For (2,
        // 3) to (10, 20) the even row is 2, 3, 1, 0, 0, 0, -20, -30 with right side 10, and the
        // odd row is 0, 0, 0, 2, 3, 1, -40, -60 with 20.
        float* even = rows[2 * i];
        even[0] = x;
        even[1] = y;
        even[2] = 1.0f;
        even[6] = -u * x;
        even[7] = -u * y;
        float* odd = rows[2 * i + 1];
        odd[3] = x;
        odd[4] = y;
        odd[5] = 1.0f;
        odd[6] = -v * x;
        odd[7] = -v * y;
    }
    const int solved = gaussJordanSolve(matrix, rhs.data(), 8);
    if (solved != 0) return solved;
    if (!isFiniteMapping(rhs)) return -8;
    result = rhs;
    return 0;
}

} // namespace tonkara

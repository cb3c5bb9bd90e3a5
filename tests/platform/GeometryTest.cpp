#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/Geometry.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <type_traits>

using namespace platform;

TEST(Geometry, IntersectionUnionAndIntegralRects) {
    const Rect a = makeRect(0, 0, 10, 10);
    // Disjoint, edge-touching and empty rectangles intersect in the zero rectangle.
    EXPECT_EQ(intersectionRect(a, makeRect(20, 20, 5, 5)), Rect{});
    EXPECT_EQ(intersectionRect(a, makeRect(10, 0, 5, 5)), Rect{});
    EXPECT_EQ(intersectionRect(a, makeRect(2, 2, 0, 5)), Rect{});
    EXPECT_FALSE(intersectsRect(a, makeRect(2, 2, 0, 5)));
    EXPECT_EQ(intersectionRect(a, makeRect(-5, 4, 10, 20)), makeRect(0, 4, 5, 6));

    // The union with an empty box is the other box; two empty boxes give the zero rectangle.
    const Rect emptyAway = makeRect(50, 50, 0, 3);
    EXPECT_EQ(unionRect(emptyAway, a), a);
    EXPECT_EQ(unionRect(a, emptyAway), a);
    EXPECT_EQ(unionRect(emptyAway, makeRect(-3, 7, 4, -1)), Rect{});
    EXPECT_EQ(unionRect(a, makeRect(-2, 5, 4, 10)), makeRect(-2, 0, 12, 15));

    EXPECT_EQ(integralRect(makeRect(0.5, 1.2, 2.0, 3.9)), makeRect(0, 1, 3, 5));
    EXPECT_EQ(integralRect(makeRect(-0.5, -1.5, 1, 1)), makeRect(-1, -2, 2, 2));
    EXPECT_EQ(integralRect(makeRect(3.5, 3.5, 0, 2)), Rect{});

    // Half-open containment of points, as the views' hit tests expect.
    EXPECT_TRUE(pointInRect(makePoint(0, 0), a));
    EXPECT_FALSE(pointInRect(makePoint(10, 5), a));

    // Integer arguments make the double types, float ones the float types.
    static_assert(std::is_same_v<decltype(makeRect(0, 0, 4, 3)), Rect>);
    static_assert(std::is_same_v<decltype(makeRect(0.f, 0.f, 4.f, 3.f)), RectF>);
    static_assert(std::is_same_v<decltype(makePoint(1, 2)), Point>);
}

TEST(BitmapImageRep, RowsCopiesAndInvalidLayouts) {
    BitmapImageRep rep(5, 3, 3, 16, 64);
    EXPECT_EQ(rep.bytesPerRow(), 64u);
    EXPECT_EQ(rep.bytesPerPlane(), 192u);
    EXPECT_EQ(rep.row16(2) - rep.row16(0), 64);
    rep.row16(2)[14] = 65535;
    rep.setColorProfile({1, 2, 3});
    auto copy = rep.copy();
    rep.row16(2)[14] = 7;
    EXPECT_EQ(copy->row16(2)[14], 65535);
    EXPECT_EQ(copy->colorProfile(), (Bytes{1, 2, 3}));
    EXPECT_EQ(BitmapImageRep(7, 2, 3, 8).bytesPerRow(), 21u);

    EXPECT_THROW(BitmapImageRep(5, 3, 3, 16, 29), std::invalid_argument);  // row too short
    EXPECT_THROW(BitmapImageRep(5, 3, 3, 16, 31), std::invalid_argument);  // odd 16-bit stride
    EXPECT_THROW(BitmapImageRep(5, 3, 3, 12), std::invalid_argument);
    EXPECT_THROW(BitmapImageRep(5, 3, 5, 8), std::invalid_argument);
    EXPECT_THROW(BitmapImageRep(-1, 3, 3, 8), std::invalid_argument);
}

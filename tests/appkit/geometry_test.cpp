#include <gtest/gtest.h>

#include <limits>

#include "zo/appkit/geometry.hpp"

namespace zo::appkit {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

TEST(RectIntersection, OverlapTouchAndDisjoint) {
    struct Case {
        Rect a, b, expected;
    } cases[] = {
        {{0, 0, 10, 10}, {5, 5, 10, 10}, {5, 5, 5, 5}},
        {{0, 0, 10, 10}, {2, 3, 4, 5}, {2, 3, 4, 5}},       // contained
        {{10, 0, -10, 10}, {5, 0, 10, 10}, {5, 0, 5, 10}},  // standardized first
        {{0, 0, 10, 10}, {10, 0, 5, 10}, {10, 0, 0, 10}},   // shared edge
        {{-1, -1, 1282, 802}, {1270, 799, 20, 1}, {1270, 799, 11, 1}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(rectIntersection(c.a, c.b), c.expected);
        EXPECT_EQ(rectIntersection(c.b, c.a), c.expected);
    }
}

TEST(RectIntersection, DisjointOrNotANumberGivesTheNullRectangle) {
    const Rect bounds{0, 0, 100, 100};
    const Rect others[] = {
        {200, 0, 10, 10}, {0, -50, 10, 10},    {kNaN, 0, 10, 10},
        {0, 0, kNaN, 10}, {-kInf, 0, kInf, 1}, rectNull(),
    };
    for (const auto &other : others) {
        EXPECT_TRUE(rectIsNull(rectIntersection(bounds, other)));
        EXPECT_TRUE(rectIsNull(rectIntersection(other, bounds)));
    }
}

TEST(RectInset, GrowsShrinksAndTurnsNull) {
    EXPECT_EQ(rectInset({0, 0, 1280, 800}, -1, -1), (Rect{-1, -1, 1282, 802}));
    EXPECT_EQ(rectInset({0, 0, 10, 10}, 2, 3), (Rect{2, 3, 6, 4}));
    EXPECT_TRUE(rectIsNull(rectInset({0, 0, 10, 10}, 6, 0)));
}

TEST(RectMid, OfStandardizedRectangle) {
    EXPECT_EQ(rectGetMidY({100, 200, 50, 20}), 210);
    EXPECT_EQ(rectGetMidX({100, 200, 50, 20}), 125);
    EXPECT_EQ(rectGetMidY({0, 10, 0, -10}), 5);
}

}  // namespace
}  // namespace zo::appkit

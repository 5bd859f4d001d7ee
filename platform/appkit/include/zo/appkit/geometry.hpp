#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

// CoreGraphics' rectangle arithmetic, in points, as plain doubles. Written out here rather than
// forwarded so the positioning logic gives the same numbers on every platform.
namespace zo::appkit {

struct Size {
    double width = 0;
    double height = 0;
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

inline bool operator==(const Rect &a, const Rect &b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}
inline bool operator!=(const Rect &a, const Rect &b) {
    return !(a == b);
}

// NSRectEdge.
enum class RectEdge : std::int64_t { MinX = 0, MinY = 1, MaxX = 2, MaxY = 3 };

// CGRectNull: the empty set, what intersecting disjoint rectangles gives.
inline Rect rectNull() {
    const double inf = std::numeric_limits<double>::infinity();
    return Rect{inf, inf, 0, 0};
}

inline bool rectIsNull(const Rect &r) {
    return r.x == std::numeric_limits<double>::infinity() &&
           r.y == std::numeric_limits<double>::infinity();
}

// CGRectStandardize: a negative width or height flips the rectangle onto its origin.
inline Rect rectStandardize(const Rect &r) {
    Rect s = r;
    if (s.width < 0) {
        s.x += s.width;
        s.width = -s.width;
    }
    if (s.height < 0) {
        s.y += s.height;
        s.height = -s.height;
    }
    return s;
}

// CGRectInset: positive insets shrink, negative ones grow. A rectangle that would turn inside
// out becomes the null rectangle.
inline Rect rectInset(const Rect &r, double dx, double dy) {
    if (rectIsNull(r)) {
        return r;
    }
    Rect s = rectStandardize(r);
    s.x += dx;
    s.y += dy;
    s.width -= 2 * dx;
    s.height -= 2 * dy;
    if (!(s.width >= 0 && s.height >= 0)) {
        return rectNull();
    }
    return s;
}

// CGRectIntersection of the standardized rectangles; disjoint ones give the null rectangle.
// Rectangles that only touch share an edge of zero extent. A NaN anywhere counts as disjoint,
// so no NaN comes out.
inline Rect rectIntersection(const Rect &a, const Rect &b) {
    if (rectIsNull(a) || rectIsNull(b)) {
        return rectNull();
    }
    const Rect r1 = rectStandardize(a);
    const Rect r2 = rectStandardize(b);
    const double edges[] = {r1.x, r1.x + r1.width, r1.y, r1.y + r1.height,
                            r2.x, r2.x + r2.width, r2.y, r2.y + r2.height};
    for (double e : edges) {
        if (std::isnan(e)) {
            return rectNull();
        }
    }
    const double left = std::max(edges[0], edges[4]);
    const double right = std::min(edges[1], edges[5]);
    const double bottom = std::max(edges[2], edges[6]);
    const double top = std::min(edges[3], edges[7]);
    const Rect out{left, bottom, right - left, top - bottom};
    if (!(out.width >= 0 && out.height >= 0)) {
        return rectNull();
    }
    return out;
}

inline double rectGetMidX(const Rect &r) {
    const Rect s = rectStandardize(r);
    return s.x + s.width / 2;
}

inline double rectGetMidY(const Rect &r) {
    const Rect s = rectStandardize(r);
    return s.y + s.height / 2;
}

}  // namespace zo::appkit

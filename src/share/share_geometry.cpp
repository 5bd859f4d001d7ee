#include "share/share_geometry.hpp"

namespace zo {

appkit::Rect sharePositioningRect(const appkit::Rect &anchor, const appkit::Size &window,
                                  const appkit::Rect &bounds, bool flipped) {
    if (window.width <= 0 || window.height <= 0) {
        return {bounds.x + bounds.width / 2, bounds.y + bounds.height / 2, 1, 1};
    }
    const double sx = bounds.width / window.width;
    const double sy = bounds.height / window.height;
    double width = anchor.width * sx;
    if (width < 1) {
        width = 1;
    }
    double height = anchor.height * sy;
    if (height < 1) {
        height = 1;
    }
    const double x = anchor.x * sx;
    // Mirrored with the clamped height, so the anchor's top edge stays its top edge on screen.
    const double y = flipped ? anchor.y * sy : bounds.height - anchor.y * sy - height;
    return appkit::rectIntersection({x, y, width, height}, appkit::rectInset(bounds, -1, -1));
}

appkit::RectEdge sharePreferredEdge(const appkit::Rect &anchor, const appkit::Size &window,
                                    bool flipped) {
    const bool lowerHalf = appkit::rectGetMidY(anchor) > window.height * 0.5;
    const appkit::RectEdge screenTop = flipped ? appkit::RectEdge::MinY : appkit::RectEdge::MaxY;
    const appkit::RectEdge screenBottom = flipped ? appkit::RectEdge::MaxY : appkit::RectEdge::MinY;
    return lowerHalf ? screenTop : screenBottom;
}

}  // namespace zo

#pragma once

#include "zo/appkit/geometry.hpp"

// Where the share sheet points. The anchor and the window size come from the engine, in the
// main window's pixels (origin top-left, y down); the bounds are the content view's, in points.
namespace zo {

// The anchor scaled into the content view and mirrored unless the view is flipped, at least
// 1 x 1 point, clipped to the bounds grown by one point on each side (null when it lies wholly
// outside). Without a usable window size: the 1 x 1 rectangle at the centre of the bounds.
appkit::Rect sharePositioningRect(const appkit::Rect &anchor, const appkit::Size &window,
                                  const appkit::Rect &bounds, bool flipped);

// The sheet opens above an anchor whose centre lies in the lower half of the window, else
// below it; which edge is "above" depends on the view's orientation.
appkit::RectEdge sharePreferredEdge(const appkit::Rect &anchor, const appkit::Size &window,
                                    bool flipped);

}  // namespace zo

#pragma once

#include <memory>
#include <vector>

#include "zo/appkit/geometry.hpp"

// The application's windows and their content views, as far as the share sheet needs them.
// Main thread only, as in AppKit. The backend (simulated desktop, AppKit) is chosen by the build.
namespace zo::appkit {

// NSView.
class View {
public:
    virtual ~View() = default;
    // The view's own coordinate space, in points.
    virtual Rect bounds() const = 0;
    // Whether y grows downwards in `bounds`.
    virtual bool isFlipped() const = 0;
};

// NSWindow.
class Window {
public:
    virtual ~Window() = default;
    // None when the window has no content view.
    virtual std::shared_ptr<View> contentView() const = 0;
};

// NSApplication (NSApp).
class Application {
public:
    virtual ~Application() = default;

    static Application &sharedApplication();

    // Each may be none.
    virtual std::shared_ptr<Window> keyWindow() const = 0;
    virtual std::shared_ptr<Window> mainWindow() const = 0;
    // In the application's order; may be empty.
    virtual std::vector<std::shared_ptr<Window>> windows() const = 0;
};

}  // namespace zo::appkit

// NSApp's windows and their content views.
#import <AppKit/AppKit.h>

#include <memory>
#include <vector>

#include "apple_objects.hpp"
#include "zo/appkit/application.hpp"

namespace zo::appkit {
namespace {

class AppleWindow final : public Window {
public:
    explicit AppleWindow(NSWindow *window) : window_(window) {}
    std::shared_ptr<View> contentView() const override {
        NSView *view = window_.contentView;
        if (!view) {
            return nullptr;
        }
        return std::make_shared<apple::AppleView>(view);
    }

private:
    NSWindow *window_;
};

std::shared_ptr<Window> wrap(NSWindow *window) {
    if (!window) {
        return nullptr;
    }
    return std::make_shared<AppleWindow>(window);
}

class AppleApplication final : public Application {
public:
    std::shared_ptr<Window> keyWindow() const override { return wrap(NSApp.keyWindow); }
    std::shared_ptr<Window> mainWindow() const override { return wrap(NSApp.mainWindow); }
    std::vector<std::shared_ptr<Window>> windows() const override {
        std::vector<std::shared_ptr<Window>> out;
        for (NSWindow *window in NSApp.windows) {
            out.push_back(wrap(window));
        }
        return out;
    }
};

}  // namespace

Application &Application::sharedApplication() {
    static AppleApplication instance;
    return instance;
}

}  // namespace zo::appkit

#include "desk.hpp"

#include "scene.hpp"
#include "zo/appkit/pasteboard.hpp"
#include "zo/appkit/sim/desktop.hpp"

namespace zo::demo {
namespace {

constexpr double kReadingTime = 0.3;  // seconds the user looks at the sheet before choosing

appkit::sim::Desktop &desktop() {
    return appkit::sim::Desktop::shared();
}

}  // namespace

void Desk::install() {
    desktop().reset();
    // Points, half the engine's pixels.
    desktop().setKeyWindow(desktop().addWindow({0, 0, kWindowWidth / 2.0, kWindowHeight / 2.0}));
}

void Desk::tick(double now) {
    std::optional<appkit::sim::Sheet> sheet = desktop().lastSheet();
    // The services appear once the picker's delegate has been asked for them.
    if (!sheet || !sheet->open || !sheet->asked) {
        sheetSeen_.reset();
        return;
    }
    if (!sheetSeen_) {
        sheetSeen_ = now;
    } else if (now - *sheetSeen_ >= kReadingTime) {
        desktop().choose(sheet->id, "Copy Link");
        sheetSeen_.reset();
    }
}

std::optional<std::string> Desk::clipboard() const {
    for (const auto &[type, text] : desktop().pasteboard()) {
        if (type == appkit::kPasteboardTypeString) {
            return text;
        }
    }
    return std::nullopt;
}

}  // namespace zo::demo

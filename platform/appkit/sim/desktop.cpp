// The simulated desktop: its state, the test-facing Desktop and the application object.
#include <algorithm>
#include <utility>
#include <variant>

#include "world.hpp"
#include "zo/appkit/application.hpp"
#include "zo/appkit/sim/desktop.hpp"

namespace zo::appkit {
namespace sim {

World &world() {
    static World instance;
    return instance;
}

void World::resetLocked() {
    windows.clear();
    keyWindow.reset();
    mainWindow.reset();
    systemServices = {"AirDrop", "Mail", "Messages", "Notes"};
    sheets.clear();
    performed.clear();
    pasteboard.clear();
    changeCount = 0;
}

SheetEntry *World::findSheetLocked(SheetId id) {
    for (auto &entry : sheets) {
        if (entry.record.id == id) {
            return &entry;
        }
    }
    return nullptr;
}

std::shared_ptr<SimWindow> World::findWindowLocked(std::optional<WindowId> id) const {
    if (!id) {
        return nullptr;
    }
    for (const auto &window : windows) {
        if (window->id() == *id) {
            return window;
        }
    }
    return nullptr;
}

namespace {

class SimApplication final : public Application {
public:
    std::shared_ptr<Window> keyWindow() const override {
        World &w = world();
        std::lock_guard<std::mutex> lock(w.mutex);
        return w.findWindowLocked(w.keyWindow);
    }
    std::shared_ptr<Window> mainWindow() const override {
        World &w = world();
        std::lock_guard<std::mutex> lock(w.mutex);
        return w.findWindowLocked(w.mainWindow);
    }
    std::vector<std::shared_ptr<Window>> windows() const override {
        World &w = world();
        std::lock_guard<std::mutex> lock(w.mutex);
        return {w.windows.begin(), w.windows.end()};
    }
};

}  // namespace

Desktop &Desktop::shared() {
    static Desktop instance;
    return instance;
}

void Desktop::reset() {
    World &w = world();
    // Pickers and services may hold application objects; let them go outside the lock.
    std::vector<SheetEntry> dropped;
    {
        std::lock_guard<std::mutex> lock(w.mutex);
        dropped = std::move(w.sheets);
        w.resetLocked();
    }
}

WindowId Desktop::addWindow(const Rect &bounds, bool flipped) {
    World &w = world();
    std::lock_guard<std::mutex> lock(w.mutex);
    WindowId id = w.nextId++;
    w.windows.push_back(
        std::make_shared<SimWindow>(id, std::make_shared<SimView>(bounds, flipped, id)));
    return id;
}

WindowId Desktop::addWindowWithoutContentView() {
    World &w = world();
    std::lock_guard<std::mutex> lock(w.mutex);
    WindowId id = w.nextId++;
    w.windows.push_back(std::make_shared<SimWindow>(id, nullptr));
    return id;
}

void Desktop::removeWindow(WindowId window) {
    World &w = world();
    std::lock_guard<std::mutex> lock(w.mutex);
    w.windows.erase(std::remove_if(w.windows.begin(), w.windows.end(),
                                   [window](const auto &entry) { return entry->id() == window; }),
                    w.windows.end());
    if (w.keyWindow == window) {
        w.keyWindow.reset();
    }
    if (w.mainWindow == window) {
        w.mainWindow.reset();
    }
}

void Desktop::setKeyWindow(std::optional<WindowId> window) {
    World &w = world();
    std::lock_guard<std::mutex> lock(w.mutex);
    w.keyWindow = window;
}

void Desktop::setMainWindow(std::optional<WindowId> window) {
    World &w = world();
    std::lock_guard<std::mutex> lock(w.mutex);
    w.mainWindow = window;
}

void Desktop::setSystemServices(std::vector<std::string> titles) {
    World &w = world();
    std::lock_guard<std::mutex> lock(w.mutex);
    w.systemServices = std::move(titles);
}

std::vector<Sheet> Desktop::sheets() const {
    World &w = world();
    std::lock_guard<std::mutex> lock(w.mutex);
    std::vector<Sheet> out;
    for (const auto &entry : w.sheets) {
        out.push_back(entry.record);
    }
    return out;
}

std::optional<Sheet> Desktop::lastSheet() const {
    World &w = world();
    std::lock_guard<std::mutex> lock(w.mutex);
    if (w.sheets.empty()) {
        return std::nullopt;
    }
    return w.sheets.back().record;
}

std::size_t Desktop::openSheetCount() const {
    World &w = world();
    std::lock_guard<std::mutex> lock(w.mutex);
    return static_cast<std::size_t>(std::count_if(
        w.sheets.begin(), w.sheets.end(), [](const auto &entry) { return entry.record.open; }));
}

std::vector<Performed> Desktop::performed() const {
    World &w = world();
    std::lock_guard<std::mutex> lock(w.mutex);
    return w.performed;
}

std::vector<std::pair<std::string, std::string>> Desktop::pasteboard() const {
    World &w = world();
    std::lock_guard<std::mutex> lock(w.mutex);
    return w.pasteboard;
}

std::int64_t Desktop::pasteboardChangeCount() const {
    World &w = world();
    std::lock_guard<std::mutex> lock(w.mutex);
    return w.changeCount;
}

void Desktop::setPasteboard(std::vector<std::pair<std::string, std::string>> entries) {
    World &w = world();
    std::lock_guard<std::mutex> lock(w.mutex);
    w.pasteboard = std::move(entries);
    ++w.changeCount;
}

std::string Desktop::describe(const std::shared_ptr<Image> &image) {
    auto sim = std::dynamic_pointer_cast<SimImage>(image);
    if (!sim) {
        return "";
    }
    std::string text =
        (sim->source() == SimImage::Source::File ? "image:" : "symbol:") + sim->name();
    if (sim->accessibilityDescription()) {
        text += " (" + *sim->accessibilityDescription() + ")";
    }
    return text;
}

std::string Desktop::describe(const SharingItem &item) {
    if (const auto *text = std::get_if<std::string>(&item)) {
        return "text:" + *text;
    }
    if (const auto *url = std::get_if<Url>(&item)) {
        return "url:" + url->absoluteString();
    }
    return describe(std::get<std::shared_ptr<Image>>(item));
}

}  // namespace sim

Application &Application::sharedApplication() {
    static sim::SimApplication instance;
    return instance;
}

}  // namespace zo::appkit

#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zo/appkit/application.hpp"
#include "zo/appkit/image.hpp"
#include "zo/appkit/sharing.hpp"
#include "zo/appkit/sim/desktop.hpp"

// The state of the simulated desktop and the simulated AppKit objects that live in it.
namespace zo::appkit::sim {

class SimView final : public View {
public:
    SimView(const Rect &bounds, bool flipped, WindowId window)
        : bounds_(bounds), flipped_(flipped), window_(window) {}
    Rect bounds() const override { return bounds_; }
    bool isFlipped() const override { return flipped_; }
    WindowId window() const { return window_; }

private:
    const Rect bounds_;
    const bool flipped_;
    const WindowId window_;
};

class SimWindow final : public Window {
public:
    SimWindow(WindowId id, std::shared_ptr<SimView> view) : id_(id), view_(std::move(view)) {}
    std::shared_ptr<View> contentView() const override { return view_; }
    WindowId id() const { return id_; }

private:
    const WindowId id_;
    const std::shared_ptr<SimView> view_;
};

class SimImage final : public Image {
public:
    enum class Source { File, Symbol };
    SimImage(Source source, std::string name, std::optional<std::string> accessibilityDescription)
        : source_(source),
          name_(std::move(name)),
          accessibilityDescription_(std::move(accessibilityDescription)) {}
    Source source() const { return source_; }
    // The file's path or the symbol's name.
    const std::string &name() const { return name_; }
    const std::optional<std::string> &accessibilityDescription() const {
        return accessibilityDescription_;
    }

private:
    const Source source_;
    const std::string name_;
    const std::optional<std::string> accessibilityDescription_;
};

class SimService final : public SharingService {
public:
    SimService(std::string title, std::shared_ptr<Image> image,
               std::shared_ptr<Image> alternateImage, std::function<void()> handler, bool system)
        : title_(std::move(title)),
          image_(std::move(image)),
          alternateImage_(std::move(alternateImage)),
          handler_(std::move(handler)),
          system_(system) {}
    std::string title() const override { return title_; }
    const std::shared_ptr<Image> &image() const { return image_; }
    const std::shared_ptr<Image> &alternateImage() const { return alternateImage_; }
    bool isSystem() const { return system_; }
    // Runs the application's handler (on the main queue).
    void perform() const {
        if (handler_) {
            handler_();
        }
    }

private:
    const std::string title_;
    const std::shared_ptr<Image> image_;
    const std::shared_ptr<Image> alternateImage_;
    const std::function<void()> handler_;
    const bool system_;
};

class SimPicker final : public SharingServicePicker,
                        public std::enable_shared_from_this<SimPicker> {
public:
    explicit SimPicker(std::vector<SharingItem> items) : items_(std::move(items)) {}
    void setDelegate(std::weak_ptr<SharingServicePickerDelegate> delegate) override;
    void showRelativeToRect(const Rect &rect, const std::shared_ptr<View> &view,
                            RectEdge preferredEdge) override;

    const std::vector<SharingItem> &items() const { return items_; }
    std::shared_ptr<SharingServicePickerDelegate> delegate() const;

private:
    const std::vector<SharingItem> items_;
    mutable std::mutex mutex_;
    std::weak_ptr<SharingServicePickerDelegate> delegate_;
};

struct SheetEntry {
    Sheet record;
    std::shared_ptr<SimPicker> picker;  // kept while the sheet is on screen, as AppKit does
    std::vector<std::shared_ptr<SimService>> proposed;
    std::vector<std::shared_ptr<SharingService>> offered;
};

struct World {
    mutable std::mutex mutex;
    std::uint64_t nextId = 1;  // never restarts, so work posted before a reset finds nothing
    std::vector<std::shared_ptr<SimWindow>> windows;
    std::optional<WindowId> keyWindow;
    std::optional<WindowId> mainWindow;
    std::vector<std::string> systemServices;
    std::vector<SheetEntry> sheets;
    std::vector<Performed> performed;
    std::vector<std::pair<std::string, std::string>> pasteboard;
    std::int64_t changeCount = 0;

    World() { resetLocked(); }
    void resetLocked();
    SheetEntry *findSheetLocked(SheetId id);
    std::shared_ptr<SimWindow> findWindowLocked(std::optional<WindowId> id) const;
};

World &world();

}  // namespace zo::appkit::sim

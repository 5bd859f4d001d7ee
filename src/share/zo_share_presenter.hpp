#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zo/appkit/geometry.hpp"
#include "zo/appkit/sharing.hpp"

namespace zo {

class Emitter;

// The native side of one ZoShare object: shows the system share sheet and reports how it
// closed. Lives on the main queue, where AppKit wants it; it is the picker's delegate and adds
// two services of its own ("Copy Link", "QR Code") after the system's.
class ZoSharePresenter final : public appkit::SharingServicePickerDelegate,
                               public std::enable_shared_from_this<ZoSharePresenter> {
public:
    static std::shared_ptr<ZoSharePresenter> initWithEmitter(std::shared_ptr<Emitter> emitter);

    ZoSharePresenter(const ZoSharePresenter &) = delete;
    ZoSharePresenter &operator=(const ZoSharePresenter &) = delete;
    ~ZoSharePresenter() override;

    // Main queue only. `anchor` and `window` are in the engine's main-window pixels.
    void shareText(const std::string &text, const std::string &url, const std::string &image,
                   const appkit::Rect &anchor, const appkit::Size &window);

    // Emits "finished"; none for the activity gives the empty text.
    void finish(bool completed, const std::optional<std::string> &activity);

    // SharingServicePickerDelegate (main queue).
    std::vector<std::shared_ptr<appkit::SharingService>> sharingServicesForItems(
        appkit::SharingServicePicker &picker, const std::vector<appkit::SharingItem> &items,
        const std::vector<std::shared_ptr<appkit::SharingService>> &proposedServices) override;
    void didChooseSharingService(appkit::SharingServicePicker &picker,
                                 const std::shared_ptr<appkit::SharingService> &service) override;

private:
    explicit ZoSharePresenter(std::shared_ptr<Emitter> emitter);

    // Declared in this order so that they are released as _ours, _url, _picker, _emitter.
    std::shared_ptr<Emitter> _emitter;
    // The sheet on screen; set exactly while this presenter is busy.
    std::shared_ptr<appkit::SharingServicePicker> _picker;
    // The url text of the latest share that reached the screen.
    std::optional<std::string> _url;
    // The two services of our own offered on the sheet on screen.
    std::vector<std::shared_ptr<appkit::SharingService>> _ours;
};

}  // namespace zo

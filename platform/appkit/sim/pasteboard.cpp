// The simulated general pasteboard. Writes are accepted at any time; clearing first is what
// makes the string the only entry, as on the real pasteboard.
#include <memory>

#include "world.hpp"
#include "zo/appkit/pasteboard.hpp"

namespace zo::appkit {
namespace {

class SimPasteboard final : public Pasteboard {
public:
    std::int64_t clearContents() override {
        sim::World &w = sim::world();
        std::lock_guard<std::mutex> lock(w.mutex);
        w.pasteboard.clear();
        return ++w.changeCount;
    }

    bool setString(const std::string &string, const std::string &type) override {
        if (type.empty()) {
            return false;
        }
        sim::World &w = sim::world();
        std::lock_guard<std::mutex> lock(w.mutex);
        for (auto &entry : w.pasteboard) {
            if (entry.first == type) {
                entry.second = string;
                return true;
            }
        }
        w.pasteboard.emplace_back(type, string);
        return true;
    }
};

}  // namespace

std::shared_ptr<Pasteboard> Pasteboard::generalPasteboard() {
    static std::shared_ptr<Pasteboard> general = std::make_shared<SimPasteboard>();
    return general;
}

}  // namespace zo::appkit

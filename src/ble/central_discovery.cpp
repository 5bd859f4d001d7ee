#include <utility>

#include "ble/zo_ble_central.hpp"
#include "core/emitter.hpp"
#include "core/text.hpp"
#include "godot_cpp/variant/array.hpp"

namespace zo {

void ZoBleCentral::discover(std::string id) {
    post([this, id = std::move(id)] {
        _emitter->emit("diagnostic", engineString("discover " + id + ": not connected"));
        _emitter->emit("services_discovered", engineString(id), godot::Array());
    });
}

void ZoBleCentral::didDiscoverServices(const std::shared_ptr<bt::Peripheral> &, const bt::Error *) {
}
void ZoBleCentral::didDiscoverCharacteristicsForService(const std::shared_ptr<bt::Peripheral> &,
                                                        const std::shared_ptr<bt::Service> &,
                                                        const bt::Error *) {}
void ZoBleCentral::didModifyServices(const std::shared_ptr<bt::Peripheral> &,
                                     const std::vector<std::shared_ptr<bt::Service>> &) {}

}  // namespace zo

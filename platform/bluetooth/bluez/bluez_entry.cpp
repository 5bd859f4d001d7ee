// The central manager the build picks on Linux: BlueZ's, over the process's bus loop.
#include "bluez_objects.hpp"
#include "zo/bluetooth/required_queue.hpp"

namespace zo::bt {

std::shared_ptr<CentralManager> CentralManager::create(
    std::weak_ptr<CentralManagerDelegate> delegate, std::shared_ptr<dispatch::Queue> queue,
    const CentralManagerOptions & /*options*/) {
    requireQueue(queue.get());
    auto manager = std::make_shared<bluez::BluezCentralManager>(
        std::move(delegate), std::move(queue), bluez::BusLoop::shared());
    manager->start();
    return manager;
}

Authorization CentralManager::authorization() {
    // Linux grants Bluetooth per user and bus policy, never per application.
    return 3;
}

}  // namespace zo::bt

#include "links.hpp"

#include <stdexcept>

#include "zo/bluetooth/sim/radio.hpp"
#include "zo/dispatch/manual.hpp"
#include "zo/system/fake.hpp"

namespace zo::bench {

PowerMeterLink::PowerMeterLink() {
    dispatch::manual::reset();
    bt::sim::Radio &radio = bt::sim::Radio::shared();
    radio.reset();
    sys::fake::reset();
    bt::sim::PeripheralSpec spec = crowdPeripheral(7);
    spec.known = true;
    spec.services = {{*bt::Uuid::fromString("1818"),
                      {{*bt::Uuid::fromString("2A63"), bt::kPropertyNotify | bt::kPropertyRead,
                        powerMeasurement(1)},
                       {*bt::Uuid::fromString("2A66"), bt::kPropertyWrite | bt::kPropertyIndicate,
                        std::nullopt}}}};
    radio.addPeripheral(spec);
    id = spec.identifier.string();

    central = ZoBleCentral::initWithEmitter(stage.emitter());
    recorder = std::make_shared<Recorder>();
    manager = bt::CentralManager::create(recorder, dispatch::makeSerialQueue("bench.recorder"),
                                         bt::CentralManagerOptions{});
    dispatch::manual::runUntilIdle();
    auto found = manager->retrievePeripheralsWithIdentifiers({spec.identifier});
    if (found.size() != 1) {
        throw std::runtime_error("the power meter is not on the simulated radio");
    }
    peripheral = found.front();
    peripheral->setDelegate(recorder);
    manager->connectPeripheral(peripheral);
    dispatch::manual::runUntilIdle();
    peripheral->discoverServices();
    dispatch::manual::runUntilIdle();
    if (peripheral->services().empty()) {
        throw std::runtime_error("the power meter's services were not discovered");
    }
    peripheral->discoverCharacteristics(peripheral->services().front());
    dispatch::manual::runUntilIdle();
    if (peripheral->services().front()->characteristics().empty()) {
        throw std::runtime_error("the power meter's characteristics were not discovered");
    }
    measurement = peripheral->services().front()->characteristics().front();
    peripheral->readValue(measurement);
    dispatch::manual::runUntilIdle();
    if (measurement->value() == nullptr || measurement->value()->size() != 20) {
        throw std::runtime_error("the power meter's measurement has no value");
    }
    stage.drain();
}

PowerMeterLink::~PowerMeterLink() {
    central->shutdown();
    peripheral->setDelegate({});
    manager->setDelegate({});
    dispatch::manual::runUntilIdle();
    stage.drain();
    measurement.reset();
    peripheral.reset();
    central.reset();
    manager.reset();
    bt::sim::Radio::shared().reset();
    dispatch::manual::reset();
}

}  // namespace zo::bench

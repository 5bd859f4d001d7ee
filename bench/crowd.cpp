#include "crowd.hpp"

#include <stdexcept>

#include "zo/bluetooth/sim/radio.hpp"
#include "zo/dispatch/manual.hpp"
#include "zo/system/fake.hpp"

namespace zo::bench {

Crowd::Crowd() {
    dispatch::manual::reset();
    bt::sim::Radio &radio = bt::sim::Radio::shared();
    radio.reset();
    sys::fake::reset();
    for (int i = 0; i < kCrowd; ++i) {
        radio.addPeripheral(crowdPeripheral(i));
    }
    central = ZoBleCentral::initWithEmitter(stage.emitter());
    central->startScan({});
    recorder = std::make_shared<Recorder>();
    manager = bt::CentralManager::create(recorder, dispatch::makeSerialQueue("bench.recorder"),
                                         bt::CentralManagerOptions{});
    dispatch::manual::runUntilIdle();
    stage.drain();  // the adapter state that starting the scan reports
    bt::ScanOptions options;
    options.allowDuplicates = true;
    manager->scanForPeripherals(std::nullopt, options);
    for (int i = 0; i < kCrowd; ++i) {
        radio.advertise(crowdIdentifier(i));
    }
    dispatch::manual::runUntilIdle();
    if (recorder->discoveries.size() != static_cast<std::size_t>(kCrowd) ||
        stage.pending() != static_cast<std::size_t>(kCrowd)) {
        throw std::runtime_error("the crowd did not come up on the simulated radio");
    }
    stage.drain();
}

Crowd::~Crowd() {
    central->shutdown();
    manager->setDelegate({});
    dispatch::manual::runUntilIdle();
    stage.drain();
    central.reset();
    manager.reset();
    bt::sim::Radio::shared().reset();
    dispatch::manual::reset();
}

}  // namespace zo::bench

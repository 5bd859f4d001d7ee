#pragma once

#include <cstdint>
#include <string>

#include "zo/bluetooth/sim/radio.hpp"

// Typical fitness peripherals for the simulated radio, with the standard services, and the
// measurement payloads they notify. Add one with Radio::addPeripheral, then advertise and
// notify it at the pace the scene needs.
namespace zo::bt::sim::room {

// Heart Rate (180D): measurement 2A37 (notify), body sensor location 2A38 (read).
PeripheralSpec heartRateStrap(const Identifier &identifier, const std::string &name);
// Cycling Power (1818): measurement 2A63 (notify), feature 2A65 (read).
PeripheralSpec powerMeter(const Identifier &identifier, const std::string &name);
// Cycling Speed and Cadence (1816): measurement 2A5B (notify), feature 2A5C (read).
PeripheralSpec cadenceSensor(const Identifier &identifier, const std::string &name);
// Fitness Machine (1826): feature 2ACC (read), indoor bike data 2AD2 (notify), control point
// 2AD9 (write, indicate); and Cycling Power. Only Cycling Power is advertised; Fitness Machine
// rides in the overflow list, as trainers with long names do.
PeripheralSpec smartTrainer(const Identifier &identifier, const std::string &name);

// Heart Rate Measurement: 8-bit value, or 16-bit above 255.
Bytes heartRateMeasurement(int bpm);
// Cycling Power Measurement: flags, then the instantaneous power in watts.
Bytes cyclingPowerMeasurement(int watts);
// CSC Measurement with crank data: cumulative revolutions, last event time in 1/1024 s.
Bytes crankMeasurement(std::uint16_t revolutions, std::uint16_t eventTime);
// Indoor Bike Data with speed (km/h), cadence (rpm) and power (W).
Bytes indoorBikeData(double speedKmh, double cadenceRpm, int watts);

}  // namespace zo::bt::sim::room

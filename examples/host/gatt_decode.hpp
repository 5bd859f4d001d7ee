#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Decoding of the fitness measurements the demo's script subscribes to, from the bytes a
// sensor sends (little-endian GATT payloads). Each decoder returns none for a payload too short
// for the fields its flags announce, as a script must not trust a sensor's bytes.
namespace zo::demo {

using Bytes = std::vector<std::uint8_t>;

// Heart Rate Measurement (2A37).
struct HeartRate {
    int bpm = 0;
    std::optional<bool> contact;    // none: the sensor does not report skin contact
    std::optional<int> energyKj;    // energy expended since the last reset
    std::vector<double> rrSeconds;  // beat-to-beat intervals
};
std::optional<HeartRate> decodeHeartRate(const Bytes &bytes);

// Cycling Power Measurement (2A63): the instantaneous power; further fields are skipped.
struct CyclingPower {
    int watts = 0;
};
std::optional<CyclingPower> decodeCyclingPower(const Bytes &bytes);

// Indoor Bike Data (2AD2): the fields a trainer most often sends.
struct IndoorBike {
    std::optional<double> speedKmh;
    std::optional<double> cadenceRpm;
    std::optional<int> watts;
    std::optional<int> heartRate;
    std::optional<int> distanceM;
};
std::optional<IndoorBike> decodeIndoorBike(const Bytes &bytes);

// Body Sensor Location (2A38) as a word ("chest"); none for an empty payload.
std::optional<std::string> decodeBodySensorLocation(const Bytes &bytes);

// Fitness Machine Control Point (2AD9): a request the script writes and the response the
// machine indicates.
inline constexpr std::uint8_t kRequestControl = 0x00;
struct ControlPointResponse {
    std::uint8_t request = 0;  // op code of the request answered
    std::uint8_t result = 0;   // 1 is success
};
std::optional<ControlPointResponse> decodeControlPointResponse(const Bytes &bytes);
std::string controlPointRequestName(std::uint8_t opCode);
std::string controlPointResultName(std::uint8_t result);

// One short readable text for a value of a characteristic the demo knows ("72 bpm",
// "31.50 km/h 88 rpm 212 W"), by its UUID text in the central's lower-case long form; none
// for an unknown characteristic or a malformed payload.
std::optional<std::string> describeValue(const std::string &charUuid, const Bytes &bytes);

}  // namespace zo::demo

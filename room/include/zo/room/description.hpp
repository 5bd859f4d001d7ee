#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zo/bluetooth/sim/radio.hpp"

// What a room holds, as its file describes it: the peripherals on the radio and what they
// send, the adapter's schedule, the services on the LAN and the user at the share sheet.
// Times are seconds since the room started.
namespace zo::room {

// A measurement that drifts between `min` and `max` over `period` seconds, as a ride does,
// encoded as its characteristic's standard payload.
struct Generator {
    enum class Kind {
        HeartRate,     // 2A37: bpm
        CyclingPower,  // 2A63: watts
        IndoorBike,    // 2AD2: watts, with cadence and a speed that follows the power
        Battery,       // 2A19: percent, falling from max to min, one step per period
    };
    Kind kind = Kind::HeartRate;
    double min = 0;
    double max = 0;
    double period = 20;
    double cadenceMin = 80;  // IndoorBike
    double cadenceMax = 92;
};

struct Characteristic {
    bt::Uuid uuid;
    std::uint32_t properties = 0;
    std::optional<bt::Bytes> value;
    std::optional<Generator> generator;
    double every = 1;  // seconds between notifications of the generator's values
    // A control point: each write is answered by an indication of success (0x80, op code,
    // 0x01), as a fitness machine grants what it is asked.
    bool controlPoint = false;
};

struct Service {
    bt::Uuid uuid;
    std::vector<Characteristic> characteristics;
};

struct Peripheral {
    bt::Identifier id;
    std::optional<std::string> name;  // none: the device advertises no name
    std::int32_t rssi = -60;
    std::vector<bt::Uuid> advertised;
    std::vector<bt::Uuid> overflow;  // advertised in the overflow list
    std::optional<bt::Bytes> manufacturerData;
    bool connectable = true;
    double advertiseEvery = 0.1;
    double answerDelay = 0.02;
    std::vector<Service> services;
    std::vector<double> linkDrops;  // the link is lost at these times
};

struct AdapterChange {
    double at = 0;
    bt::ManagerState state = bt::kStatePoweredOn;
};

struct LanService {
    std::string type;
    std::string name;
    std::string host;
    std::vector<std::string> addresses;
    std::uint16_t port = 0;
    std::vector<std::string> txt;
    double appear = 0;
    std::optional<double> leave;
    // Instances "<name> 1" to "<name> count", each `every` seconds after the one before, each
    // leaving after the same span as the first: a busy LAN in a few lines.
    struct Repeat {
        std::size_t count = 1;
        double every = 0;
    };
    std::optional<Repeat> repeat;
};

struct ShareUser {
    // The service the user picks on an open sheet; none: the user dismisses it.
    std::optional<std::string> choice = std::string("Copy Link");
    double after = 0.3;  // seconds the user looks at the sheet first
};

struct Description {
    std::vector<Peripheral> peripherals;
    std::vector<AdapterChange> adapter;
    std::vector<LanService> services;
    ShareUser share;
};

// A room file read, or the one reason it was refused ("line 12: ...: ..."): the caller then
// uses the default room.
struct ParsedRoom {
    std::optional<Description> room;
    std::string error;
};
ParsedRoom parseRoom(const std::string &text);

// The room of the demo, used where a game has no room file.
const std::string &defaultRoomText();
Description defaultRoom();

}  // namespace zo::room

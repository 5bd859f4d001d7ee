#include "zo/room/generator.hpp"

#include <algorithm>
#include <cmath>

#include "zo/bluetooth/sim/room.hpp"

namespace zo::room {
namespace {

constexpr double kTwoPi = 6.283185307179586;

// From -1 to 1: a slow swell with quicker surges on top, so that consecutive values differ.
double effort(double now, double period) {
    const double phase = kTwoPi * now / period;
    return (std::sin(phase) + 0.3 * std::sin(phase * 6.8)) / 1.3;
}

double between(double low, double high, double wave) {
    return low + (high - low) * (wave + 1) / 2;
}

int rounded(double value) {
    return static_cast<int>(std::lround(value));
}

}  // namespace

bt::Bytes generate(const Generator &g, double now) {
    namespace sim = bt::sim::room;
    const double wave = effort(now, g.period);
    switch (g.kind) {
        case Generator::Kind::HeartRate:
            return sim::heartRateMeasurement(rounded(between(g.min, g.max, wave)));
        case Generator::Kind::CyclingPower:
            return sim::cyclingPowerMeasurement(rounded(between(g.min, g.max, wave)));
        case Generator::Kind::IndoorBike: {
            const double watts = between(g.min, g.max, wave);
            const double cadence =
                between(g.cadenceMin, g.cadenceMax, std::sin(kTwoPi * now / (g.period * 0.75) + 1));
            // On a flat road speed grows with power: about 30 km/h at 200 W.
            return sim::indoorBikeData(27.5 + watts * 0.012, cadence, rounded(watts));
        }
        case Generator::Kind::Battery: {
            const double level = g.max - std::floor(now / g.period);
            return bt::Bytes{static_cast<std::uint8_t>(
                std::clamp(rounded(level), std::min(rounded(g.min), 100), 100))};
        }
    }
    return {};
}

}  // namespace zo::room

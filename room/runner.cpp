#include "zo/room/runner.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include "zo/appkit/pasteboard.hpp"
#include "zo/appkit/sim/desktop.hpp"
#include "zo/bluetooth/sim/errors.hpp"
#include "zo/bluetooth/sim/radio.hpp"
#include "zo/dnssd/sim.hpp"
#include "zo/room/generator.hpp"

namespace zo::room {
namespace {

// How often the room's thread moves the room. Devices faster than this keep their own pace: each
// tick sends everything that fell due since the previous one.
constexpr std::chrono::milliseconds kStep{5};
// A device further behind than this (the room's thread stalled) starts again from now rather
// than sending what it missed in one burst: a few steps, so that a late tick still keeps pace.
constexpr double kMostBehind = 0.02;
// The LAN's services are announced on one interface, as a laptop on Wi-Fi sees them.
constexpr std::uint32_t kWifi = 4;

bt::sim::Radio &radio() {
    return bt::sim::Radio::shared();
}
appkit::sim::Desktop &desktop() {
    return appkit::sim::Desktop::shared();
}

bt::sim::PeripheralSpec specOf(const Peripheral &p) {
    bt::sim::PeripheralSpec spec;
    spec.identifier = p.id;
    spec.name = p.name;
    spec.rssi = p.rssi;
    spec.answerDelay = p.answerDelay;
    spec.advertisement.localName = p.name;
    if (!p.advertised.empty()) {
        spec.advertisement.serviceUuids = p.advertised;
    }
    if (!p.overflow.empty()) {
        spec.advertisement.overflowServiceUuids = p.overflow;
    }
    spec.advertisement.manufacturerData = p.manufacturerData;
    spec.advertisement.isConnectable = p.connectable;
    for (const Service &s : p.services) {
        bt::sim::ServiceSpec service{s.uuid, {}};
        for (const Characteristic &c : s.characteristics) {
            std::optional<bt::Bytes> value = c.value;
            if (!value && c.generator) {
                value = generate(*c.generator, 0);
            }
            service.characteristics.push_back({c.uuid, c.properties, value});
        }
        spec.services.push_back(std::move(service));
    }
    return spec;
}

std::size_t instancesOf(const LanService &s) {
    return s.repeat ? s.repeat->count : 1;
}
// Instance k of a repeated service comes k steps after the first, and stays as long.
double lateBy(const LanService &s, std::size_t k) {
    return s.repeat ? static_cast<double>(k) * s.repeat->every : 0;
}
double appearAt(const LanService &s, std::size_t k) {
    return s.appear + lateBy(s, k);
}
std::optional<double> leaveAt(const LanService &s, std::size_t k) {
    if (!s.leave) {
        return std::nullopt;
    }
    return *s.leave + lateBy(s, k);
}
std::string nameOf(const LanService &s, std::size_t k) {
    return s.repeat ? s.name + " " + std::to_string(k + 1) : s.name;
}

dnssd::sim::Publication publicationOf(const LanService &s, std::size_t k) {
    dnssd::sim::Publication p;
    p.name = nameOf(s, k);
    p.regtype = s.type;
    p.host = s.host;
    p.port = s.port;
    p.txt = s.txt;
    p.addresses = s.addresses;
    p.interfaces = {kWifi};
    return p;
}

// Whether something scheduled at `at` falls in the tick that moved the room from `last` to
// `now`: each event happens once, however coarse the ticks.
bool due(double at, double last, double now) {
    return at <= now && at > last;
}

// The times, in order, at which a device with this pace sends between its clock's next time and
// `now`, moving the clock past `now`. Far behind, it skips what it missed and sends once, now.
template <typename Send>
void keepPace(double &next, double every, double now, Send send) {
    if (now - next > kMostBehind) {
        next = now;
    }
    for (; next <= now; next += every) {
        send(next);
    }
}

}  // namespace

Runner::Runner(Description room, double windowWidth, double windowHeight, std::string notice)
    : room_(std::move(room)), notice_(std::move(notice)) {
    radio().reset();
    for (const Peripheral &p : room_.peripherals) {
        radio().addPeripheral(specOf(p));
        advertising_.push_back({});
        std::vector<Clock> clocks;
        for (const Service &s : p.services) {
            clocks.resize(clocks.size() + s.characteristics.size());
        }
        measuring_.push_back(std::move(clocks));
    }
    dnssd::sim::reset();
    // Nothing reads what the room's LAN was asked; kept, it would grow for as long as it runs.
    dnssd::sim::logRequests(false);
    lan_.assign(room_.services.size(), {});
    desktop().reset();
    desktop().setKeyWindow(desktop().addWindow({0, 0, windowWidth, windowHeight}));
}

Runner::~Runner() {
    stop();
}

void Runner::start() {
    if (!thread_.joinable()) {
        stopping_ = false;
        thread_ = std::thread([this] { run(); });
    }
}

void Runner::stop() {
    stopping_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
}

void Runner::closeServices() {
    closeServices_ = true;
}

void Runner::tick(double now) {
    if (!noticed_ && !notice_.empty()) {
        for (const bt::sim::ManagerInfo &manager : radio().managers()) {
            if (manager.hasDelegate) {
                radio().reportDiagnostic(notice_);
                noticed_ = true;
                break;
            }
        }
    }
    followSchedule(now);
    advertise(now);
    notify(now);
    answerControlPoints();
    playUser(now);
    last_ = now;
}

void Runner::advertise(double now) {
    for (std::size_t i = 0; i < room_.peripherals.size(); ++i) {
        const Peripheral &p = room_.peripherals[i];
        keepPace(advertising_[i].next, p.advertiseEvery, now, [&](double) {
            const int heard = radio().advertise(p.id);
            if (!p.name && heard > 0) {
                unnamedHeard_.fetch_add(1);
            }
        });
    }
}

void Runner::notify(double now) {
    for (std::size_t i = 0; i < room_.peripherals.size(); ++i) {
        const Peripheral &p = room_.peripherals[i];
        std::size_t k = 0;
        for (const Service &s : p.services) {
            for (const Characteristic &c : s.characteristics) {
                Clock &clock = measuring_[i][k++];
                if (!c.generator) {
                    continue;
                }
                // A sensor sends its first value as soon as a central subscribes, then keeps
                // its pace; unheard, it still updates what a read gives.
                const bool subscribed = radio().isNotifying(p.id, c.uuid);
                if (subscribed && !clock.armed) {
                    clock.next = now;
                }
                clock.armed = subscribed;
                if (subscribed) {
                    keepPace(clock.next, c.every, now, [&](double at) {
                        radio().notify(p.id, c.uuid, generate(*c.generator, at));
                    });
                } else if (now >= clock.next) {
                    // Only the latest value matters to a read.
                    radio().setValue(p.id, c.uuid, generate(*c.generator, now));
                    clock.next = now + c.every;
                }
            }
        }
    }
}

// A control point indicates the outcome of each request written to it and grants whatever
// it is asked.
void Runner::answerControlPoints() {
    for (const Peripheral &p : room_.peripherals) {
        for (const Service &s : p.services) {
            for (const Characteristic &c : s.characteristics) {
                if (!c.controlPoint) {
                    continue;
                }
                std::optional<bt::Bytes> request = radio().value(p.id, c.uuid);
                // Its own indicated response (op code 0x80) stays until the next request.
                if (!request || request->empty() || (*request)[0] == 0x80) {
                    continue;
                }
                radio().setValue(p.id, c.uuid, std::nullopt);
                if (radio().isNotifying(p.id, c.uuid)) {
                    radio().notify(p.id, c.uuid, bt::Bytes{0x80, (*request)[0], 0x01});
                }
            }
        }
    }
}

void Runner::followSchedule(double now) {
    for (const AdapterChange &change : room_.adapter) {
        if (due(change.at, last_, now)) {
            radio().setState(change.state);
        }
    }
    for (const Peripheral &p : room_.peripherals) {
        for (double at : p.linkDrops) {
            if (due(at, last_, now)) {
                radio().loseLink(p.id, bt::sim::linkLost());
            }
        }
    }
    const bool closing = closeServices_.exchange(false);
    for (std::size_t i = 0; i < room_.services.size(); ++i) {
        const LanService &s = room_.services[i];
        Appearances &lan = lan_[i];
        auto gone = [&](std::size_t k) {
            const std::optional<double> leave = leaveAt(s, k);
            return closing || (leave && *leave <= now);
        };
        // Each instance stays as long as the first, so they leave in the order they came.
        while (!lan.present.empty() && gone(lan.present.front())) {
            dnssd::sim::retract(s.type, nameOf(s, lan.present.front()));
            lan.present.pop_front();
        }
        for (; lan.next < instancesOf(s) && appearAt(s, lan.next) <= now; ++lan.next) {
            if (!gone(lan.next)) {
                dnssd::sim::publish(publicationOf(s, lan.next));
                lan.present.push_back(lan.next);
            }
        }
    }
}

// The user reads an open sheet for a moment, then makes the room's choice.
void Runner::playUser(double now) {
    std::optional<appkit::sim::Sheet> sheet = desktop().lastSheet();
    // The services appear once the picker's delegate has been asked for them.
    if (!sheet || !sheet->open || !sheet->asked) {
        sheetSeen_.reset();
        return;
    }
    if (!sheetSeen_) {
        sheetSeen_ = now;
    } else if (now - *sheetSeen_ >= room_.share.after) {
        const bool answered = room_.share.choice ? desktop().choose(sheet->id, *room_.share.choice)
                                                 : desktop().dismiss(sheet->id);
        // A choice the sheet does not offer: the user gives up, as a person would.
        if (!answered) {
            desktop().dismiss(sheet->id);
        }
        sheetSeen_.reset();
    }
}

void Runner::run() {
    const auto start = std::chrono::steady_clock::now();
    auto next = start;
    while (!stopping_) {
        tick(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        // After a stall the room carries on from now rather than catching up in a burst.
        next = std::max(next + kStep, std::chrono::steady_clock::now());
        std::this_thread::sleep_until(next);
    }
}

int Runner::unnamedDevices() const {
    return static_cast<int>(std::count_if(room_.peripherals.begin(), room_.peripherals.end(),
                                          [](const Peripheral &p) { return !p.name; }));
}

std::optional<std::string> Runner::clipboard() const {
    for (const auto &[type, text] : desktop().pasteboard()) {
        if (type == appkit::kPasteboardTypeString) {
            return text;
        }
    }
    return std::nullopt;
}

}  // namespace zo::room

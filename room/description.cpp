#include "zo/room/description.hpp"

#include <cmath>
#include <functional>
#include <set>
#include <utility>

#include "zo/room/json.hpp"

namespace zo::room {
namespace {

// The first problem found, where it was found; later ones are not looked for.
struct Problem {
    int line = 0;
    std::string path;
    std::string message;
};

class Reader {
public:
    bool failed() const { return problem_.has_value(); }
    std::string error() const {
        const std::string where = problem_->path.empty() ? "" : problem_->path + ": ";
        return "line " + std::to_string(problem_->line) + ": " + where + problem_->message;
    }

    void fail(const Json &at, const std::string &path, const std::string &message) {
        if (!problem_) {
            problem_ = Problem{at.line, path, message};
        }
    }

    // Every key of the object must be one of `known`: a misspelt key would otherwise be
    // silently ignored.
    bool object(const Json &value, const std::string &path, std::set<std::string> known) {
        if (value.kind != Json::Kind::Object) {
            fail(value, path, "expected an object ({...})");
            return false;
        }
        for (const auto &[key, member] : value.members) {
            if (known.count(key) == 0) {
                fail(member, join(path, key), "unknown key");
                return false;
            }
        }
        return true;
    }

    const Json *array(const Json &parent, const std::string &path, const std::string &key) {
        const Json *value = parent.find(key);
        if (value == nullptr) {
            return nullptr;
        }
        if (value->kind != Json::Kind::Array) {
            fail(*value, join(path, key), "expected a list ([...])");
            return nullptr;
        }
        return value;
    }

    void each(const Json &parent, const std::string &path, const std::string &key,
              const std::function<void(const Json &, const std::string &)> &read) {
        const Json *list = array(parent, path, key);
        if (list == nullptr) {
            return;
        }
        for (std::size_t i = 0; i < list->items.size() && !failed(); ++i) {
            read(list->items[i], join(path, key) + "[" + std::to_string(i) + "]");
        }
    }

    std::optional<double> number(const Json &parent, const std::string &path,
                                 const std::string &key, double low, double high) {
        const Json *value = parent.find(key);
        if (value == nullptr) {
            return std::nullopt;
        }
        if (value->kind != Json::Kind::Number) {
            fail(*value, join(path, key), "expected a number");
            return std::nullopt;
        }
        if (value->number < low || value->number > high) {
            fail(*value, join(path, key),
                 "expected a number from " + format(low) + " to " + format(high));
            return std::nullopt;
        }
        return value->number;
    }

    std::optional<std::string> text(const Json &parent, const std::string &path,
                                    const std::string &key) {
        const Json *value = parent.find(key);
        if (value == nullptr) {
            return std::nullopt;
        }
        return textOf(*value, join(path, key));
    }

    std::optional<std::string> textOf(const Json &value, const std::string &path) {
        if (value.kind != Json::Kind::String) {
            fail(value, path, "expected a text in quotes");
            return std::nullopt;
        }
        return value.text;
    }

    std::string requiredText(const Json &parent, const std::string &path, const std::string &key) {
        std::optional<std::string> value = text(parent, path, key);
        if (!value && !failed()) {
            fail(parent, join(path, key), "missing");
        }
        return value.value_or("");
    }

    std::vector<std::string> texts(const Json &parent, const std::string &path,
                                   const std::string &key) {
        std::vector<std::string> out;
        each(parent, path, key, [&](const Json &item, const std::string &at) {
            out.push_back(textOf(item, at).value_or(""));
        });
        return out;
    }

    std::optional<bool> flag(const Json &parent, const std::string &path, const std::string &key) {
        const Json *value = parent.find(key);
        if (value == nullptr) {
            return std::nullopt;
        }
        if (value->kind != Json::Kind::Bool) {
            fail(*value, join(path, key), "expected true or false");
            return std::nullopt;
        }
        return value->boolean;
    }

    bt::Uuid uuidOf(const Json &value, const std::string &path) {
        std::optional<std::string> t = textOf(value, path);
        std::optional<bt::Uuid> uuid = t ? bt::Uuid::fromString(*t) : std::nullopt;
        if (t && !uuid) {
            fail(value, path, "\"" + *t + "\" is not a UUID (4, 8 or 36 hexadecimal digits)");
        }
        return uuid.value_or(bt::Uuid());
    }

    std::vector<bt::Uuid> uuids(const Json &parent, const std::string &path,
                                const std::string &key) {
        std::vector<bt::Uuid> out;
        each(parent, path, key,
             [&](const Json &item, const std::string &at) { out.push_back(uuidOf(item, at)); });
        return out;
    }

    std::optional<bt::Bytes> bytes(const Json &parent, const std::string &path,
                                   const std::string &key) {
        std::optional<std::string> t = text(parent, path, key);
        if (!t) {
            return std::nullopt;
        }
        bt::Bytes out;
        std::string digits;
        for (char c : *t) {
            if (c != ' ') {
                digits.push_back(c);
            }
        }
        bool good = digits.size() % 2 == 0;
        for (std::size_t i = 0; good && i < digits.size(); i += 2) {
            const int high = bt::hexValue(digits[i]);
            const int low = bt::hexValue(digits[i + 1]);
            good = high >= 0 && low >= 0;
            out.push_back(static_cast<std::uint8_t>(high * 16 + low));
        }
        if (!good) {
            fail(*parent.find(key), join(path, key),
                 "expected bytes in hexadecimal, two digits each (\"0A 1B\")");
            return std::nullopt;
        }
        return out;
    }

    static std::string join(const std::string &path, const std::string &key) {
        return path.empty() ? key : path + "." + key;
    }

private:
    static std::string format(double value) {
        std::string out = std::to_string(value);
        out.erase(out.find_last_not_of('0') + 1);
        if (!out.empty() && out.back() == '.') {
            out.pop_back();
        }
        return out;
    }

    std::optional<Problem> problem_;
};

constexpr double kForever = 1e9;  // seconds; far past any session
// A repeated service: up to a million instances a second, a hundred million in all.
constexpr double kShortestRepeat = 0.000001;
constexpr double kMostRepeats = 1e8;

const std::pair<const char *, std::uint32_t> kProperties[] = {
    {"broadcast", bt::kPropertyBroadcast},
    {"read", bt::kPropertyRead},
    {"write_without_response", bt::kPropertyWriteWithoutResponse},
    {"write", bt::kPropertyWrite},
    {"notify", bt::kPropertyNotify},
    {"indicate", bt::kPropertyIndicate},
};

const std::pair<const char *, Generator::Kind> kGenerators[] = {
    {"heart_rate", Generator::Kind::HeartRate},
    {"cycling_power", Generator::Kind::CyclingPower},
    {"indoor_bike", Generator::Kind::IndoorBike},
    {"battery", Generator::Kind::Battery},
};

const std::pair<const char *, bt::ManagerState> kStates[] = {
    {"powered_on", bt::kStatePoweredOn},    {"powered_off", bt::kStatePoweredOff},
    {"resetting", bt::kStateResetting},     {"unauthorized", bt::kStateUnauthorized},
    {"unsupported", bt::kStateUnsupported},
};

template <typename T, std::size_t N>
std::optional<T> lookup(const std::pair<const char *, T> (&table)[N], const std::string &name) {
    for (const auto &[key, value] : table) {
        if (name == key) {
            return value;
        }
    }
    return std::nullopt;
}

template <typename T, std::size_t N>
std::string names(const std::pair<const char *, T> (&table)[N]) {
    std::string out;
    for (const auto &entry : table) {
        out += (out.empty() ? "\"" : ", \"") + std::string(entry.first) + "\"";
    }
    return out;
}

Generator readGenerator(Reader &r, const Json &json, const std::string &path) {
    Generator g;
    if (!r.object(json, path, {"kind", "min", "max", "period", "cadence_min", "cadence_max"})) {
        return g;
    }
    const std::string kind = r.requiredText(json, path, "kind");
    if (r.failed()) {
        return g;
    }
    std::optional<Generator::Kind> found = lookup(kGenerators, kind);
    if (!found) {
        r.fail(*json.find("kind"), Reader::join(path, "kind"),
               "\"" + kind + "\" is not one of " + names(kGenerators));
        return g;
    }
    g.kind = *found;
    g.min = r.number(json, path, "min", 0, 65535).value_or(0);
    g.max = r.number(json, path, "max", 0, 65535).value_or(g.min);
    g.period = r.number(json, path, "period", 0.1, kForever).value_or(g.period);
    g.cadenceMin = r.number(json, path, "cadence_min", 0, 1000).value_or(g.cadenceMin);
    g.cadenceMax = r.number(json, path, "cadence_max", 0, 1000).value_or(g.cadenceMax);
    if (!r.failed() && (g.max < g.min || g.cadenceMax < g.cadenceMin)) {
        r.fail(json, path, "a maximum below its minimum");
    }
    return g;
}

Characteristic readCharacteristic(Reader &r, const Json &json, const std::string &path) {
    Characteristic c;
    if (!r.object(json, path,
                  {"uuid", "properties", "value", "generator", "every", "control_point"})) {
        return c;
    }
    if (json.find("uuid") == nullptr) {
        r.fail(json, Reader::join(path, "uuid"), "missing");
        return c;
    }
    c.uuid = r.uuidOf(*json.find("uuid"), Reader::join(path, "uuid"));
    r.each(json, path, "properties", [&](const Json &item, const std::string &at) {
        std::optional<std::string> name = r.textOf(item, at);
        std::optional<std::uint32_t> bit = name ? lookup(kProperties, *name) : std::nullopt;
        if (name && !bit) {
            r.fail(item, at, "\"" + *name + "\" is not one of " + names(kProperties));
        }
        c.properties |= bit.value_or(0);
    });
    c.value = r.bytes(json, path, "value");
    if (const Json *generator = json.find("generator")) {
        c.generator = readGenerator(r, *generator, Reader::join(path, "generator"));
    }
    c.every = r.number(json, path, "every", 0.001, kForever).value_or(c.every);
    c.controlPoint = r.flag(json, path, "control_point").value_or(false);
    if (!r.failed() && c.generator &&
        (c.properties & (bt::kPropertyNotify | bt::kPropertyIndicate)) == 0) {
        r.fail(*json.find("generator"), Reader::join(path, "generator"),
               "the characteristic neither notifies nor indicates");
    }
    if (!r.failed() && c.controlPoint && (c.properties & bt::kPropertyIndicate) == 0) {
        r.fail(*json.find("control_point"), Reader::join(path, "control_point"),
               "a control point answers by indication: add \"indicate\" to its properties");
    }
    return c;
}

Peripheral readPeripheral(Reader &r, const Json &json, const std::string &path) {
    Peripheral p;
    if (!r.object(json, path,
                  {"id", "name", "rssi", "services", "overflow_services", "manufacturer_data",
                   "connectable", "advertise_every", "answer_delay", "gatt", "link_drops"})) {
        return p;
    }
    const std::string id = r.requiredText(json, path, "id");
    if (r.failed()) {
        return p;
    }
    std::optional<bt::Identifier> identifier = bt::Identifier::parse(id);
    if (!identifier) {
        r.fail(*json.find("id"), Reader::join(path, "id"),
               "\"" + id + "\" is not an identifier (8-4-4-4-12 hexadecimal digits)");
        return p;
    }
    p.id = *identifier;
    if (const Json *name = json.find("name"); name != nullptr && name->kind != Json::Kind::Null) {
        p.name = r.textOf(*name, Reader::join(path, "name"));
    }
    p.rssi = static_cast<std::int32_t>(r.number(json, path, "rssi", -127, 20).value_or(p.rssi));
    p.advertised = r.uuids(json, path, "services");
    p.overflow = r.uuids(json, path, "overflow_services");
    p.manufacturerData = r.bytes(json, path, "manufacturer_data");
    p.connectable = r.flag(json, path, "connectable").value_or(true);
    p.advertiseEvery =
        r.number(json, path, "advertise_every", 0.001, kForever).value_or(p.advertiseEvery);
    p.answerDelay = r.number(json, path, "answer_delay", 0, 60).value_or(p.answerDelay);
    r.each(json, path, "gatt", [&](const Json &item, const std::string &at) {
        Service s;
        if (!r.object(item, at, {"service", "characteristics"})) {
            return;
        }
        if (item.find("service") == nullptr) {
            r.fail(item, Reader::join(at, "service"), "missing");
            return;
        }
        s.uuid = r.uuidOf(*item.find("service"), Reader::join(at, "service"));
        r.each(item, at, "characteristics", [&](const Json &c, const std::string &cat) {
            s.characteristics.push_back(readCharacteristic(r, c, cat));
        });
        p.services.push_back(std::move(s));
    });
    r.each(json, path, "link_drops", [&](const Json &item, const std::string &at) {
        if (item.kind != Json::Kind::Number || item.number < 0) {
            r.fail(item, at, "expected a time in seconds (0 or more)");
            return;
        }
        p.linkDrops.push_back(item.number);
    });
    return p;
}

LanService::Repeat readRepeat(Reader &r, const Json &json, const std::string &path) {
    LanService::Repeat repeat;
    if (!r.object(json, path, {"count", "every"})) {
        return repeat;
    }
    if (json.find("count") == nullptr || json.find("every") == nullptr) {
        r.fail(json, Reader::join(path, json.find("count") == nullptr ? "count" : "every"),
               "missing");
        return repeat;
    }
    const std::optional<double> count = r.number(json, path, "count", 1, kMostRepeats);
    if (count && std::floor(*count) != *count) {
        r.fail(*json.find("count"), Reader::join(path, "count"), "expected a whole number");
    }
    repeat.count = static_cast<std::size_t>(count.value_or(1));
    repeat.every = r.number(json, path, "every", kShortestRepeat, kForever).value_or(1);
    return repeat;
}

LanService readLanService(Reader &r, const Json &json, const std::string &path) {
    LanService s;
    if (!r.object(
            json, path,
            {"type", "name", "host", "addresses", "port", "txt", "appear", "leave", "repeat"})) {
        return s;
    }
    s.type = r.requiredText(json, path, "type");
    s.name = r.requiredText(json, path, "name");
    s.host = r.requiredText(json, path, "host");
    s.addresses = r.texts(json, path, "addresses");
    s.port = static_cast<std::uint16_t>(r.number(json, path, "port", 0, 65535).value_or(0));
    if (!r.failed() && json.find("port") != nullptr &&
        std::floor(json.find("port")->number) != json.find("port")->number) {
        r.fail(*json.find("port"), Reader::join(path, "port"), "expected a whole number");
    }
    s.txt = r.texts(json, path, "txt");
    s.appear = r.number(json, path, "appear", 0, kForever).value_or(0);
    s.leave = r.number(json, path, "leave", 0, kForever);
    if (!r.failed() && s.leave && *s.leave < s.appear) {
        r.fail(*json.find("leave"), Reader::join(path, "leave"), "before \"appear\"");
    }
    if (const Json *repeat = json.find("repeat"); repeat != nullptr && !r.failed()) {
        s.repeat = readRepeat(r, *repeat, Reader::join(path, "repeat"));
    }
    if (!r.failed() && !s.host.empty() && s.host.back() != '.') {
        s.host += '.';  // a host target is fully qualified
    }
    return s;
}

void readShare(Reader &r, const Json &json, ShareUser &share) {
    if (!r.object(json, "share", {"choice", "after"})) {
        return;
    }
    if (const Json *choice = json.find("choice")) {
        share.choice =
            choice->kind == Json::Kind::Null ? std::nullopt : r.textOf(*choice, "share.choice");
    }
    share.after = r.number(json, "share", "after", 0, kForever).value_or(share.after);
}

}  // namespace

ParsedRoom parseRoom(const std::string &text) {
    ParsedRoom out;
    JsonResult json = parseJson(text);
    if (!json.value) {
        out.error = "line " + std::to_string(json.error.line) + ": " + json.error.message;
        return out;
    }
    Reader r;
    Description room;
    const Json &root = *json.value;
    if (r.object(root, "", {"peripherals", "adapter", "services", "share"})) {
        r.each(root, "", "peripherals", [&](const Json &item, const std::string &at) {
            room.peripherals.push_back(readPeripheral(r, item, at));
        });
        for (std::size_t i = 0; i < room.peripherals.size() && !r.failed(); ++i) {
            for (std::size_t j = 0; j < i; ++j) {
                if (room.peripherals[j].id == room.peripherals[i].id) {
                    const std::string at = "peripherals[" + std::to_string(i) + "].id";
                    r.fail(*root.find("peripherals")->items[i].find("id"), at,
                           "the same id as peripherals[" + std::to_string(j) + "]");
                    break;
                }
            }
        }
        r.each(root, "", "adapter", [&](const Json &item, const std::string &at) {
            AdapterChange change;
            if (!r.object(item, at, {"at", "state"})) {
                return;
            }
            change.at = r.number(item, at, "at", 0, kForever).value_or(0);
            const std::string state = r.requiredText(item, at, "state");
            std::optional<bt::ManagerState> found =
                r.failed() ? std::nullopt : lookup(kStates, state);
            if (!r.failed() && !found) {
                r.fail(*item.find("state"), Reader::join(at, "state"),
                       "\"" + state + "\" is not one of " + names(kStates));
            }
            change.state = found.value_or(bt::kStatePoweredOn);
            room.adapter.push_back(change);
        });
        r.each(root, "", "services", [&](const Json &item, const std::string &at) {
            room.services.push_back(readLanService(r, item, at));
        });
        if (const Json *share = root.find("share")) {
            readShare(r, *share, room.share);
        }
    }
    if (r.failed()) {
        out.error = r.error();
        return out;
    }
    out.room = std::move(room);
    return out;
}

Description defaultRoom() {
    // The default text is part of the build and parsed by its tests.
    return *parseRoom(defaultRoomText()).room;
}

}  // namespace zo::room

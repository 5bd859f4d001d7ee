#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "script_part.hpp"

// The Bluetooth part of the game script: asks for permission, looks around with an unfiltered
// scan, then scans for heart-rate, fitness-machine and cycling-power sensors, connects each,
// discovers it, subscribes to its measurement and prints the decoded values. It reads the
// strap's body sensor location, takes control of the trainer, and disconnects at the end.
namespace zo::demo {

class BleScript : public ScriptPart {
public:
    BleScript(host::Engine &engine, Output &out, Checklist &checks);

    void start(double now) override;
    void frame(double now) override;
    void wrapUp(double now) override;
    void finish() override;

    // How long the script looks around before it scans for sensors.
    static constexpr double kSurveySeconds = 0.5;

private:
    enum class Kind { HeartRate, Trainer, PowerMeter };
    struct KindInfo {
        const char *label;
        const char *service;      // what its advertisement names, as the central writes UUIDs
        const char *measurement;  // as a script writes it
        Checklist::Item values = 0;
        int count = 0;
    };
    struct Sensor {
        std::string name;
        Kind kind = Kind::HeartRate;
        bool connected = false;
    };
    struct Op {
        std::string id;
        std::string what;
        Checklist::Item item = 0;
        bool controlPoint = false;  // the subscription to the trainer's control point
    };
    enum class Phase { Starting, Survey, Sensors, WrappingUp };

    void onAdapter(const host::Args &args);
    void onFound(const host::Args &args);
    void onConnection(const host::Args &args);
    void onServices(const host::Args &args);
    void onValue(const host::Args &args);
    void onOp(const host::Args &args);
    void onDiagnostic(const host::Args &args);

    void judgeSurvey();
    int64_t op(const std::string &method, const host::Args &args, const Op &what);
    std::string who(const std::string &id) const;
    KindInfo &info(Kind kind) { return kinds_[static_cast<int>(kind)]; }

    host::Object ble_;
    Phase phase_ = Phase::Starting;
    double surveyStart_ = 0;
    double surveyEnd_ = 0;
    bool surveyJudged_ = false;

    std::map<std::string, std::string> names_;  // id to the name of its last report
    std::map<std::string, int> unnamedReports_;
    std::map<std::string, Sensor> sensors_;
    std::string foundNames_;
    std::map<int64_t, Op> ops_;
    std::map<std::string, std::vector<std::uint8_t>> lastRead_;  // "id|uuid" to the last value

    KindInfo kinds_[3];
    Checklist::Item adapter_, thinning_, found_, connected_, discovered_, subscribed_, read_,
        write_, control_, disconnected_;
};

}  // namespace zo::demo

#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "bonjour/zo_bonjour_instance.hpp"
#include "zo/dispatch/queue.hpp"
#include "zo/dnssd/service.hpp"

namespace zo {

class Emitter;

// The native DNS-SD browser behind one ZoBonjour object: browses one service type, resolves
// each new instance once, looks up an address and reports it at most once. All of its work,
// every platform reply and both timers run on the private serial queue `_queue`.
class ZoBonjourBrowser final : public std::enable_shared_from_this<ZoBonjourBrowser> {
public:
    static constexpr double kResolveLimit = 8.0;  // seconds
    static constexpr double kAddressWait = 1.5;   // seconds

    static std::shared_ptr<ZoBonjourBrowser> initWithEmitter(std::shared_ptr<Emitter> emitter);

    ZoBonjourBrowser(const ZoBonjourBrowser &) = delete;
    ZoBonjourBrowser &operator=(const ZoBonjourBrowser &) = delete;
    ~ZoBonjourBrowser();

    // Called from the engine's thread. start and stop post their work and return at once;
    // shutdown waits until the browse and every query have ended (never call it on `_queue`).
    void start(std::string type);
    void stop();
    void shutdown();

    // On `_queue`.
    void diag(const std::optional<std::string> &text);
    void stopNow();
    void cancel(ZoBonjourInstance &record);
    bool isCurrent(const ZoBonjourInstance &record) const;
    void resolve(const std::shared_ptr<ZoBonjourInstance> &record);
    void report(ZoBonjourInstance &record, const std::optional<std::string> &host);
    void onBrowse(dnssd::Flags flags, std::uint32_t interfaceIndex, dnssd::ErrorType error,
                  const char *name, const char *type, const char *domain);
    void onResolve(ZoBonjourInstance &record, dnssd::ErrorType error, const char *host,
                   std::uint16_t port, std::uint16_t txtLength, const unsigned char *txt);
    void onAddress(ZoBonjourInstance &record, dnssd::Flags flags, dnssd::ErrorType error,
                   const dnssd::SocketAddress *address);

    // For tests: the instance table as it stands (on `_queue` only).
    const std::map<std::string, std::shared_ptr<ZoBonjourInstance>> &instances() const {
        return _instances;
    }

private:
    explicit ZoBonjourBrowser(std::shared_ptr<Emitter> emitter);
    void beginBrowse(const std::string &type);
    void lookUpAddress(const std::shared_ptr<ZoBonjourInstance> &record, const char *host);

    // Destroyed in reverse: the table, the queue, then the emitter handle.
    std::shared_ptr<Emitter> _emitter;
    std::shared_ptr<dispatch::Queue> _queue;
    dnssd::ServiceRef _browseRef = nullptr;
    std::map<std::string, std::shared_ptr<ZoBonjourInstance>> _instances;
};

// The port of a resolve reply, whose two bytes in memory are in network (big-endian) order, in
// host order.
std::int32_t hostPort(std::uint16_t networkOrder);

}  // namespace zo

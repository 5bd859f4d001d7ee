#include "bonjour/zo_bonjour_browser.hpp"

#include "godot_cpp/variant/dictionary.hpp"
#include "godot_cpp/variant/string.hpp"
#include "godot_cpp/variant/variant.hpp"

#include <cstring>
#include <limits>
#include <utility>

#include "bonjour/dns_error_text.hpp"
#include "bonjour/utf8_text.hpp"
#include "core/emitter.hpp"
#include "core/text.hpp"
#include "zo/dnssd/address.hpp"

namespace zo {
namespace {

// The platform callbacks only forward. The browse's context is the browser; a resolve's or an
// address lookup's is its record, which reaches the browser through its weak reference.
void browseReply(dnssd::ServiceRef, dnssd::Flags flags, std::uint32_t interfaceIndex,
                 dnssd::ErrorType errorCode, const char *serviceName, const char *regtype,
                 const char *replyDomain, void *context) {
    static_cast<ZoBonjourBrowser *>(context)->onBrowse(flags, interfaceIndex, errorCode,
                                                       serviceName, regtype, replyDomain);
}

void resolveReply(dnssd::ServiceRef, dnssd::Flags, std::uint32_t, dnssd::ErrorType errorCode,
                  const char *, const char *hosttarget, std::uint16_t port, std::uint16_t txtLen,
                  const unsigned char *txtRecord, void *context) {
    auto *record = static_cast<ZoBonjourInstance *>(context);
    if (auto browser = record->browser.lock()) {
        browser->onResolve(*record, errorCode, hosttarget, port, txtLen, txtRecord);
    }
}

void addressReply(dnssd::ServiceRef, dnssd::Flags flags, std::uint32_t, dnssd::ErrorType errorCode,
                  const char *, const dnssd::SocketAddress *address, std::uint32_t, void *context) {
    auto *record = static_cast<ZoBonjourInstance *>(context);
    if (auto browser = record->browser.lock()) {
        browser->onAddress(*record, flags, errorCode, address);
    }
}

// A dns_sd code's text, or the platform's own where the code is one of its own.
std::string platformErrorText(dnssd::ErrorType error) {
    return errorText(error, dnssd::errorDescription(error));
}

bool isLinkLocal(const dnssd::SocketAddress &address) {
    return address.bytes[0] == 0xFE && (address.bytes[1] & 0xC0) == 0x80;
}

}  // namespace

std::int32_t hostPort(std::uint16_t networkOrder) {
    std::uint8_t bytes[2];
    std::memcpy(bytes, &networkOrder, 2);
    return (bytes[0] << 8) | bytes[1];
}

std::shared_ptr<ZoBonjourBrowser> ZoBonjourBrowser::initWithEmitter(
    std::shared_ptr<Emitter> emitter) {
    return std::shared_ptr<ZoBonjourBrowser>(new ZoBonjourBrowser(std::move(emitter)));
}

ZoBonjourBrowser::ZoBonjourBrowser(std::shared_ptr<Emitter> emitter)
    : _emitter(std::move(emitter)), _queue(dispatch::makeSerialQueue("org.zo.ble.bonjour")) {}

ZoBonjourBrowser::~ZoBonjourBrowser() {
    // Normally shutdown has ended everything already; no query may outlive its context.
    stopNow();
}

void ZoBonjourBrowser::start(std::string type) {
    _queue->async([self = shared_from_this(), type = std::move(type)] {
        self->stopNow();
        self->beginBrowse(type);
    });
}

void ZoBonjourBrowser::stop() {
    _queue->async([self = shared_from_this()] { self->stopNow(); });
}

void ZoBonjourBrowser::shutdown() {
    _queue->sync([self = shared_from_this()] { self->stopNow(); });
}

void ZoBonjourBrowser::diag(const std::optional<std::string> &text) {
    _emitter->emit("diagnostic", engineString(text));
}

void ZoBonjourBrowser::stopNow() {
    if (_browseRef != nullptr) {
        dnssd::refDeallocate(_browseRef);
        _browseRef = nullptr;
    }
    for (auto &entry : _instances) {
        cancel(*entry.second);
    }
    _instances.clear();
}

void ZoBonjourBrowser::cancel(ZoBonjourInstance &record) {
    if (record.resolveRef != nullptr) {
        dnssd::refDeallocate(record.resolveRef);
        record.resolveRef = nullptr;
    }
    if (record.addrRef != nullptr) {
        dnssd::refDeallocate(record.addrRef);
        record.addrRef = nullptr;
    }
}

bool ZoBonjourBrowser::isCurrent(const ZoBonjourInstance &record) const {
    auto found = _instances.find(record.name);
    return found != _instances.end() && found->second.get() == &record;
}

void ZoBonjourBrowser::beginBrowse(const std::string &type) {
    dnssd::ServiceRef ref = nullptr;
    const dnssd::ErrorType error =
        dnssd::browse(&ref, 0, dnssd::kInterfaceIndexAny, type.c_str(), nullptr, browseReply, this);
    if (error != dnssd::kErrNoError) {
        diag("browse " + type + ": " + platformErrorText(error));
        return;
    }
    dnssd::setDispatchQueue(ref, _queue);
    _browseRef = ref;
}

void ZoBonjourBrowser::onBrowse(dnssd::Flags flags, std::uint32_t interfaceIndex,
                                dnssd::ErrorType error, const char *name, const char *type,
                                const char *domain) {
    if (error != dnssd::kErrNoError) {
        diag("browse: " + platformErrorText(error));
        stopNow();
        return;
    }
    const std::optional<std::string> key = utf8Text(name);
    if (!key) {
        return;
    }
    auto found = _instances.find(*key);
    if ((flags & dnssd::kFlagsAdd) != 0) {
        if (found != _instances.end()) {
            if (found->second->interfaces < std::numeric_limits<std::int32_t>::max()) {
                ++found->second->interfaces;
            }
            return;
        }
        auto record = std::make_shared<ZoBonjourInstance>();
        record->browser = weak_from_this();
        record->name = *key;
        record->regtype = type == nullptr ? "" : type;
        record->domain = domain == nullptr ? "" : domain;
        record->interfaceIndex = interfaceIndex;
        record->interfaces = 1;
        _instances.emplace(*key, record);
        resolve(record);
        return;
    }
    if (found == _instances.end()) {
        return;
    }
    std::shared_ptr<ZoBonjourInstance> record = found->second;
    if (--record->interfaces > 0) {
        return;
    }
    cancel(*record);
    _instances.erase(found);
    if (record->reported) {
        _emitter->emit("service_lost", engineString(record->name));
    }
}

void ZoBonjourBrowser::resolve(const std::shared_ptr<ZoBonjourInstance> &record) {
    dnssd::ServiceRef ref = nullptr;
    const dnssd::ErrorType error =
        dnssd::resolve(&ref, 0, record->interfaceIndex, record->name.c_str(),
                       record->regtype.c_str(), record->domain.c_str(), resolveReply, record.get());
    if (error != dnssd::kErrNoError) {
        diag("resolve " + scriptText(record->name) + ": " + platformErrorText(error));
        return;
    }
    dnssd::setDispatchQueue(ref, _queue);
    record->resolveRef = ref;
    _queue->after(kResolveLimit, [self = shared_from_this(), record] {
        if (self->isCurrent(*record) && !record->reported && record->resolveRef != nullptr) {
            self->cancel(*record);
            self->diag("resolve " + scriptText(record->name) + ": timed out");
        }
    });
}

void ZoBonjourBrowser::onResolve(ZoBonjourInstance &record, dnssd::ErrorType error,
                                 const char *host, std::uint16_t port, std::uint16_t txtLength,
                                 const unsigned char *txt) {
    if (!isCurrent(record) || record.resolveRef == nullptr) {
        return;
    }
    dnssd::refDeallocate(record.resolveRef);
    record.resolveRef = nullptr;
    if (error != dnssd::kErrNoError) {
        diag("resolve " + scriptText(record.name) + ": " + platformErrorText(error));
        return;
    }
    std::optional<std::string> hostText = utf8Text(host);
    if (hostText && !hostText->empty() && hostText->back() == '.') {
        hostText->pop_back();
    }
    record.hostTarget = hostText;
    record.port = hostPort(port);
    record.txt = decodeTxt(txtLength, txt);
    lookUpAddress(record.shared_from_this(), host == nullptr ? "" : host);
}

void ZoBonjourBrowser::lookUpAddress(const std::shared_ptr<ZoBonjourInstance> &record,
                                     const char *host) {
    dnssd::ServiceRef ref = nullptr;
    const dnssd::ErrorType error = dnssd::getAddrInfo(&ref, 0, dnssd::kInterfaceIndexAny,
                                                      dnssd::kProtocolIPv4 | dnssd::kProtocolIPv6,
                                                      host, addressReply, record.get());
    if (error != dnssd::kErrNoError) {
        diag("address of " + scriptText(record->hostTarget.value_or("")) + ": " +
             platformErrorText(error));
        report(*record, record->hostTarget);
        return;
    }
    dnssd::setDispatchQueue(ref, _queue);
    record->addrRef = ref;
    _queue->after(kAddressWait, [self = shared_from_this(), record] {
        if (self->isCurrent(*record) && !record->reported) {
            self->report(*record, record->ipv6 ? record->ipv6 : record->hostTarget);
        }
    });
}

void ZoBonjourBrowser::onAddress(ZoBonjourInstance &record, dnssd::Flags flags,
                                 dnssd::ErrorType error, const dnssd::SocketAddress *address) {
    if (!isCurrent(record) || record.reported || error != dnssd::kErrNoError ||
        record.addrRef == nullptr || (flags & dnssd::kFlagsAdd) == 0 || address == nullptr) {
        return;
    }
    if (address->family == dnssd::AddressFamily::kInet) {
        char text[dnssd::kInetAddrStrLen];
        if (dnssd::inetNtop(address->family, address->bytes.data(), text, sizeof text) != nullptr) {
            report(record, std::string(text));
        }
    } else if (address->family == dnssd::AddressFamily::kInet6) {
        char text[dnssd::kInet6AddrStrLen];
        if (dnssd::inetNtop(address->family, address->bytes.data(), text, sizeof text) != nullptr &&
            (!record.ipv6 || !isLinkLocal(*address))) {
            record.ipv6 = std::string(text);
        }
    }
}

void ZoBonjourBrowser::report(ZoBonjourInstance &record, const std::optional<std::string> &host) {
    if (record.reported) {
        return;
    }
    record.reported = true;
    cancel(record);
    godot::Dictionary txt;
    if (record.txt) {
        // Keys that only the engine's reading makes equal (a leading byte-order mark) keep
        // the first item too.
        for (const auto &[key, value] : *record.txt) {
            const godot::String engineKey = engineString(key);
            if (!txt.has(engineKey)) {
                txt[engineKey] = engineString(value);
            }
        }
    }
    _emitter->emit("service_found", engineString(record.name), engineString(host), record.port,
                   txt);
}

}  // namespace zo

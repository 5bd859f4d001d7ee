// The browser fed what the network may send: browse replies with any names, flags, interfaces
// and errors; resolve replies with any host, port and TXT bytes; address replies of any family
// with any bytes; in any order, for current and for stale records, with time moving between.
// After every step: each appearance is reported at most once, a loss only after its report,
// every text is UTF-8, every diagnostic is one of the documented lines, and the queries that
// run are exactly those the records hold.
#include <arpa/inet.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/socket.h>
#include <algorithm>
#include <climits>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bonjour/dns_error_text.hpp"
#include "bonjour/txt_decoding.hpp"
#include "bonjour/zo_bonjour_browser.hpp"
#include "core/emitter.hpp"
#include "core/text.hpp"
#include "fuzz_support.hpp"
#include "host_target.hpp"
#include "zo/dispatch/manual.hpp"
#include "zo/dnssd/sim.hpp"

namespace {

using namespace zo;
namespace sim = dnssd::sim;
using Record = std::shared_ptr<ZoBonjourInstance>;
using fuzz::engine;

// The refused service is defined under this type, every browse reply is given it, and step() falls
// back to it when the type it drew cannot be used.
const char *const kType = "_zo._tcp";
// Names the LAN refuses to resolve, and a host whose address lookup it refuses.
const char *const kNames[] = {"A", "B", "Gr\xC3\xBCn", "refused"};
const char *const kRefusedHost = "refused.local.";

// The last three codes have no wording of their own here: isErrorText() skips them in its first
// loop, so their text must pass as the numeric "dns_sd error N" form.
const std::int32_t kCodes[] = {-65570, -65568, -65563, -65554, -65540, -1, -65537, 1};

// Roughly one reply in eight carries an error, so most sequences get far enough to report a
// service. Once the input runs out the provider returns the lowest value of each range, so this
// then gives INT32_MIN rather than 0.
std::int32_t errorCode(FuzzedDataProvider &in) {
    if (in.ConsumeIntegralInRange(0, 7) != 0) {
        return 0;
    }
    return in.ConsumeBool() ? kCodes[in.ConsumeIntegralInRange<std::size_t>(0, 7)]
                            : in.ConsumeIntegral<std::int32_t>();
}

// Text of a reply: C text, so it ends at its first NUL.
std::string networkText(FuzzedDataProvider &in, std::size_t most) {
    std::string text = fuzz::withoutReplacement(in.ConsumeRandomLengthString(most));
    // With no NUL, find() gives npos and substr() keeps the whole text. Cutting here matters
    // because the browser receives c_str() while the checks compare this std::string, and both
    // must mean the same text.
    return text.substr(0, text.find('\0'));
}

// Four picks in six come from the short list, so the same name keeps returning and adds, removals
// and repeats meet in one record; the other two take arbitrary text.
std::string name(FuzzedDataProvider &in) {
    const auto pick = in.ConsumeIntegralInRange<std::size_t>(0, 5);
    return pick < 4 ? kNames[pick] : networkText(in, 40);
}

// Accepts the text of the five worded codes, or "dns_sd error " followed by a decimal number that
// dnsErrorText() itself would write.
bool isErrorText(const std::string &text) {
    for (std::int32_t code : kCodes) {
        if (code < -65000 && code != -65537 && text == dnsErrorText(code)) {
            return true;
        }
    }
    const std::string prefix = "dns_sd error ";
    if (text.compare(0, prefix.size(), prefix) != 0 || text.size() == prefix.size()) {
        return false;
    }
    // Skips one optional minus sign. At most ten digits may follow, which fits INT32_MIN
    // ("-2147483648") and keeps std::stoll from throwing on a number too long for it.
    const std::size_t digits = prefix.size() + (text[prefix.size()] == '-' ? 1 : 0);
    if (digits == text.size() || text.size() - digits > 10) {
        return false;
    }
    for (std::size_t at = digits; at < text.size(); ++at) {
        if (text[at] < '0' || text[at] > '9') {
            return false;
        }
    }
    // Ten digits can still exceed 32 bits, for example 9999999999, hence the range check before
    // the cast. Writing the number again and comparing rejects other spellings, such as one padded
    // with zeros.
    const long long value = std::stoll(text.substr(prefix.size()));
    return value >= INT32_MIN && value <= INT32_MAX &&
           dnsErrorText(static_cast<std::int32_t>(value)) == text;
}

bool endsWithErrorText(const std::string &text) {
    // The name or type in the middle may itself contain ": ", so each occurrence is tried. In
    // "resolve A: B: dns_sd error 5" the first tail, "B: dns_sd error 5", fails and the second one
    // matches.
    for (std::size_t at = text.find(": "); at != std::string::npos; at = text.find(": ", at + 1)) {
        if (isErrorText(text.substr(at + 2))) {
            return true;
        }
    }
    return false;
}

// Every line the browser may say.
bool documentedDiagnostic(const std::string &text) {
    auto starts = [&](const char *p) { return text.compare(0, std::strlen(p), p) == 0; };
    // With the colon directly after the word, the line is about a browse reply's error and nothing
    // but the error text may follow. A refused start says "browse <type>: " instead and is handled
    // by the last return.
    if (starts("browse: ")) {
        return isErrorText(text.substr(8));
    }
    if (starts("resolve ")) {
        const std::string timedOut = ": timed out";
        return endsWithErrorText(text) ||
               (text.size() > timedOut.size() &&
                text.compare(text.size() - timedOut.size(), timedOut.size(), timedOut) == 0);
    }
    return (starts("browse ") || starts("address of ")) && endsWithErrorText(text);
}

std::string text(const godot::Variant &value) {
    return fuzz::utf8(value);
}

// The buffer size is that of the longest IPv6 text with its NUL, so it holds IPv4 as well. An
// empty result means inet_ntop refused the family or the bytes.
std::optional<std::string> ntop(int family, const std::uint8_t *bytes) {
    char out[INET6_ADDRSTRLEN];
    if (inet_ntop(family, bytes, out, sizeof out) == nullptr) {
        return std::nullopt;
    }
    return std::string(out);
}

// A record with no TXT entries at all is expected to arrive in the signal as an empty dictionary,
// not as a null value.
godot::Dictionary txtDictionary(const std::optional<TxtEntries> &txt) {
    godot::Dictionary out;
    if (txt) {
        for (const auto &[key, value] : *txt) {
            out[engineString(key)] = engineString(value);
        }
    }
    return out;
}

// What one step must show beside the rules that always hold.
struct Expect {
    // Unset means that any documented line may appear; set but empty, as emplace() leaves it,
    // demands that there be none.
    std::optional<std::vector<std::string>> diagnostics;  // exactly these, when known
    bool nothingElse = false;                             // and no other signal
    bool silentDrop = false;                              // the table is dropped without a signal
    // Set by a start. settle() then decides from the diagnostics whether the browse was accepted
    // or refused, and updates browsing to match.
    std::optional<std::string> startedType;
};

class Run {
public:
    // The clock, the simulated LAN and the signal log outlive a Run, so they are reset or emptied
    // here; otherwise one input's outcome would depend on the inputs before it. The refusals are
    // defined before the browser exists, so they hold from its first query.
    Run() {
        dispatch::manual::reset();
        sim::reset();
        for (const char *refused : {"refused"}) {
            sim::Service service;
            service.name = refused;
            service.regtype = kType;
            service.resolveRefusal = dnssd::kErrNoSuchRecord;
            sim::defineService(service);
        }
        sim::Host host;
        host.name = kRefusedHost;
        host.refusal = dnssd::kErrServiceNotRunning;
        sim::defineHost(host);
        emitter = std::make_shared<Emitter>(target()->get_instance_id());
        browser = ZoBonjourBrowser::initWithEmitter(emitter);
        log()->take();
    }

    // Shutdown must end all queries at once, which is checked before the browser is let go. The
    // log was last emptied by settle(), so the final check also shows that shutdown itself sends
    // no signal, not just the late timers.
    ~Run() {
        browser->shutdown();
        ZO_FUZZ_CHECK(sim::runningQueries() == 0);
        browser.reset();
        // Timers still hold the browser; when they fire now they find nothing current.
        dispatch::manual::advance(20);
        engine().flush();
        ZO_FUZZ_CHECK(log()->take().empty());
        dispatch::manual::reset();
        sim::reset();
    }

    // Applies one event and then settles, even if the event found no record to act on. Replies and
    // time moves take two choices in ten each, start and stop one each, so tables live long enough
    // to fill.
    void step(FuzzedDataProvider &in) {
        Expect expect;
        switch (in.ConsumeIntegralInRange(0, 9)) {
            case 0:
            case 1:
                browseReply(in, expect);
                break;
            case 2:
            case 3:
                resolveReply(in, expect);
                break;
            case 4:
            case 5:
                addressReply(in);
                break;
            case 6:
            case 7:
                // Moves time by 0 to 10 in steps of 0.1, so timers can fire between any two
                // replies.
                dispatch::manual::advance(in.ConsumeIntegralInRange(0, 100) * 0.1);
                break;
            case 8: {
                // A script can only hand over UTF-8.
                std::string type = networkText(in, 20);
                if (in.ConsumeBool() || !fuzz::wellFormedUtf8(type)) {
                    type = kType;
                }
                // Starting again while browsing drops the old table without service_lost signals,
                // as stop() does. Whether a browse now runs is left for settle() to find out,
                // since an odd type may be refused.
                browser->start(type);
                expect.silentDrop = true;
                expect.startedType = type;
                break;
            }
            default:
                browser->stop();
                expect.silentDrop = true;
                browsing = false;
                break;
        }
        settle(expect);
    }

private:
    // One engine object and one log serve all inputs in the process; being function statics, they
    // are made on first use.
    static host::Object &target() {
        static host::Object object = engine().instantiate("ZoBonjour");
        return object;
    }
    static std::shared_ptr<host::SignalLog> &log() {
        static std::shared_ptr<host::SignalLog> signals = engine().record(target());
        return signals;
    }

    // A record of the table, or now and then any record met before (mostly stale ones).
    Record pick(FuzzedDataProvider &in) {
        const auto &table = browser->instances();
        // A quarter of the picks, once a record has been met, come from all records so far, and
        // these may be current too. Otherwise an empty table gives null, and the callers then do
        // nothing.
        if (!seen.empty() && in.ConsumeIntegralInRange(0, 3) == 0) {
            return seen[in.ConsumeIntegralInRange<std::size_t>(0, seen.size() - 1)];
        }
        if (table.empty()) {
            return nullptr;
        }
        auto at = table.begin();
        std::advance(at, in.ConsumeIntegralInRange<std::size_t>(0, table.size() - 1));
        return at->second;
    }

    void browseReply(FuzzedDataProvider &in, Expect &expect) {
        dnssd::Flags flags = in.ConsumeBool() ? dnssd::kFlagsAdd : 0;
        if (in.ConsumeIntegralInRange(0, 7) == 0) {
            flags |= in.ConsumeIntegral<dnssd::Flags>();
        }
        // Half the time the interface is one of four low numbers, so that the same name is likely
        // to come and go on the same interface and on several at once.
        const std::uint32_t interface = in.ConsumeBool() ? in.ConsumeIntegralInRange(0u, 3u)
                                                         : in.ConsumeIntegral<std::uint32_t>();
        const std::int32_t error = errorCode(in);
        const std::string n = name(in);
        const bool nullName = in.ConsumeIntegralInRange(0, 31) == 0;
        const std::string domain = in.ConsumeBool() ? "local." : networkText(in, 20);
        // Has to be read before the call, which may add the name. A refused resolve is expected
        // just when the record is new; a further add for a known name must not promise that
        // diagnostic.
        const bool known = browser->instances().count(n) != 0;
        if (error != 0) {
            // An error ends the browse: one diagnostic, the table dropped without service_lost,
            // and no browse query left. It is expected whatever the flags, and even with a null
            // name.
            expect.diagnostics = {"browse: " + dnsErrorText(error)};
            expect.nothingElse = true;
            expect.silentDrop = true;
            browsing = false;
        } else if (!nullName && (flags & dnssd::kFlagsAdd) != 0 && !known && n == "refused" &&
                   domain == "local.") {
            expect.diagnostics = {"resolve refused: " + dnsErrorText(dnssd::kErrNoSuchRecord)};
            expect.nothingElse = true;
        }
        browser->onBrowse(flags, interface, error, nullName ? nullptr : n.c_str(), kType,
                          domain.c_str());
        // An add with a usable name leaves one record in the table, also when the LAN refused to
        // resolve it.
        if (error == 0 && !nullName && fuzz::wellFormedUtf8(n) && (flags & dnssd::kFlagsAdd) != 0) {
            ZO_FUZZ_CHECK(browser->instances().count(n) == 1);
        }
    }

    void resolveReply(FuzzedDataProvider &in, Expect &expect) {
        Record record = pick(in);
        if (!record) {
            return;
        }
        const std::int32_t error = errorCode(in);
        std::optional<std::string> host;
        switch (in.ConsumeIntegralInRange(0, 7)) {
            case 0:
                break;  // no host at all
            case 1:
                host = kRefusedHost;
                break;
            default:
                host = networkText(in, 80) + (in.ConsumeBool() ? "." : "");
        }
        const auto port = in.ConsumeIntegral<std::uint16_t>();
        const std::string txtBytes = fuzz::withoutReplacement(
            in.ConsumeBytesAsString(in.ConsumeIntegralInRange<std::size_t>(0, 600)));
        const std::vector<std::uint8_t> txt(txtBytes.begin(), txtBytes.end());
        // A reply counts if its record is still in the table and its resolve query is still open.
        // This is taken before the call because the call closes the query.
        const bool counts = browser->isCurrent(*record) && record->resolveRef != nullptr;
        const auto before = record->hostTarget;

        browser->onResolve(*record, error, host ? host->c_str() : nullptr, port,
                           static_cast<std::uint16_t>(txt.size()),
                           txt.empty() ? nullptr : txt.data());

        // A late or repeated reply must change nothing and say nothing; the emplaced empty list
        // means exactly no diagnostics.
        if (!counts) {
            ZO_FUZZ_CHECK(record->hostTarget == before);
            expect.diagnostics.emplace();
            expect.nothingElse = true;
            return;
        }
        // The first reply that counts ends the resolve query, whether it succeeded or failed.
        ZO_FUZZ_CHECK(record->resolveRef == nullptr);
        if (error != 0) {
            expect.diagnostics = {"resolve " + record->name + ": " + dnsErrorText(error)};
            expect.nothingElse = true;
            ZO_FUZZ_CHECK(!record->hostTarget && record->addrRef == nullptr);
            return;
        }
        // The host the record should hold: none if the reply had none or it was not UTF-8,
        // otherwise the text less one final dot. "a.local." becomes "a.local", while "a.." becomes
        // "a.".
        std::optional<std::string> target;
        if (host && fuzz::wellFormedUtf8(*host)) {
            target = *host;
            if (!target->empty() && target->back() == '.') {
                target->pop_back();
            }
        }
        ZO_FUZZ_CHECK(record->hostTarget == target);
        // The port arrives in network byte order, so it is rebuilt from its bytes in memory,
        // whatever the machine's own order. Bytes 0x1F 0x90 give 31 * 256 + 144 = 8080.
        std::uint8_t portBytes[2];
        std::memcpy(portBytes, &port, 2);
        ZO_FUZZ_CHECK(record->port == portBytes[0] * 256 + portBytes[1]);
        ZO_FUZZ_CHECK(record->txt == decodeTxt(static_cast<std::uint16_t>(txt.size()),
                                               txt.empty() ? nullptr : txt.data()));
        // Being reported already, with no address reply yet, means the lookup could not start.
        // nothingElse stays false here, because service_found comes along with the diagnostic.
        if (record->reported) {
            // The LAN refused the lookup: the refused host, in whatever spelling it matched.
            expect.diagnostics = {"address of " + target.value_or("") + ": " +
                                  dnsErrorText(dnssd::kErrServiceNotRunning)};
        } else {
            // In the ordinary case the record now waits for addresses: a lookup is open and
            // nothing has been said yet.
            ZO_FUZZ_CHECK(record->addrRef != nullptr);
            expect.diagnostics.emplace();
            expect.nothingElse = true;
        }
    }

    // Takes no Expect: a diagnostic after an address error is held just to the general rules in
    // settle(). The effects on the record itself are checked here.
    void addressReply(FuzzedDataProvider &in) {
        Record record = pick(in);
        if (!record) {
            return;
        }
        const dnssd::Flags flags = in.ConsumeIntegralInRange(0, 7) == 0
                                       ? in.ConsumeIntegral<dnssd::Flags>()
                                       : dnssd::kFlagsAdd;
        const std::int32_t error = errorCode(in);
        std::optional<dnssd::SocketAddress> address;
        if (in.ConsumeIntegralInRange(0, 15) != 0) {
            address.emplace();
            switch (in.ConsumeIntegralInRange(0, 3)) {
                case 0:
                case 1:
                    address->family = dnssd::AddressFamily::kInet6;
                    break;
                case 2:
                    address->family = dnssd::AddressFamily::kInet;
                    break;
                default:
                    address->family =
                        static_cast<dnssd::AddressFamily>(in.ConsumeIntegral<std::uint8_t>());
            }
            // Link-local addresses often enough to meet the preference rule.
            const std::vector<std::uint8_t> bytes = in.ConsumeBytes<std::uint8_t>(16);
            // Near the end of the input ConsumeBytes() may return fewer than 16 bytes, so the copy
            // goes by what it returned and not by a fixed length.
            std::copy(bytes.begin(), bytes.end(), address->bytes.begin());
            if (in.ConsumeBool()) {
                // Makes the bytes match fe80::/10: the first is 0xFE and the top two bits of the
                // second are 10. A second byte of 0xFF becomes 0xBF, and 0xBF & 0xC0 is 0x80,
                // which the test further down recognises.
                address->bytes[0] = 0xFE;
                address->bytes[1] = static_cast<std::uint8_t>(0x80 | (address->bytes[1] & 0x3F));
            }
            address->scopeId = in.ConsumeIntegral<std::uint32_t>();
        }
        // An address counts for a current, unreported record with an open lookup, when it comes
        // without error and with the add flag. All of this is read before the call, which may
        // change the record.
        const bool counts = browser->isCurrent(*record) && !record->reported && error == 0 &&
                            record->addrRef != nullptr && (flags & dnssd::kFlagsAdd) != 0 &&
                            address;
        const std::optional<std::string> ipv6Before = record->ipv6;
        const bool reportedBefore = record->reported;

        browser->onAddress(*record, flags, error, address ? &*address : nullptr);

        if (!counts || address->family != dnssd::AddressFamily::kInet6) {
            ZO_FUZZ_CHECK(record->ipv6 == ipv6Before);
        }
        if (!counts) {
            ZO_FUZZ_CHECK(record->reported == reportedBefore);
            return;
        }
        // An IPv4 address settles the matter: the record is reported at once and its lookup
        // closed.
        if (address->family == dnssd::AddressFamily::kInet) {
            ZO_FUZZ_CHECK(record->reported && record->addrRef == nullptr);
            ZO_FUZZ_CHECK(ntop(AF_INET, address->bytes.data()).has_value());
        } else if (address->family == dnssd::AddressFamily::kInet6) {
            const bool linkLocal = address->bytes[0] == 0xFE && (address->bytes[1] & 0xC0) == 0x80;
            const auto textForm = ntop(AF_INET6, address->bytes.data());
            ZO_FUZZ_CHECK(textForm.has_value());
            // The first IPv6 address is kept whatever its kind; a later one replaces it unless it
            // is link-local. After fe80::1, 2001:db8::1 takes its place, and a following fe80::2
            // leaves it there. IPv6 alone does not report the record during the call.
            ZO_FUZZ_CHECK(record->ipv6 == (!ipv6Before || !linkLocal ? textForm : ipv6Before));
            ZO_FUZZ_CHECK(!record->reported);
        } else {
            ZO_FUZZ_CHECK(!record->reported);
        }
    }

    void settle(const Expect &expect) {
        for (const auto &entry : browser->instances()) {
            // Keeping a shared pointer to each record met holds stale ones in memory, so they can
            // still be given replies, and no new record can reuse an address already in seenSet.
            if (seenSet.insert(entry.second.get()).second) {
                seen.push_back(entry.second);
            }
        }
        // Queued work runs first and the engine is flushed after it, so that signals set off by
        // that work are in the log when it is taken and are judged with this step.
        dispatch::manual::runUntilIdle();
        engine().flush();
        const std::vector<host::Signal> signals = log()->take();
        fuzz::checkTexts(signals);

        std::vector<std::string> diagnostics;
        for (const host::Signal &signal : signals) {
            if (signal.name == "diagnostic") {
                diagnostics.push_back(text(signal.args[0]));
                ZO_FUZZ_CHECK_TEXT(documentedDiagnostic(diagnostics.back()), diagnostics.back());
            } else if (signal.name == "service_found") {
                const std::string n = text(signal.args[0]);
                // The insert fails if the name is already live, that is, if it was reported before
                // with no loss in between.
                ZO_FUZZ_CHECK_TEXT(live.insert(n).second, n);
                auto found = browser->instances().find(n);
                ZO_FUZZ_CHECK(found != browser->instances().end() && found->second->reported);
                const ZoBonjourInstance &record = *found->second;
                const std::string host = text(signal.args[1]);
                std::uint8_t v4[4];
                // The text must survive a round trip through the binary form, so just the usual
                // dotted spelling counts as an IPv4 address. The record does not keep that
                // address, so which one it was is not compared.
                const bool dotted =
                    inet_pton(AF_INET, host.c_str(), v4) == 1 && ntop(AF_INET, v4) == host;
                // The host is an IPv4 address, the IPv6 address the record kept, or its host name
                // when no address served. A record without a host name may give empty text.
                ZO_FUZZ_CHECK_TEXT(
                    dotted || host == record.ipv6 || host == record.hostTarget.value_or(""), host);
                const std::int64_t port = signal.args[2];
                ZO_FUZZ_CHECK(port == record.port && port >= 0 && port <= 65535);
                ZO_FUZZ_CHECK(godot::Dictionary(signal.args[3]) == txtDictionary(record.txt));
            } else if (signal.name == "service_lost") {
                const std::string n = text(signal.args[0]);
                // Erasing exactly one name proves that the loss follows a report; a loss for an
                // unreported or already lost name fails here.
                ZO_FUZZ_CHECK_TEXT(live.erase(n) == 1, n);
                ZO_FUZZ_CHECK(browser->instances().count(n) == 0);
            } else {
                ZO_FUZZ_CHECK_TEXT(false, signal.name);
            }
        }
        if (expect.diagnostics) {
            ZO_FUZZ_CHECK(diagnostics == *expect.diagnostics);
        }
        // Both flags ask that each signal of the step be a diagnostic, so a dropped table must not
        // announce losses.
        if (expect.nothingElse || expect.silentDrop) {
            ZO_FUZZ_CHECK(diagnostics.size() == signals.size());
        }
        if (expect.startedType) {
            const std::string refused =
                "browse " + *expect.startedType + ": " + dnsErrorText(dnssd::kErrBadParam);
            // A start either says nothing, and the browse runs, or gives this one refusal line,
            // and no browse runs.
            ZO_FUZZ_CHECK(diagnostics.empty() || diagnostics == std::vector<std::string>{refused});
            browsing = diagnostics.empty();
        }

        std::set<std::string> reported;
        std::size_t resolves = 0;
        std::size_t lookups = 0;
        for (const auto &[key, record] : browser->instances()) {
            // The table's key and the record's own name must agree, and a record seen on no
            // interface any more must already have left the table.
            ZO_FUZZ_CHECK(key == record->name && fuzz::wellFormedUtf8(key));
            ZO_FUZZ_CHECK(record->interfaces > 0);
            if (record->reported) {
                reported.insert(key);
                // Once reported, a record needs no further queries, so both must be closed.
                ZO_FUZZ_CHECK(record->resolveRef == nullptr && record->addrRef == nullptr);
            }
            resolves += record->resolveRef != nullptr ? 1 : 0;
            lookups += record->addrRef != nullptr ? 1 : 0;
        }
        if (expect.silentDrop) {
            ZO_FUZZ_CHECK(browser->instances().empty());
            // The names that were live vanished without service_lost signals. The table was just
            // found empty, so reported is empty and this clears live.
            live = reported;
        }
        // The signals sent so far and the records' own reported flags must tell the same story: a
        // report without its signal, or a signal without its flag, shows up here.
        ZO_FUZZ_CHECK(live == reported);
        // A record that left the table took its queries with it.
        for (const Record &record : seen) {
            if (!browser->isCurrent(*record)) {
                ZO_FUZZ_CHECK(record->resolveRef == nullptr && record->addrRef == nullptr);
            }
        }
        // Comparing the LAN's own count with the queries held by records in the table catches a
        // query left running with no owner, as well as a record holding one that has ended.
        ZO_FUZZ_CHECK(sim::runningQueries(sim::QueryKind::kResolve) == resolves);
        ZO_FUZZ_CHECK(sim::runningQueries(sim::QueryKind::kGetAddrInfo) == lookups);
        ZO_FUZZ_CHECK(sim::runningQueries(sim::QueryKind::kBrowse) == (browsing ? 1u : 0u));
    }

    std::shared_ptr<Emitter> emitter;
    std::shared_ptr<ZoBonjourBrowser> browser;
    std::vector<Record> seen;  // every record met, in the order met
    // Raw pointers serve for identity here; they stay valid because seen shares ownership of the
    // same records.
    std::set<const ZoBonjourInstance *> seenSet;
    // Names announced by service_found and not yet by service_lost, kept from the signals alone.
    std::set<std::string> live;
    // Whether a browse query should be running, as predicted from starts, stops and browse errors;
    // settle() compares it with the simulated LAN.
    bool browsing = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    Run run;
    // The cap of 64 steps bounds the work for one input. With no bytes at all no step runs, but
    // the checks in the destructor of run still do.
    for (int steps = 0; steps < 64 && in.remaining_bytes() > 0; ++steps) {
        run.step(in);
    }
    return 0;
}

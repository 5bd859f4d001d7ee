// Room files as a game's author may write them: any bytes. Reading never crashes or runs away;
// a refusal names a line of the file; an accepted room keeps what the runner relies on.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.hpp"
#include "zo/room/description.hpp"

namespace {

using namespace zo::room;

void checkRoom(const Description &room) {
    for (std::size_t i = 0; i < room.peripherals.size(); ++i) {
        const Peripheral &p = room.peripherals[i];
        for (std::size_t j = 0; j < i; ++j) {
            ZO_FUZZ_CHECK(!(room.peripherals[j].id == p.id));
        }
        ZO_FUZZ_CHECK(p.advertiseEvery > 0);
        for (const Service &s : p.services) {
            for (const Characteristic &c : s.characteristics) {
                ZO_FUZZ_CHECK(c.every > 0);
                if (c.generator) {
                    ZO_FUZZ_CHECK(c.properties &
                                  (zo::bt::kPropertyNotify | zo::bt::kPropertyIndicate));
                    ZO_FUZZ_CHECK(c.generator->min <= c.generator->max);
                    ZO_FUZZ_CHECK(c.generator->period > 0);
                }
                if (c.controlPoint) {
                    ZO_FUZZ_CHECK(c.properties & zo::bt::kPropertyIndicate);
                }
            }
        }
    }
    for (const LanService &s : room.services) {
        ZO_FUZZ_CHECK(!s.leave || *s.leave >= s.appear);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    const ParsedRoom parsed = parseRoom(text);
    if (parsed.room) {
        ZO_FUZZ_CHECK(parsed.error.empty());
        checkRoom(*parsed.room);
        return 0;
    }
    ZO_FUZZ_CHECK_TEXT(parsed.error.rfind("line ", 0) == 0, parsed.error);
    const long line = std::strtol(parsed.error.c_str() + 5, nullptr, 10);
    const long lines = 1 + static_cast<long>(std::count(text.begin(), text.end(), '\n'));
    ZO_FUZZ_CHECK_TEXT(line >= 1 && line <= lines, parsed.error);
    return 0;
}

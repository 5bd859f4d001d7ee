#pragma once

#include <avahi-common/strlst.h>

#include <cstdint>
#include <vector>

namespace zo::dnssd::avahi {

// A TXT record as Avahi hands it over, back in its wire form: each string one length byte and
// its bytes, in the order the record carried them (Avahi's list runs from the last string to
// the first). A string longer than 255 bytes cannot be written and is left out; strings that
// would take the record past 65535 bytes are left out too.
std::vector<std::uint8_t> txtBytes(AvahiStringList *strings);

}  // namespace zo::dnssd::avahi

#pragma once

#include "zo/dnssd/service.hpp"

namespace zo::dnssd::avahi {

// The dns_sd code that stands for an Avahi error code (AVAHI_OK and AVAHI_ERR_*), so that the
// logic's texts apply: a daemon that cannot be reached is kErrServiceNotRunning, a malformed
// type, name or host is kErrBadParam. Codes without a dns_sd counterpart become kErrUnknown.
ErrorType fromAvahiError(int avahiError);

}  // namespace zo::dnssd::avahi

#pragma once

#include <cstdint>
#include <string>

namespace zo {

// The short stable text of a dns_sd error code; a code without a text of its own keeps its
// number ("dns_sd error -1").
std::string dnsErrorText(std::int32_t code);

}  // namespace zo

#pragma once

#include <cstdint>
#include <string>

namespace zo::bt {

// The two error domains of the framework, by their identifiers' exact text.
inline constexpr const char *kATTErrorDomain = "CBATTErrorDomain";
inline constexpr const char *kErrorDomain = "CBErrorDomain";

// A platform error (NSError). Callbacks pass a pointer; null stands for no error.
struct Error {
    std::string domain;
    std::int64_t code = 0;
    std::string localizedDescription;
};

}  // namespace zo::bt

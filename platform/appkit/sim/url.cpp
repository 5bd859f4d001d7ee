#include <optional>
#include <string>

#include "url_syntax.hpp"
#include "zo/appkit/url.hpp"

namespace zo::appkit {

std::optional<Url> Url::URLWithString(const std::string &string) {
    if (!sim::isUriReference(string)) {
        return std::nullopt;
    }
    return Url(string);
}

}  // namespace zo::appkit

#pragma once

#include <optional>
#include <string>
#include <utility>

namespace zo::appkit {

// NSURL, kept as the text it was parsed from; a backend rebuilds its own URL object from that
// text when it hands the URL to the system.
class Url {
public:
    // URLWithString: none when the string does not parse as a URL (the empty string never does).
    static std::optional<Url> URLWithString(const std::string &string);

    const std::string &absoluteString() const { return string_; }

    bool operator==(const Url &other) const { return string_ == other.string_; }

private:
    explicit Url(std::string string) : string_(std::move(string)) {}

    std::string string_;
};

}  // namespace zo::appkit

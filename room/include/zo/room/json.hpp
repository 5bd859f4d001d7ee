#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// A small JSON reader for room files: every value remembers the line it starts on, so that a
// mistake can be reported where the author made it.
namespace zo::room {

struct Json {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    int line = 1;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<Json> items;
    // Keys in the order written; a repeated key is an error of the reader.
    std::vector<std::pair<std::string, Json>> members;

    const Json *find(const std::string &key) const;
};

struct JsonError {
    int line = 1;
    std::string message;
};

// The document, or where and why it is not JSON. Nesting deeper than 64 levels is refused
// rather than followed.
struct JsonResult {
    std::optional<Json> value;
    JsonError error;
};
JsonResult parseJson(const std::string &text);

}  // namespace zo::room

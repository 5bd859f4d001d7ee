#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace zo::appkit {

// NSPasteboardTypeString.
inline constexpr const char kPasteboardTypeString[] = "public.utf8-plain-text";

// NSPasteboard.
class Pasteboard {
public:
    virtual ~Pasteboard() = default;

    static std::shared_ptr<Pasteboard> generalPasteboard();

    // Empties the pasteboard and returns its new change count.
    virtual std::int64_t clearContents() = 0;
    // setString:forType: whether the string was written.
    virtual bool setString(const std::string &string, const std::string &type) = 0;
};

}  // namespace zo::appkit

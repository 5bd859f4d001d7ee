#pragma once

#include <memory>
#include <optional>
#include <string>

namespace zo::appkit {

// NSImage. Opaque to the logic: it is only handed on to the picker or to a service.
class Image {
public:
    virtual ~Image() = default;

    // initWithContentsOfFile: none when the file cannot be read or is not an image.
    static std::shared_ptr<Image> initWithContentsOfFile(const std::string &path);

    // imageWithSystemSymbolName:accessibilityDescription: none when there is no such symbol.
    static std::shared_ptr<Image> imageWithSystemSymbolName(
        const std::string &name, const std::optional<std::string> &accessibilityDescription);
};

}  // namespace zo::appkit

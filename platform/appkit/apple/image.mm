// NSImage loading.
#import <AppKit/AppKit.h>

#include <memory>
#include <optional>
#include <string>

#include "apple_objects.hpp"
#include "zo/appkit/image.hpp"

namespace zo::appkit {

std::shared_ptr<Image> Image::initWithContentsOfFile(const std::string &path) {
    NSImage *image = [[NSImage alloc] initWithContentsOfFile:apple::toNSString(path)];
    if (!image) {
        return nullptr;
    }
    return std::make_shared<apple::AppleImage>(image);
}

std::shared_ptr<Image> Image::imageWithSystemSymbolName(
    const std::string &name, const std::optional<std::string> &accessibilityDescription) {
    if (@available(macOS 11.0, *)) {
        NSString *description =
            accessibilityDescription ? apple::toNSString(*accessibilityDescription) : nil;
        NSImage *image = [NSImage imageWithSystemSymbolName:apple::toNSString(name)
                                   accessibilityDescription:description];
        if (image) {
            return std::make_shared<apple::AppleImage>(image);
        }
    }
    return nullptr;
}

}  // namespace zo::appkit

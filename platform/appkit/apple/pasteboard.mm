// NSPasteboard generalPasteboard.
#import <AppKit/AppKit.h>

#include <cstdint>
#include <memory>
#include <string>

#include "apple_objects.hpp"
#include "zo/appkit/pasteboard.hpp"

namespace zo::appkit {
namespace {

NSPasteboardType pasteboardType(const std::string &type) {
    if (type == kPasteboardTypeString) {
        return NSPasteboardTypeString;
    }
    return apple::toNSString(type);
}

class ApplePasteboard final : public Pasteboard {
public:
    std::int64_t clearContents() override {
        return static_cast<std::int64_t>([[NSPasteboard generalPasteboard] clearContents]);
    }
    bool setString(const std::string &string, const std::string &type) override {
        return [[NSPasteboard generalPasteboard] setString:apple::toNSString(string)
                                                   forType:pasteboardType(type)];
    }
};

}  // namespace

std::shared_ptr<Pasteboard> Pasteboard::generalPasteboard() {
    static std::shared_ptr<Pasteboard> general = std::make_shared<ApplePasteboard>();
    return general;
}

}  // namespace zo::appkit

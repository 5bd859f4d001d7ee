// Simulated image loading: a file is an image when it starts with the signature of a format
// that NSImage decodes (PNG, JPEG, GIF, TIFF, BMP). Only regular files are opened, so a path
// naming a pipe or a device cannot block the main thread.
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>

#include "world.hpp"
#include "zo/appkit/image.hpp"

namespace zo::appkit {
namespace {

bool startsWith(const std::array<unsigned char, 8> &head, std::size_t got, const char *signature,
                std::size_t length) {
    return got >= length && std::memcmp(head.data(), signature, length) == 0;
}

bool hasImageSignature(const std::string &path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        return false;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return false;
    }
    std::array<unsigned char, 8> head{};
    file.read(reinterpret_cast<char *>(head.data()), static_cast<std::streamsize>(head.size()));
    const auto got = static_cast<std::size_t>(file.gcount());
    return startsWith(head, got, "\x89PNG\r\n\x1a\n", 8) ||  // PNG
           startsWith(head, got, "\xff\xd8\xff", 3) ||       // JPEG
           startsWith(head, got, "GIF87a", 6) || startsWith(head, got, "GIF89a", 6) ||
           startsWith(head, got, "II*\0", 4) || startsWith(head, got, "MM\0*", 4) ||  // TIFF
           startsWith(head, got, "BM", 2);                                            // BMP
}

// SF Symbols names: lower-case words, digits and dots ("link", "qrcode", "square.and.arrow.up").
bool isSymbolName(const std::string &name) {
    if (name.empty() || name.front() == '.' || name.back() == '.') {
        return false;
    }
    for (char c : name) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.')) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::shared_ptr<Image> Image::initWithContentsOfFile(const std::string &path) {
    if (path.empty() || !hasImageSignature(path)) {
        return nullptr;
    }
    return std::make_shared<sim::SimImage>(sim::SimImage::Source::File, path, std::nullopt);
}

std::shared_ptr<Image> Image::imageWithSystemSymbolName(
    const std::string &name, const std::optional<std::string> &accessibilityDescription) {
    if (!isSymbolName(name)) {
        return nullptr;
    }
    return std::make_shared<sim::SimImage>(sim::SimImage::Source::Symbol, name,
                                           accessibilityDescription);
}

}  // namespace zo::appkit

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "zo/appkit/image.hpp"
#include "zo/appkit/sim/desktop.hpp"

namespace zo::appkit {
namespace {

namespace fs = std::filesystem;

class ImageFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("zo_appkit_images_" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string write(const std::string &name, const std::string &bytes) {
        const fs::path path = dir_ / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }

    fs::path dir_;
};

TEST_F(ImageFiles, LoadsFilesThatStartWithAnImageSignature) {
    const std::string files[] = {
        write("a.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)),
        write("b.jpg", "\xff\xd8\xff\xe0\0\x10JFIF"),
        write("c.gif", "GIF89a..."),
        write("d.tiff", std::string("II*\0\x08\0\0\0", 8)),
        write("no_extension", std::string("\x89PNG\r\n\x1a\n", 8)),
    };
    for (const auto &path : files) {
        auto image = Image::initWithContentsOfFile(path);
        ASSERT_NE(image, nullptr) << path;
        EXPECT_EQ(sim::Desktop::describe(image), "image:" + path);
    }
}

TEST_F(ImageFiles, RefusesWhatIsNotAnImage) {
    const std::string paths[] = {
        "",
        write("text.png", "just some text"),
        write("empty.png", ""),
        write("short.png", "\x89PN"),
        write("html.jpg", "<html></html>"),
        (dir_ / "missing.png").string(),
        dir_.string(),  // a directory
    };
    for (const auto &path : paths) {
        EXPECT_EQ(Image::initWithContentsOfFile(path), nullptr) << path;
    }
}

TEST(SystemSymbolImage, NamedSymbolsWithOrWithoutDescription) {
    EXPECT_EQ(sim::Desktop::describe(Image::imageWithSystemSymbolName("link", std::nullopt)),
              "symbol:link");
    EXPECT_EQ(
        sim::Desktop::describe(Image::imageWithSystemSymbolName("square.and.arrow.up", "Share")),
        "symbol:square.and.arrow.up (Share)");
    EXPECT_EQ(Image::imageWithSystemSymbolName("", std::nullopt), nullptr);
    EXPECT_EQ(Image::imageWithSystemSymbolName("Not A Symbol", std::nullopt), nullptr);
}

}  // namespace
}  // namespace zo::appkit

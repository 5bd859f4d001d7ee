#include <gtest/gtest.h>

#include <string>

#include "zo/appkit/url.hpp"

namespace zo::appkit {
namespace {

TEST(UrlWithString, AcceptsUriReferences) {
    const char *accepted[] = {
        "https://example.com",
        "https://example.com/path/to?q=1&r=a%20b#frag/ment?",
        "http://user:pw@host.example:8080/",
        "http://[::1]:8080/x",
        "http://host:/",  // empty port
        "mailto:someone@example.com",
        "file:///Users/me/a.png",
        "urn:isbn:0451450523",
        "hello",  // relative references parse too
        "/absolute/path",
        "//host/only",
        "?query",
        "#fragment",
        "a/b:c",  // colon after the first slash is path
        "game+scheme.1://x",
    };
    for (const char *text : accepted) {
        auto url = Url::URLWithString(text);
        ASSERT_TRUE(url.has_value()) << text;
        EXPECT_EQ(url->absoluteString(), text);
    }
}

TEST(UrlWithString, RefusesWhatIsNotAUrl) {
    const std::string refused[] = {
        "",
        "hello world",
        "https://example.com/a b",
        " https://example.com",
        "https://example.com/\"q\"",
        "https://example.com/{x}",
        "https://example.com/a|b",
        "https://example.com/%zz",
        "https://example.com/%4",
        "https://ex\xc3\xa4mple.com/",  // non-ASCII
        "a#b#c",
        "http://host:80a/",
        "http://[::1/",
        "http://a@b@c/",
        "http://ho[st/",
        "1abc:def",  // not a scheme, and a relative path may not start with a colon segment
        "://x",
        "tab\there",
        std::string("nul\0byte", 8),
    };
    for (const auto &text : refused) {
        EXPECT_FALSE(Url::URLWithString(text).has_value()) << text;
    }
}

}  // namespace
}  // namespace zo::appkit

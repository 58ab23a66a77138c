/*
 * Checks the relay's parser for the head of an incoming HTTP/1.x request, and its mapping of
 * socket error numbers to names. A head that parses gives the method, target, minor version and
 * header values looked up by name. A malformed head gives an empty result.
 */
#include "commands/playback/forwarder_http.hpp"

#include <gtest/gtest.h>

namespace ulvo::forwarder {
namespace {

TEST(RelayRequestHead, ReadsRequestLineAndHeaders) {
    // Header lookup ignores case and trims the value, so "  bytes=0-1 " comes back as "bytes=0-1".
    // A header that was never sent gives nullopt.
    auto head = parse_request_head("HEAD /?url=x HTTP/1.0\r\nHost: 127.0.0.1:9\r\nRange:  bytes=0-1 \r\n\r\n");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->method, "HEAD");
    EXPECT_EQ(head->target, "/?url=x");
    EXPECT_EQ(head->minor_version, 0);
    EXPECT_EQ(head->header("HOST"), "127.0.0.1:9");
    EXPECT_EQ(head->header("range"), "bytes=0-1");
    EXPECT_EQ(head->header("cookie"), std::nullopt);
}

TEST(RelayRequestHead, RefusesMalformedHeads) {
    using namespace std::string_literals;
    const std::string cases[] = {
        "GET /\r\n\r\n",
        "GET / HTTP/2.0\r\n\r\n",
        "GET  / HTTP/1.1\r\n\r\n",
        "G(T / HTTP/1.1\r\n\r\n",
        "GET /a\x01 HTTP/1.1\r\n\r\n",
        "GET / HTTP/1.1\r\nHost : x\r\n\r\n",
        "GET / HTTP/1.1\r\nNoColon\r\n\r\n",
        "GET / HTTP/1.1\r\nX: a\r\n folded\r\n\r\n",
        "GET / HTTP/1.1\r\nX: a\x00b\r\n\r\n"s,
        "GET / HTTP/1.1\r\nX: a\r\n",
    };
    for (const auto& text : cases) EXPECT_FALSE(parse_request_head(text)) << text;
    std::string many = "GET / HTTP/1.1\r\n";
    // 201 headers are refused even though each one on its own is well formed.
    for (int i = 0; i < 201; ++i) many += "X-" + std::to_string(i) + ": v\r\n";
    EXPECT_FALSE(parse_request_head(many + "\r\n"));
}

TEST(RelayRequestHead, ErrorKindsNameTheSocketErrors) {
    EXPECT_EQ(error_kind_name(ETIMEDOUT), "TimedOut");
    EXPECT_EQ(error_kind_name(ENOSPC), "Other");
    EXPECT_TRUE(is_peer_gone(EPIPE));
    EXPECT_TRUE(is_peer_gone(ECONNRESET));
    EXPECT_FALSE(is_peer_gone(ETIMEDOUT));
}

}  // namespace
}  // namespace ulvo::forwarder

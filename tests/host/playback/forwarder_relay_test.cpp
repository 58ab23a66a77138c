// The upstream route of the relay against fixture servers on loopback.
#include <gtest/gtest.h>

#include <future>

#include "relay_harness.hpp"

namespace ulvo::testing {
namespace {

using Framing = FixtureReply::Framing;

// Relies on FixtureReply's default status, which every caller here expects to arrive as 200.
FixtureReply text_reply(std::string body) {
    FixtureReply reply;
    reply.headers = {{"Content-Type", "text/plain"}};
    reply.body = std::move(body);
    return reply;
}

class RelayRoute : public ::testing::Test {
  protected:
    // Each upstream reply echoes the request target it saw, so a test can read back exactly what
    // path and query the relay forwarded.
    FixtureServer upstream{[](const FixtureRequest& request) { return text_reply("seen " + request.target); }};
    RelayHarness relay;
};

TEST_F(RelayRoute, QueryCases) {
    const std::string base = "http://127.0.0.1:" + std::to_string(upstream.port());
    struct Case {
        std::string query;  // raw, before the token
        int status;
        std::string body;
    };
    // The first five queries are refused before any upstream contact: no url, an empty url, only
    // headers, a non-HTTP scheme, and text that is not an address. Among the relayed ones, the
    // second url wins, a "+" in the decoded url reaches upstream as "%20", a broken escape is kept
    // as is, and an encoded url keeps its own query.
    const Case cases[] = {
        {"", 400, "missing url parameter"},
        {"url=", 400, "missing url parameter"},
        {"headers=%7B%7D", 400, "missing url parameter"},
        {"url=ftp%3A%2F%2F127.0.0.1%2Fx", 400, "target url must use HTTP(S)"},
        {"url=not+an+address", 400, "target url must use HTTP(S)"},
        {"url=" + form_encode(base + "/first") + "&url=" + form_encode(base + "/second"), 200, "seen /second"},
        {"url=" + form_encode(base) + "%2Fa+b", 200, "seen /a%20b"},
        {"url=" + form_encode(base) + "%2Fx%2", 200, "seen /x%2"},
        {"url=" + form_encode(base + "/q?a=1&b=2"), 200, "seen /q?a=1&b=2"},
    };
    for (const auto& c : cases) {
        // The token is appended after each case's query, so every case passes the token check and
        // only the url handling differs.
        const auto reply = relay.get("/?" + c.query + "&token=" + kRelayToken);
        EXPECT_EQ(reply.status, c.status) << c.query;
        EXPECT_EQ(reply.body, c.body) << c.query;
        // The allow-origin header is present on refusals as well as on relayed replies.
        EXPECT_EQ(reply.header("access-control-allow-origin"), "ulvo://localhost") << c.query;
        if (c.status == 400) {
            EXPECT_EQ(reply.header("content-type"), "text/plain; charset=UTF-8");
        }
    }
    // Refused queries leave no trail; relayed ones are numbered from 0 in arrival order.
    const auto requests = relay.events("forwarder-request");
    // Only the four relayed cases log a request, yet the first of them carries requestId 5. The
    // five refused cases before it took the numbers 0 to 4 without logging anything.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].fields["request"]["requestId"], 5);
    EXPECT_EQ(requests[0].fields["protocol"], "http");
    EXPECT_EQ(requests[0].fields["host"], "127.0.0.1");
    EXPECT_EQ(requests[0].fields["publicOnly"], false);
}

// The id travels in the query and is read back from the response event. Plain ids, the empty one
// included, are echoed. Ids that are too long or contain an underscore, and an absent parameter,
// all log null.
TEST_F(RelayRoute, DiagnosticIdsAreKeptOnlyWhenPlain) {
    const std::pair<std::string, Json> cases[] = {
        {"session-1:7", "session-1:7"},
        {"", ""},
        {std::string(100, 'x'), std::string(100, 'x')},
        {std::string(101, 'x'), nullptr},
        {"has_underscore", nullptr},
    };
    for (const auto& [id, expected] : cases) {
        relay.get(RelayHarness::target({{"url", upstream.url("/")}, {"diagnosticId", id}}));
        EXPECT_EQ(relay.events("forwarder-response").back().fields["request"]["diagnosticId"], expected) << id;
    }
    relay.get(RelayHarness::target({{"url", upstream.url("/")}}));
    EXPECT_EQ(relay.events("forwarder-response").back().fields["request"]["diagnosticId"], nullptr);
}

TEST(RelayHeaders, FilteredInBothDirections) {
    FixtureServer upstream([](const FixtureRequest&) {
        FixtureReply reply;
        reply.status = 206;
        reply.body = "abcd";
        reply.headers = {{"Content-Type", "audio/mpeg"},
                         {"Set-Cookie", "s=1"},
                         {"Content-Range", "bytes 0-3/10"},
                         {"Location", "http://x/"},
                         {"X-Other", "1"},
                         {"Accept-Ranges", "bytes"},
                         {"ETag", "\"e\""},
                         {"Set-Cookie2", "s=2"},
                         {"Cache-Control", "max-age=5"}};
        return reply;
    });
    RelayHarness relay;
    // The caller's Range, Accept-Encoding and Host must all be overridden. The CR LF value and the
    // name containing a space must be dropped, and the empty X-Empty must still arrive.
    const std::string headers =
        R"({"Referer":"https://site/","Range":"bytes=5-","Accept-Encoding":"gzip","Host":"evil","X-Split":"a\r\nInjected: 1","Bad Name":"v","Cookie":"k=v","X-Empty":""})";
    const auto reply = relay.get(RelayHarness::target({{"url", upstream.url("/song.mp3")}, {"headers", headers}}),
                                 "Range: bytes=0-3\r\n");

    ASSERT_EQ(upstream.requests().size(), 1u);
    const auto seen = upstream.requests()[0];
    EXPECT_EQ(seen.header("referer"), "https://site/");
    EXPECT_EQ(seen.header("cookie"), "k=v");
    // bytes=0-3 from the client's own Range header replaces bytes=5- from the headers parameter.
    EXPECT_EQ(seen.header("range"), "bytes=0-3");
    EXPECT_EQ(seen.header("accept-encoding"), "identity");
    // Host comes from the target url, so the caller's "evil" is never sent.
    EXPECT_EQ(seen.header("host"), "127.0.0.1:" + std::to_string(upstream.port()));
    EXPECT_EQ(seen.header("x-empty"), "");
    EXPECT_FALSE(seen.header("x-split") || seen.header("injected") || seen.header("bad name"));

    EXPECT_EQ(reply.status, 206);
    EXPECT_EQ(reply.body, "abcd");
    // Set-Cookie, Set-Cookie2, Location and X-Other from upstream are withheld. Allow-origin comes
    // first, and Content-Length 4 and Connection close come last. The whole ordered list is
    // compared, so order matters.
    const Headers expected = {{"Access-Control-Allow-Origin", "ulvo://localhost"},
                              {"Content-Type", "audio/mpeg"},
                              {"Content-Range", "bytes 0-3/10"},
                              {"Accept-Ranges", "bytes"},
                              {"ETag", "\"e\""},
                              {"Cache-Control", "max-age=5"},
                              {"Content-Length", "4"},
                              {"Connection", "close"}};
    EXPECT_EQ(reply.headers, expected);

    const auto request = relay.events("forwarder-request").at(0).fields;
    EXPECT_EQ(request["range"], "bytes=0-3");
    const auto response = relay.events("forwarder-response").at(0);
    // A 206 counts as success, so the response event is logged at Info, unlike the 404 in the
    // failures test, which logs Warn.
    EXPECT_EQ(response.level, LogLevel::Info);
    EXPECT_EQ(response.fields["status"], 206);
    EXPECT_EQ(response.fields["contentLength"], 4);
    EXPECT_EQ(response.fields["contentRange"], "bytes 0-3/10");
    EXPECT_EQ(response.fields["acceptRanges"], "bytes");
    EXPECT_EQ(response.fields["finalProtocol"], "http");
    EXPECT_EQ(response.fields["networkProxyEnabled"], false);
    // eof true together with truncated false means the whole 4-byte body was read.
    const auto end = relay.events("forwarder-stream-end").at(0).fields;
    EXPECT_EQ(end["bytesRead"], 4);
    EXPECT_EQ(end["eof"], true);
    EXPECT_EQ(end["truncated"], false);
    EXPECT_EQ(relay.events("forwarder-first-byte").size(), 1u);
}

TEST(RelayFraming, BodiesWithoutLengthAreChunkedOrReadToTheClose) {
    // With no Content-Length, the upstream either chunks the 300000 pattern bytes or ends them by
    // closing. /cut closes after 1000 bytes.
    FixtureServer upstream([](const FixtureRequest& request) {
        FixtureReply reply;
        reply.pattern_bytes = 300000;
        reply.framing = request.target == "/chunked" ? Framing::Chunked : Framing::Close;
        if (request.target == "/cut") reply.close_after = 1000;
        return reply;
    });
    std::string whole(300000, '\0');
    // pattern_byte gives the expected byte at each offset, so each body is compared byte for byte
    // against the full pattern.
    for (size_t i = 0; i < whole.size(); ++i) whole[i] = pattern_byte(i);
    RelayHarness relay;
    for (const char* path : {"/chunked", "/close"}) {
        const auto reply = relay.get(RelayHarness::target({{"url", upstream.url(path)}}));
        EXPECT_EQ(reply.status, 200) << path;
        // An HTTP/1.1 reader gets chunked framing whichever way upstream framed the body.
        EXPECT_TRUE(reply.chunked) << path;
        EXPECT_FALSE(reply.header("content-length")) << path;
        EXPECT_TRUE(reply.body == whole) << path;
    }
    // A stream without a length that ends early is not known to be cut short.
    const auto cut = relay.get(RelayHarness::target({{"url", upstream.url("/cut")}}));
    EXPECT_EQ(cut.body, whole.substr(0, 1000));
    const auto end = relay.events("forwarder-stream-end").back();
    EXPECT_EQ(end.fields["bytesRead"], 1000);
    // With no upstream length there is nothing to compare the 1000 bytes against. So expectedBytes
    // is null and the early close is logged like a normal end.
    EXPECT_EQ(end.fields["expectedBytes"], nullptr);
    EXPECT_EQ(end.fields["truncated"], false);
    EXPECT_EQ(end.level, LogLevel::Info);

    // HTTP/1.0 readers cannot take chunks: the body runs to the end of the connection.
    const auto old = relay.get(RelayHarness::target({{"url", upstream.url("/close")}}), "", "GET", "HTTP/1.0");
    EXPECT_FALSE(old.chunked);
    EXPECT_FALSE(old.header("content-length"));
    EXPECT_TRUE(old.body == whole);
}

TEST(RelayFraming, HeadGetsTheHeadOnly) {
    FixtureServer upstream([](const FixtureRequest&) { return text_reply("twelve bytes"); });
    RelayHarness relay;
    // A HEAD from the client is sent upstream as GET. The relay forwards the head, including
    // Content-Length 12 for "twelve bytes", and reads none of the body.
    const auto reply = relay.get(RelayHarness::target({{"url", upstream.url("/")}}), "", "HEAD");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.header("content-length"), "12");
    EXPECT_EQ(reply.body, "");
    EXPECT_EQ(upstream.requests().at(0).method, "GET");
    // wait_for is used because the stream-end event may be logged after the reply has already
    // reached the test.
    const auto end = relay.wait_for("forwarder-stream-end");
    ASSERT_TRUE(end);
    EXPECT_EQ(end->fields["eof"], false);
    EXPECT_EQ(end->fields["bytesRead"], 0);
}

TEST(RelayStreaming, ClientLeavingMidStreamStopsTheUpstream) {
    // 256 MiB is far more than the socket buffers between relay and reader can hold. A relay that
    // kept reading after the reader left would therefore show it in bytesRead.
    constexpr uint64_t kTotal = 256ull << 20;
    FixtureServer upstream([](const FixtureRequest&) {
        FixtureReply reply;
        reply.pattern_bytes = kTotal;
        return reply;
    });
    RelayHarness relay;
    const int fd = connect_loopback(relay.port);
    const std::string request = relay.request(RelayHarness::target({{"url", upstream.url("/big")}}));
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    char buffer[65536];
    size_t received = 0;
    // Reads 1 MiB and then closes. A zero or negative recv before that point fails the test.
    while (received < (1u << 20)) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        ASSERT_GT(got, 0);
        received += size_t(got);
    }
    ::close(fd);
    const auto end = relay.wait_for("forwarder-stream-end");
    ASSERT_TRUE(end);
    EXPECT_EQ(end->fields["eof"], false);
    EXPECT_EQ(end->fields["readFailed"], false);
    // expectedBytes still reports the full upstream length even though the stream stopped early.
    EXPECT_EQ(end->fields["expectedBytes"], kTotal);
    // The relay read no further than the socket buffers between it and the reader could hold.
    EXPECT_LT(end->fields["bytesRead"].get<uint64_t>(), 64ull << 20);
    // A reader leaving mid-stream shows only through the stream-end event, with neither a
    // disconnect event nor a read-error event.
    EXPECT_TRUE(relay.events("forwarder-client-disconnected").empty());
    EXPECT_TRUE(relay.events("forwarder-read-error").empty());
}

TEST(RelayFailures, UpstreamFailuresBeforeAndDuringTheBody) {
    FixtureServer upstream([](const FixtureRequest& request) {
        FixtureReply reply;
        reply.pattern_bytes = 5000;
        if (request.target == "/cut") reply.close_after = 100;
        if (request.target == "/missing") reply.status = 404;
        return reply;
    });
    // A port that was just free: nothing listens there.
    uint16_t closed_port;
    {
        FixtureServer gone([](const FixtureRequest&) { return FixtureReply{}; });
        // The port is read while the server is alive and used only after its destructor has run at
        // the end of the block.
        closed_port = gone.port();
    }
    RelayHarness relay;

    const auto refused =
        relay.get(RelayHarness::target({{"url", "http://127.0.0.1:" + std::to_string(closed_port) + "/"}}));
    EXPECT_EQ(refused.status, 502);
    EXPECT_TRUE(refused.body.starts_with("upstream failed: ")) << refused.body;
    const auto failed = relay.events("forwarder-upstream-failed").at(0);
    EXPECT_EQ(failed.level, LogLevel::Error);
    // connect true together with status null marks a failure that came before any upstream reply.
    EXPECT_EQ(failed.fields["connect"], true);
    EXPECT_EQ(failed.fields["timeout"], false);
    EXPECT_EQ(failed.fields["status"], nullptr);

    const auto cut = relay.get(RelayHarness::target({{"url", upstream.url("/cut")}}));
    // The status and Content-Length 5000 went out before the cut, so the client sees 200 with only
    // 100 bytes. The shortfall shows up as an UnexpectedEof read error and a Warn stream-end.
    EXPECT_EQ(cut.status, 200);
    EXPECT_EQ(cut.header("content-length"), "5000");
    EXPECT_EQ(cut.body.size(), 100u);
    const auto read_error = relay.events("forwarder-read-error").at(0).fields;
    EXPECT_EQ(read_error["bytesRead"], 100);
    EXPECT_EQ(read_error["expectedBytes"], 5000);
    EXPECT_EQ(read_error["errorKind"], "UnexpectedEof");
    const auto end = relay.events("forwarder-stream-end").back();
    EXPECT_EQ(end.level, LogLevel::Warn);
    EXPECT_EQ(end.fields["readFailed"], true);

    const auto missing = relay.get(RelayHarness::target({{"url", upstream.url("/missing")}}));
    // An upstream 404 is relayed with its own status rather than turned into 502, and it is logged
    // at Warn.
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(relay.events("forwarder-response").back().level, LogLevel::Warn);
}

TEST(RelayFailures, SilentUpstreamTimesOut) {
    FixtureServer upstream([](const FixtureRequest& request) {
        FixtureReply reply;
        reply.body = "late";
        if (request.target == "/stall-head") std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        if (request.target == "/stall-body")
            reply.before_body = [] { std::this_thread::sleep_for(std::chrono::milliseconds(1500)); };
        return reply;
    });
    forwarder::RelayConfig config;
    // 300 ms against the fixture's 1500 ms stalls, so both stalls outlast the idle timeout.
    config.idle_timeout = std::chrono::milliseconds(300);
    RelayHarness relay(std::move(config));

    // Stalling before the head means no status has been sent yet, so the relay can still answer
    // 502 with timeout true.
    const auto head = relay.get(RelayHarness::target({{"url", upstream.url("/stall-head")}}));
    EXPECT_EQ(head.status, 502);
    EXPECT_EQ(relay.events("forwarder-upstream-failed").at(0).fields["timeout"], true);

    // Stalling after the head leaves the 200 already sent. The client gets an empty body, and the
    // timeout shows up as a TimedOut read error.
    const auto body = relay.get(RelayHarness::target({{"url", upstream.url("/stall-body")}}));
    EXPECT_EQ(body.status, 200);
    EXPECT_EQ(body.body, "");
    EXPECT_EQ(relay.events("forwarder-read-error").at(0).fields["errorKind"], "TimedOut");
}

TEST(RelayRedirects, FollowedWithCredentialsKeptToTheirSite) {
    FixtureServer other([](const FixtureRequest&) { return text_reply("elsewhere"); });
    const std::string other_url = other.url("/final");
    FixtureServer upstream([&other_url](const FixtureRequest& request) {
        FixtureReply reply;
        reply.status = 302;
        // /start redirects relatively to /same on the same server, which then redirects to the
        // other fixture on a different port. /loop redirects to itself, and /file redirects to a
        // non-HTTP scheme.
        if (request.target == "/start") reply.headers = {{"Location", "/same"}};
        if (request.target == "/same") reply.headers = {{"Location", other_url}};
        if (request.target == "/loop") reply.headers = {{"Location", "/loop"}};
        if (request.target == "/file") reply.headers = {{"Location", "file:///etc/passwd"}};
        return reply;
    });
    RelayHarness relay;
    const std::string headers = R"({"Authorization":"Bearer t","Cookie":"c=1","Referer":"r"})";

    const auto reply = relay.get(RelayHarness::target({{"url", upstream.url("/start")}, {"headers", headers}}));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "elsewhere");
    ASSERT_EQ(upstream.requests().size(), 2u);
    // The redirect that stays on the same server keeps Authorization.
    EXPECT_EQ(upstream.requests()[1].header("authorization"), "Bearer t");
    const auto moved = other.requests().at(0);
    EXPECT_FALSE(moved.header("authorization") || moved.header("cookie"));
    EXPECT_EQ(moved.header("referer"), "r");
    const auto response = relay.events("forwarder-response").at(0).fields;
    // finalHost names the host of the last hop, and both fixtures share 127.0.0.1.
    EXPECT_EQ(response["finalHost"], "127.0.0.1");

    const auto looping = relay.get(RelayHarness::target({{"url", upstream.url("/loop")}}));
    EXPECT_EQ(looping.status, 502);
    EXPECT_EQ(looping.body, "upstream failed: too many redirects");
    EXPECT_EQ(relay.events("forwarder-upstream-failed").at(0).fields["redirect"], true);
    // The loop adds 11 requests to the 2 from the first chain, 13 in all: the first request plus
    // 10 followed redirects before the relay gives up.
    EXPECT_EQ(upstream.requests().size(), 2u + 11u);

    const auto file = relay.get(RelayHarness::target({{"url", upstream.url("/file")}}));
    // A redirect to a file: url is refused with 502 rather than followed.
    EXPECT_EQ(file.status, 502);
}

}  // namespace
}  // namespace ulvo::testing

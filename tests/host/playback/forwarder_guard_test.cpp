// What the relay refuses: foreign callers, floods, broken requests and, in public-address-only
// mode, every target that is not a public host.
#include <gtest/gtest.h>
#include <poll.h>

#include <future>

#include "commands/playback/forwarder_upstream.hpp"
#include "relay_harness.hpp"

namespace ulvo::testing {
namespace {

// An upstream reply with the body "ok" and the other fields left at the FixtureReply defaults.
FixtureReply ok_reply() {
    FixtureReply reply;
    reply.body = "ok";
    return reply;
}

TEST(RelayGuard, RefusesForeignCallers) {
    FixtureServer upstream([](const FixtureRequest&) { return ok_reply(); });
    RelayHarness relay;
    const std::string url = "/?url=" + form_encode(upstream.url("/"));
    const std::string host = "127.0.0.1:" + std::to_string(relay.port);
    // The same length as the real token but every character 'f'.
    const std::string wrong_token(std::string(kRelayToken).size(), 'f');
    struct Case {
        std::string target;
        std::string host_line;
        std::string body;
    };
    const Case cases[] = {
        {url, "Host: " + host, "invalid relay token"},
        {url + "&token=" + wrong_token, "Host: " + host, "invalid relay token"},
        {url + "&token=" + std::string(kRelayToken).substr(1), "Host: " + host, "invalid relay token"},
        {url + "&token=", "Host: " + host, "invalid relay token"},
        {url + "&token=" + kRelayToken, "Host: localhost:" + std::to_string(relay.port), "invalid host header"},
        {url + "&token=" + kRelayToken, "Host: evil.example", "invalid host header"},
        {url + "&token=" + kRelayToken, "Host: 127.0.0.1", "invalid host header"},
        {url + "&token=" + kRelayToken, "X-No-Host: 1", "invalid host header"},
    };
    for (const auto& c : cases) {
        const auto reply =
            parse_reply(raw_exchange(relay.port, "GET " + c.target + " HTTP/1.1\r\n" + c.host_line + "\r\n\r\n"));
        EXPECT_EQ(reply.status, 403) << c.target << " " << c.host_line;
        EXPECT_EQ(reply.body, c.body) << c.target << " " << c.host_line;
        EXPECT_EQ(reply.header("access-control-allow-origin"), "ulvo://localhost");
    }
    EXPECT_TRUE(upstream.requests().empty());
    EXPECT_TRUE(relay.entries().empty());
    // The file route is behind the same token.
    EXPECT_EQ(relay.get("/?file=%2Fetc%2Fhostname").status, 403);
}

// A header name containing a space and a protocol other than HTTP get 400, a head of over 70000
// bytes gets 431, and two Host lines differing only in case get 400. None of them is logged.
TEST(RelayGuard, RefusesBrokenRequestHeads) {
    RelayHarness relay;
    EXPECT_EQ(parse_reply(raw_exchange(relay.port, "GET / HTTP/1.1\r\nBad Header: x\r\n\r\n")).status, 400);
    EXPECT_EQ(parse_reply(raw_exchange(relay.port, "GET / SPDY/3\r\n\r\n")).status, 400);
    const std::string huge = "GET /?x=" + std::string(70000, 'a') + " HTTP/1.1\r\n\r\n";
    EXPECT_EQ(parse_reply(raw_exchange(relay.port, huge)).status, 431);
    const std::string host = "Host: 127.0.0.1:" + std::to_string(relay.port) + "\r\n";
    const std::string twice = "GET " + RelayHarness::target({{"file", "/etc/hostname"}}) + " HTTP/1.1\r\n" + host +
                              "host: 127.0.0.1:" + std::to_string(relay.port) + "\r\n\r\n";
    EXPECT_EQ(parse_reply(raw_exchange(relay.port, twice)).status, 400);
    EXPECT_TRUE(relay.entries().empty());
}

// The upstream holds all 64 relayed requests open on a shared future. The loop waits up to 500 ×
// 10 ms for every one of them to arrive, so the 65th truly finds 64 in flight.
TEST(RelayGuard, TheSixtyFifthConcurrentRequestIsRefused) {
    std::promise<void> release;
    // A shared_future lets every copy of the handler wait on the one release.
    std::shared_future<void> released = release.get_future().share();
    FixtureServer upstream([released](const FixtureRequest&) {
        FixtureReply reply = ok_reply();
        reply.before_body = [released] { released.wait(); };
        return reply;
    });
    RelayHarness relay;
    const std::string target = RelayHarness::target({{"url", upstream.url("/held")}});
    std::vector<std::future<RawReply>> held;
    for (int i = 0; i < 64; ++i) held.push_back(std::async(std::launch::async, [&] { return relay.get(target); }));
    for (int i = 0; i < 500 && upstream.requests().size() < 64; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(upstream.requests().size(), 64u);

    const auto busy = relay.get(target);
    // The busy reply comes from the relay itself: the upstream count stays at 64.
    EXPECT_EQ(busy.status, 503);
    EXPECT_EQ(busy.body, "relay busy");
    EXPECT_EQ(upstream.requests().size(), 64u);

    // Releasing lets every held request finish with its "ok" body.
    release.set_value();
    for (auto& reply : held) EXPECT_EQ(reply.get().body, "ok");
}

// Callers that trickle their head one byte at a time: they must neither stay connected past one
// deadline for the whole head nor hold the threads that relayed streams need.
TEST(RelayGuard, TricklingHeadsGetOneDeadlineAndHoldNoRequestThread) {
    // Two request slots and a 600 ms head deadline. Six connections each send a partial head and
    // then one byte every 200 ms, so the relay never sees a complete head from them.
    FixtureServer upstream([](const FixtureRequest&) { return ok_reply(); });
    forwarder::RelayConfig config;
    config.max_requests = 2;
    config.head_timeout = std::chrono::milliseconds(600);
    RelayHarness relay(config);
    std::vector<int> tricklers;
    for (int i = 0; i < 6; ++i) {
        tricklers.push_back(connect_loopback(relay.port));
        const std::string start = "GET /?url=x HTTP/1.1\r\nX-Slow: ";
        ::send(tricklers.back(), start.data(), start.size(), MSG_NOSIGNAL);
    }
    std::optional<RawReply> relayed;
    for (int round = 0; round < 8; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        for (int fd : tricklers) ::send(fd, "a", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        // After about 400 ms a genuine request must still get through, though six trickling heads
        // outnumber the two slots, so reading a head takes no request slot.
        if (round == 1) relayed = relay.get(RelayHarness::target({{"url", upstream.url("/")}}));
    }
    ASSERT_TRUE(relayed);
    EXPECT_EQ(relayed->status, 200);
    EXPECT_EQ(relayed->body, "ok");
    // 1.6 s of trickling against a 0.6 s deadline: every one of them has been closed.
    for (int fd : tricklers) {
        pollfd ready{fd, POLLIN, 0};
        ASSERT_EQ(::poll(&ready, 1, 2000), 1);
        char byte;
        // recv returns 0 on an orderly close and −1 on a reset. Either means the relay dropped the
        // connection without sending it any byte.
        EXPECT_LE(::recv(fd, &byte, 1, MSG_DONTWAIT), 0);
        ::close(fd);
    }
}

// Public-address-only mode, with 127.0.0.1 standing in for a public host and 127.0.0.2 for a
// private one, so that nothing leaves the machine.
class PublicOnlyRelay : public ::testing::Test {
  protected:
    static forwarder::RelayConfig config() {
        forwarder::RelayConfig config;
        config.address_allowed = [](const forwarder::IpAddress& address) { return address.text() == "127.0.0.1"; };
        config.resolve = [](const std::string& host, uint16_t) -> std::optional<std::vector<forwarder::IpAddress>> {
            const std::map<std::string, std::vector<std::string>> names = {
                {"public.test", {"127.0.0.1"}},
                {"private.test", {"127.0.0.2"}},
                {"mixed.test", {"127.0.0.1", "127.0.0.2"}},
            };
            auto found = names.find(host);
            if (found == names.end()) return std::nullopt;
            std::vector<forwarder::IpAddress> addresses;
            for (const auto& text : found->second) addresses.push_back(*forwarder::IpAddress::parse(text));
            return addresses;
        };
        return config;
    }

    std::string port_text() const { return std::to_string(upstream.port()); }

    // /to-private and /to-literal redirect to private targets by name and by literal address.
    // /to-public redirects relatively to /ok on the same host, and every other path answers "ok".
    // The handler reads the port only while serving a request, after the server exists.
    FixtureServer upstream{[this](const FixtureRequest& request) {
        FixtureReply reply = ok_reply();
        const std::string port = port_text();
        const std::map<std::string, std::string> moves = {
            {"/to-private", "http://private.test:" + port + "/ok"},
            {"/to-literal", "http://127.0.0.2:" + port + "/ok"},
            {"/to-public", "/ok"},
        };
        if (auto move = moves.find(request.target); move != moves.end()) {
            reply.status = 302;
            reply.headers = {{"Location", move->second}};
        }
        return reply;
    }};
    RelayHarness relay{config()};

    // publicOnly=1 switches the relay into public-address-only mode for this request.
    RawReply get_public(const std::string& url) {
        return relay.get(RelayHarness::target({{"url", url}, {"publicOnly", "1"}}));
    }
};

TEST_F(PublicOnlyRelay, RefusesEveryNonPublicTarget) {
    const std::string p = port_text();
    // Eleven refusals: localhost written in upper case with a trailing dot, a .local name, two
    // private literals, IPv6 loopback, credentials in the URL, a private name, a name with one
    // private address among public ones, an unresolvable name, and two redirects into private
    // targets.
    for (const std::string& url :
         {"http://LOCALHOST.:" + p + "/", "http://radio.local:" + p + "/", "http://10.0.0.5:" + p + "/",
          "http://127.0.0.2:" + p + "/", "http://[::1]:" + p + "/", "http://user:pw@public.test:" + p + "/",
          "http://private.test:" + p + "/", "http://mixed.test:" + p + "/", "http://unknown.test:" + p + "/",
          "http://public.test:" + p + "/to-private", "http://public.test:" + p + "/to-literal"}) {
        const auto reply = get_public(url);
        EXPECT_EQ(reply.status, 403) << url;
        EXPECT_EQ(reply.body, "target url is not a public HTTP(S) address") << url;
    }
    // Each refusal logs one Warn event at the public-address-check stage, and the request event
    // records the publicOnly flag.
    const auto rejected = relay.events("forwarder-rejected");
    ASSERT_EQ(rejected.size(), 11u);
    EXPECT_EQ(rejected[0].level, LogLevel::Warn);
    EXPECT_EQ(rejected[0].fields["status"], 403);
    EXPECT_EQ(rejected[0].fields["stage"], "public-address-check");
    EXPECT_EQ(relay.events("forwarder-request").at(0).fields["publicOnly"], true);
    // Only the two redirecting hops were ever fetched.
    EXPECT_EQ(upstream.requests().size(), 2u);
}

TEST_F(PublicOnlyRelay, PinsTheCheckedAddressAndRechecksRedirects) {
    const auto direct = get_public("http://public.test:" + port_text() + "/ok");
    EXPECT_EQ(direct.status, 200);
    const auto moved = get_public("http://public.test:" + port_text() + "/to-public");
    EXPECT_EQ(moved.status, 200);
    EXPECT_EQ(moved.body, "ok");
    // "public.test" exists only in the test's resolver: the connection went to the pinned address.
    EXPECT_EQ(upstream.requests().at(0).header("host"), "public.test:" + port_text());
    // Without the flag the same relay reaches any address.
    EXPECT_EQ(relay.get(RelayHarness::target({{"url", "http://127.0.0.1:" + port_text() + "/ok"}})).status, 200);
}

// The default config leaves address_allowed as the relay sets it, and that default refuses a name
// resolving to loopback before anything is sent upstream.
TEST(PublicOnlyRelayDefaults, NameResolvingToLoopbackIsRefused) {
    FixtureServer upstream([](const FixtureRequest&) { return ok_reply(); });
    forwarder::RelayConfig config;
    config.resolve = [](const std::string&, uint16_t) {
        return std::optional(std::vector{*forwarder::IpAddress::parse("127.0.0.1")});
    };
    RelayHarness relay(std::move(config));
    const auto reply = relay.get(RelayHarness::target(
        {{"url", "http://radio.example:" + std::to_string(upstream.port()) + "/"}, {"publicOnly", "1"}}));
    EXPECT_EQ(reply.status, 403);
    EXPECT_TRUE(upstream.requests().empty());
}

// A sink that rejects both the reply and any data, for tests that expect neither.
class NoBody : public forwarder::ReplySink {
  public:
    bool on_reply(const forwarder::UpstreamReply&) override { return false; }
    bool on_data(const char*, size_t) override { return false; }
};

// connected_check refuses every address, and the hop ends as RefusedAddress with the upstream
// seeing no request: the check on the connected peer comes before anything is written.
TEST(RelayUpstream, ConnectionToARefusedPeerSendsNothing) {
    FixtureServer upstream([](const FixtureRequest&) { return ok_reply(); });
    const auto target = *forwarder::parse_target(upstream.url("/"));
    const std::vector<std::string> lines;
    const forwarder::AddressPolicy refuse_all = [](const forwarder::IpAddress&) { return false; };
    forwarder::HopSettings settings;
    settings.target = &target;
    settings.header_lines = &lines;
    settings.connected_check = &refuse_all;
    NoBody sink;
    EXPECT_EQ(forwarder::fetch_hop(settings, sink).kind, forwarder::HopOutcome::Kind::RefusedAddress);
    EXPECT_TRUE(upstream.requests().empty());
}

}  // namespace
}  // namespace ulvo::testing

namespace ulvo::testing {
namespace {

// Three clients hold the relay. The first has an upstream that stalls before its body. The second
// fetches 64 MiB it never reads. The third connects and sends nothing. After both upstream
// requests arrive, destroying the relay must take under 3 s. The stalled upstream is released only
// afterwards, and the client sockets are closed last.
TEST(RelayShutdown, EndsPromptlyWithRequestsInFlight) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    FixtureServer upstream([released](const FixtureRequest& request) {
        FixtureReply reply;
        // 64 × 2^20 = 67,108,864 bytes, far more than a client that never reads will take, so the
        // relay ends up blocked writing to it.
        reply.pattern_bytes = 64ull << 20;
        if (request.target == "/stalled") reply.before_body = [released] { released.wait(); };
        return reply;
    });
    auto relay = std::make_unique<RelayHarness>();
    const uint16_t port = relay->port;
    // One request waits on a silent upstream, one on a reader that stopped reading, one on its head.
    std::vector<int> clients;
    for (const char* path : {"/stalled", "/big"}) {
        clients.push_back(connect_loopback(port));
        const std::string request = relay->request(RelayHarness::target({{"url", upstream.url(path)}}));
        ::send(clients.back(), request.data(), request.size(), MSG_NOSIGNAL);
    }
    clients.push_back(connect_loopback(port));
    for (int i = 0; i < 500 && upstream.requests().size() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    const auto start = std::chrono::steady_clock::now();
    relay.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    release.set_value();
    for (int fd : clients) ::close(fd);
}

}  // namespace
}  // namespace ulvo::testing

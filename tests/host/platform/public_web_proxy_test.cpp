// The background page's proxy reaches public addresses only, decided on the address it connects
// to, and serves only a client that knows the current page's credentials. 127.0.0.1 plays a
// public host (the stand-in), so that nothing leaves the machine.
#include "platform/linux/public_web_proxy.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "http_fixture.hpp"
#include "raw_http.hpp"

namespace ulvo::platform::linux_gtk {
namespace {

using ulvo::testing::FixtureReply;
using ulvo::testing::FixtureRequest;
using ulvo::testing::FixtureServer;

// Parses the text into a zeroed 16-byte buffer, taking IPv6 whenever the text contains a colon,
// and asks the rule about the raw bytes; a parse failure is reported as a test failure.
bool allows(const PublicAddressRule& rule, const std::string& text) {
    uint8_t bytes[16] = {};
    const bool v6 = text.find(':') != std::string::npos;
    EXPECT_EQ(inet_pton(v6 ? AF_INET6 : AF_INET, text.c_str(), bytes), 1) << text;
    return rule.allows(bytes, v6);
}

TEST(PublicWebProxyRule, AllowsPublicAddressesOnly) {
    const PublicAddressRule rule;
    // Loopback, private, link-local, shared, benchmarking, documentation, reserved and unspecified
    // addresses are refused, as are IPv4-mapped IPv6 forms of refused IPv4 addresses.
    for (const char* refused : {"127.0.0.1", "127.0.0.2", "10.77.0.1", "192.168.77.1", "172.16.77.1", "169.254.169.254",
                                "100.64.0.1", "198.18.0.1", "192.0.2.1", "240.0.0.1", "0.0.0.0", "::1", "fd00::77",
                                "fe80::1", "::ffff:127.0.0.1", "::ffff:10.0.0.1", "::"})
        EXPECT_FALSE(allows(rule, refused)) << refused;
    for (const char* allowed : {"93.184.216.34", "1.1.1.1", "2606:4700::1111"})
        EXPECT_TRUE(allows(rule, allowed)) << allowed;
    // An address given to the rule is allowed on its own; the neighbouring loopback address stays
    // refused.
    const PublicAddressRule with_stand_in{std::array<uint8_t, 4>{127, 0, 0, 2}};
    EXPECT_TRUE(allows(with_stand_in, "127.0.0.2"));
    EXPECT_FALSE(allows(with_stand_in, "127.0.0.1"));
}

TEST(PublicWebProxyTargets, ReadsConnectAndHttpTargets) {
    struct Case {
        std::string connect;
        std::optional<std::string> host;
        uint16_t port;
    };
    // A missing port, port 0, a port above 65535, user information and an empty host each make
    // connect_target return nothing; brackets around an IPv6 host are removed.
    for (const auto& c : std::vector<Case>{{"example.com:443", "example.com", 443},
                                           {"[2606:4700::1]:8443", "2606:4700::1", 8443},
                                           {"example.com", std::nullopt, 0},
                                           {"example.com:0", std::nullopt, 0},
                                           {"example.com:70000", std::nullopt, 0},
                                           {"user@example.com:443", std::nullopt, 0},
                                           {":443", std::nullopt, 0}}) {
        const auto target = connect_target(c.connect);
        ASSERT_EQ(target.has_value(), c.host.has_value()) << c.connect;
        if (target) {
            EXPECT_EQ(target->host, *c.host);
            EXPECT_EQ(target->port, c.port);
        }
    }
    std::string path;
    // Without a port, http_target uses 80; the path and query come back through the out parameter.
    auto target = http_target("http://example.com/a/b?c=1", path);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->host, "example.com");
    EXPECT_EQ(target->port, 80);
    EXPECT_EQ(path, "/a/b?c=1");
    // The scheme is matched without regard to case, and a query with no path gets the path "/" in
    // front of it.
    target = http_target("HTTP://[::1]:8080?x", path);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->host, "::1");
    EXPECT_EQ(target->port, 8080);
    EXPECT_EQ(path, "/?x");
    // Only absolute http URLs without user information are accepted.
    for (const char* refused : {"https://example.com/", "ftp://example.com/", "/relative", "http://a@b/"})
        EXPECT_FALSE(http_target(refused, path)) << refused;
}

// Builds a Basic Proxy-Authorization line from a page's user and password, ending in CRLF so that
// it can be spliced into a request head.
std::string credentials_header(const std::pair<std::string, std::string>& page) {
    const std::string pair = page.first + ":" + page.second;
    gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(pair.data()), pair.size());
    std::string header = std::string("Proxy-Authorization: Basic ") + encoded + "\r\n";
    g_free(encoded);
    return header;
}

class PublicWebProxyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string failure;
        proxy = PublicWebProxy::start(PublicAddressRule{std::array<uint8_t, 4>{127, 0, 0, 1}}, failure);
        ASSERT_TRUE(proxy) << failure;
        const auto first = proxy->new_page();
        ASSERT_TRUE(first);
        page = *first;
    }

    std::string credentials() const { return credentials_header(page); }

    // Sends a raw request to the proxy's port and returns everything that comes back.
    std::string ask(const std::string& request) { return ulvo::testing::raw_exchange(proxy->port(), request); }

    // The fixture answers every request with its target. It is declared before proxy, so the proxy
    // is destroyed first.
    FixtureServer server{[](const FixtureRequest& request) {
        FixtureReply reply;
        reply.body = "served " + request.target;
        return reply;
    }};
    std::unique_ptr<PublicWebProxy> proxy;
    std::pair<std::string, std::string> page;
};

TEST_F(PublicWebProxyTest, CarriesRequestsToPublicAddresses) {
    // The request line carries an absolute URL, as a client of a proxy sends it.
    const std::string reply = ask("GET " + server.url("/page?x=1") + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                                  credentials() + "Proxy-Connection: keep-alive\r\n\r\n");
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 200")) << reply;
    EXPECT_NE(reply.find("served /page?x=1"), std::string::npos);
    ASSERT_EQ(server.requests().size(), 1u);
    // The proxy forwards the origin-form path, not the absolute URL.
    EXPECT_EQ(server.requests()[0].target, "/page?x=1");
    // What was for the proxy stays with it.
    EXPECT_FALSE(server.requests()[0].header("Proxy-Authorization"));
    EXPECT_FALSE(server.requests()[0].header("Proxy-Connection"));
}

TEST_F(PublicWebProxyTest, OpensTunnelsToPublicAddressesOnly) {
    const std::string authority = "127.0.0.1:" + std::to_string(server.port());
    // The tunnelled request is written in the same send as the CONNECT head, so the reply holds
    // the tunnel's 200 followed by the server's own answer.
    const std::string reply = ask("CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n" + credentials() +
                                  "\r\nGET /tunnelled HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 200 Connection Established\r\n\r\nHTTP/1.1 200")) << reply;
    EXPECT_NE(reply.find("served /tunnelled"), std::string::npos);
    for (const std::string refused : {"127.0.0.2:443", "[::1]:443", "10.77.0.1:22"})
        EXPECT_TRUE(ask("CONNECT " + refused + " HTTP/1.1\r\n" + credentials() + "\r\n").starts_with("HTTP/1.1 403"))
            << refused;
}

TEST_F(PublicWebProxyTest, RefusesEveryOtherAddressBeforeConnecting) {
    const std::string port = std::to_string(server.port());
    // The list includes a host written as one decimal number; each URL must be judged by the
    // address it resolves to.
    for (const std::string& address : std::vector<std::string>{
             "http://127.0.0.2:" + port + "/", "http://[::1]:" + port + "/", "http://2130706434:" + port + "/",
             "http://10.77.0.1/", "http://169.254.169.254/latest/meta-data/", "http://[fd00::77]/"}) {
        const std::string reply =
            ask("POST " + address + " HTTP/1.1\r\n" + credentials() + "Content-Length: 10\r\n\r\ncmd=reboot");
        EXPECT_TRUE(reply.starts_with("HTTP/1.1 403")) << address << ": " << reply;
    }
    // The fixture saw no request, which shows that the refusals happened before any connection and
    // that no POST body got through.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(PublicWebProxyTest, ServesOnlyWithThisRunsCredentials) {
    const std::string request = "GET " + server.url("/") + " HTTP/1.1\r\n";
    EXPECT_TRUE(ask(request + "\r\n").starts_with("HTTP/1.1 407"));
    // Credentials that do not belong to the current page are treated the same as no credentials.
    EXPECT_TRUE(ask(request + "Proxy-Authorization: Basic dWx2bzpndWVzcw==\r\n\r\n").starts_with("HTTP/1.1 407"));
    EXPECT_TRUE(server.requests().empty());
}

// With the user's proxy set, the guard names it the address it checked, not the name: a name whose
// answer changes on every look-up (time to live 0) cannot be resolved again by the user's proxy to
// this machine. Only a name that does not resolve here is handed on as it is.
TEST(PublicWebProxyUpstream, NamesTheCheckedAddressToTheUsersProxy) {
    FixtureServer users_proxy{[](const FixtureRequest&) { return FixtureReply{}; }};
    std::atomic<int> looked_up{0};
    const NameResolver resolver = [&looked_up](const std::string& host) -> std::vector<std::string> {
        // The first lookup gives an allowed address and every later one a refused address.
        // looked_up is reset for each case, so any second resolution of the name would lead
        // somewhere the guard refuses.
        if (host == "rebind.example") return {looked_up++ == 0 ? "127.0.0.1" : "127.0.0.2"};
        if (host == "v6.example") return {"2606:4700::1"};
        if (host == "inside.example") return {"10.77.0.1"};
        // An empty answer stands for a name that does not resolve here; the guard passes it on by
        // name.
        if (host == "unknown.example") return {};
        return system_resolver(host);
    };
    std::string failure;
    auto proxy = PublicWebProxy::start(PublicAddressRule{std::array<uint8_t, 4>{127, 0, 0, 1}}, failure, resolver);
    ASSERT_TRUE(proxy) << failure;
    // All traffic now goes through the user's proxy, with an empty user and password.
    proxy->set_upstream(UpstreamProxy{"127.0.0.1", users_proxy.port(), "", ""});
    const std::string credentials = credentials_header(*proxy->new_page());

    struct Case {
        std::string request;               // the request line
        std::string host;                  // the Host header the page sends
        std::string answer;                // how the reply starts
        std::optional<std::string> asked;  // what the user's proxy was asked for
    };
    for (const auto& c : std::vector<Case>{
             {"GET http://rebind.example:8080/page?x=1", "rebind.example:8080", "HTTP/1.1 200",
              "http://127.0.0.1:8080/page?x=1"},
             {"CONNECT rebind.example:443", "rebind.example:443", "HTTP/1.1 200 Connection Established",
              "127.0.0.1:443"},
             {"CONNECT v6.example:443", "v6.example:443", "HTTP/1.1 200 Connection Established", "[2606:4700::1]:443"},
             {"CONNECT unknown.example:443", "unknown.example:443", "HTTP/1.1 200 Connection Established",
              "unknown.example:443"},
             {"CONNECT inside.example:443", "inside.example:443", "HTTP/1.1 403", std::nullopt},
         }) {
        // Before each case, looked_up is reset and the size of the user's proxy log is saved, so
        // only this case's request is counted.
        looked_up = 0;
        const size_t before = users_proxy.requests().size();
        const std::string reply = ulvo::testing::raw_exchange(
            proxy->port(), c.request + " HTTP/1.1\r\nHost: " + c.host + "\r\n" + credentials + "\r\n");
        EXPECT_TRUE(reply.starts_with(c.answer)) << c.request << ": " << reply;
        const auto asked = users_proxy.requests();
        if (!c.asked) {
            // A refused case must not reach the user's proxy at all.
            EXPECT_EQ(asked.size(), before) << c.request;
            continue;
        }
        ASSERT_EQ(asked.size(), before + 1) << c.request;
        EXPECT_EQ(asked.back().target, *c.asked) << c.request;
        // The server still learns the name from the Host header (and, in a tunnel, the TLS hello).
        if (c.request.starts_with("GET")) {
            EXPECT_EQ(asked.back().header("Host"), c.host);
        }
        // The credentials for this proxy are never passed on to the user's proxy.
        EXPECT_FALSE(asked.back().header("Proxy-Authorization")) << c.request;
    }
}

// A server that accepts connections and never answers nor closes them until told.
class SilentServer {
  public:
    SilentServer() {
        // Binding to port 0 on loopback lets the kernel pick a free port, which getsockname then
        // reads back.
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, SOMAXCONN);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        // Accepted sockets are kept open and never read from, so whatever connects to this server
        // waits until let_one_go or the destructor.
        acceptor_ = std::thread([this] {
            for (;;) {
                const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                // The accept fails once the destructor shuts the listener down, which ends the
                // thread.
                if (fd < 0) return;
                std::lock_guard hold(lock_);
                held_.push_back(fd);
            }
        });
    }
    // The listener is shut down first so the blocked accept returns and the join can finish; held
    // sockets are closed last.
    ~SilentServer() {
        ::shutdown(listener_, SHUT_RDWR);
        acceptor_.join();
        ::close(listener_);
        for (int fd : held_) ::close(fd);
    }
    uint16_t port() const { return port_; }
    size_t held() {
        std::lock_guard hold(lock_);
        return held_.size();
    }
    // Closes the most recently accepted connection. At least one must be held.
    void let_one_go() {
        std::lock_guard hold(lock_);
        ::close(held_.back());
        held_.pop_back();
    }

  private:
    int listener_ = -1;
    uint16_t port_ = 0;
    std::thread acceptor_;
    std::mutex lock_;
    std::vector<int> held_;
};

// Polls check every 20 ms and returns false once the deadline has passed while check is still
// false.
template <typename Check>
bool comes_true(Check check, std::chrono::seconds within = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (!check()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Waits up to ten seconds for the socket to become readable. A read that gets nothing or fails
// means the peer closed it. Data arriving, or no event at all, gives false.
bool closed_by_peer(int fd) {
    pollfd wait{fd, POLLIN, 0};
    char byte;
    return ::poll(&wait, 1, 10000) == 1 && ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
}

// A page fills every slot with requests a host never answers; the next page still loads at once,
// because the connections of a page end with it. And when the guard turned a page's request away,
// it says when there is room again.
TEST_F(PublicWebProxyTest, APagesConnectionsEndWithItAndRoomIsTold) {
    SilentServer silent;
    struct Rooms {
        std::mutex lock;
        std::condition_variable told;
        int count = 0;
    };
    // The counter is shared so that the callback, which may run on another thread, keeps it alive
    // for as long as the callback exists.
    const auto rooms = std::make_shared<Rooms>();
    proxy->on_room([rooms] {
        std::lock_guard hold(rooms->lock);
        ++rooms->count;
        rooms->told.notify_all();
    });
    const std::string hang = "GET http://127.0.0.1:" + std::to_string(silent.port()) + "/hang HTTP/1.1\r\nHost: x\r\n" +
                             credentials() + "\r\n";
    std::vector<int> hanging;
    // 256 requests, each to a server that never answers, fill every page slot; the check waits
    // until the silent server holds all of them.
    for (int i = 0; i < 256; ++i) {
        const int fd = ulvo::testing::connect_loopback(proxy->port());
        ASSERT_GE(fd, 0);
        ::send(fd, hang.data(), hang.size(), MSG_NOSIGNAL);
        hanging.push_back(fd);
    }
    ASSERT_TRUE(comes_true([&] { return silent.held() == 256; })) << silent.held();
    // With the slots full, one more request is turned away with 503.
    EXPECT_TRUE(ask(hang).starts_with("HTTP/1.1 503"));

    // A slot frees (the host ends one, and the page lets go of it): the guard says there is room.
    silent.let_one_go();
    // Once the host closes one upstream connection, the proxy closes or answers the matching
    // client socket, which then becomes readable. That socket is closed and erased. The function
    // returns right after erase, so the invalid iterator is never used again.
    ASSERT_TRUE(comes_true([&] {
        for (auto fd = hanging.begin(); fd != hanging.end(); ++fd) {
            pollfd wait{*fd, POLLIN, 0};
            if (::poll(&wait, 1, 0) != 1) continue;
            ::close(*fd);
            hanging.erase(fd);
            return true;
        }
        return false;
    }));
    {
        std::unique_lock hold(rooms->lock);
        // The room callback must fire exactly once for the one freed slot.
        EXPECT_TRUE(rooms->told.wait_for(hold, std::chrono::seconds(30), [&] { return rooms->count == 1; }));
    }

    // The next page: the first page's connections end, its credentials let nobody in, and the new
    // page is served.
    const std::string first_page = credentials();
    // Starting a new page must close every remaining connection of the old page.
    page = *proxy->new_page();
    for (int fd : hanging) {
        EXPECT_TRUE(closed_by_peer(fd));
        ::close(fd);
    }
    // The old page's credentials are refused after the switch, while the new page's credentials
    // are served.
    EXPECT_TRUE(ask("GET " + server.url("/next") + " HTTP/1.1\r\nHost: x\r\n" + first_page + "\r\n")
                    .starts_with("HTTP/1.1 407"));
    const std::string reply = ask("GET " + server.url("/next") + " HTTP/1.1\r\nHost: x\r\n" + credentials() + "\r\n");
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 200")) << reply;
    // After end_pages, even the latest page's credentials get 407.
    proxy->end_pages();
    EXPECT_TRUE(ask("GET " + server.url("/next") + " HTTP/1.1\r\nHost: x\r\n" + credentials() + "\r\n")
                    .starts_with("HTTP/1.1 407"));
}

// A process of this machine that does not know the credentials opens more connections than the
// pages have slots and trickles a header byte now and then: a page is still served, and a
// connection gets a time limit for its whole head, not for each read.
TEST_F(PublicWebProxyTest, ConnectionsWithoutCredentialsCannotTakeThePagesSlots) {
    // One that trickles a byte every half second is let go once its head has taken the limit.
    const int slow = ulvo::testing::connect_loopback(proxy->port());
    ASSERT_GE(slow, 0);
    bool let_go = false;
    const auto opened = std::chrono::steady_clock::now();
    // Sends one byte at a time, about every half second; the connection counts as let go when a
    // send fails or the proxy closes it. The proxy's limit is on the whole head, so this must
    // happen within 40 seconds.
    while (!let_go && std::chrono::steady_clock::now() - opened < std::chrono::seconds(40)) {
        if (::send(slow, "G", 1, MSG_NOSIGNAL) <= 0) let_go = true;
        pollfd wait{slow, POLLIN, 0};
        char byte;
        if (::poll(&wait, 1, 500) == 1 && ::recv(slow, &byte, 1, MSG_DONTWAIT) <= 0) let_go = true;
    }
    EXPECT_TRUE(let_go);
    ::close(slow);

    std::vector<int> squatters;
    for (int i = 0; i < 300; ++i) {
        // Non-blocking connects are started for 300 connections, more than the page slots filled
        // in the test above, and nothing waits for them to complete.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(proxy->port());
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        squatters.push_back(fd);
    }
    std::atomic<bool> trickling{true};
    // Each of these connections gets a byte about every half second. The sleep is split into 20 ms
    // steps so that the thread stops promptly once trickling is cleared.
    std::thread trickle([&] {
        while (trickling) {
            for (int fd : squatters) ::send(fd, "G", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            for (int i = 0; i < 25 && trickling; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    // The credentialed request must still get a 200 while those connections are open.
    const std::string reply = ask("GET " + server.url("/page") + " HTTP/1.1\r\nHost: x\r\n" + credentials() + "\r\n");
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 200")) << reply;
    trickling = false;
    trickle.join();
    for (int fd : squatters) ::close(fd);
}

}  // namespace
}  // namespace ulvo::platform::linux_gtk

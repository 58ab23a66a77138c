#include "platform/linux/answer_socket.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace ulvo::platform {
namespace {

constexpr const char* kTicket = "0123456789abcdef0123456789abcdef";
// The handshake example of RFC 6455 and the accept value it gives.
constexpr const char* kKey = "dGhlIHNhbXBsZSBub25jZQ==";
constexpr const char* kAccept = "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=";

// Tickets spent once, as the held answers spend them.
class Held {
  public:
    void put(const std::string& ticket, std::string body) {
        std::lock_guard lock(mutex_);
        bodies_[ticket] = std::make_shared<const std::string>(std::move(body));
    }
    std::shared_ptr<const std::string> take(const std::string& ticket) {
        std::lock_guard lock(mutex_);
        auto found = bodies_.find(ticket);
        if (found == bodies_.end()) return nullptr;
        auto body = found->second;
        bodies_.erase(found);
        return body;
    }

  private:
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<const std::string>> bodies_;
};

// A connection to the server on this machine, or -1.
int connect_to(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends `request` and reads until the server ends the connection.
std::string exchange(uint16_t port, const std::string& request, bool send_close = true) {
    const int fd = connect_to(port);
    if (fd < 0) return "connect failed";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string got;
    char buffer[65536];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
        got.append(buffer, size_t(n));
        // The peer's reply to the server's close, as a page's socket sends it (masked, code 1000).
        if (send_close && got.size() >= 4 && got.ends_with(std::string("\x88\x02\x03\xe8", 4))) {
            const std::string close("\x88\x82\0\0\0\0\x03\xe8", 8);
            ::send(fd, close.data(), close.size(), MSG_NOSIGNAL);
        }
    }
    ::close(fd);
    return got;
}

std::string handshake(uint16_t port, std::map<std::string, std::string> changed = {},
                      std::string target = std::string("/__answer?ticket=") + kTicket) {
    std::map<std::string, std::string> fields = {
        {"Host", "127.0.0.1:" + std::to_string(port)}, {"Origin", "ulvo://localhost"},  {"Upgrade", "websocket"},
        {"Connection", "keep-alive, Upgrade"},         {"Sec-WebSocket-Version", "13"}, {"Sec-WebSocket-Key", kKey}};
    for (auto& [name, value] : changed) fields[name] = value;
    std::string request = "GET " + target + " HTTP/1.1\r\n";
    for (auto& [name, value] : fields)
        if (!value.empty()) request += name + ": " + value + "\r\n";
    return request + "\r\n";
}

// What the peer reads until `wanted` has come, the server closes, or the socket's time limit passes.
std::string read_until(int fd, const std::string& wanted) {
    std::string got;
    char buffer[65536];
    while (got.find(wanted) == std::string::npos) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        got.append(buffer, size_t(n));
    }
    return got;
}

// Whether the server still holds this connection open (it has neither closed nor reset it).
bool still_open(int fd) {
    char byte;
    const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

class AnswerSocketTest : public ::testing::Test {
  protected:
    void SetUp() override {
        socket_ = AnswerSocket::start([this](const std::string& ticket) { return held_.take(ticket); });
        ASSERT_TRUE(socket_);
        ASSERT_NE(socket_->port(), 0);
    }
    uint16_t port() const { return socket_->port(); }

    Held held_;
    std::unique_ptr<AnswerSocket> socket_;
};

TEST_F(AnswerSocketTest, ABodyGoesOutOnceAsOneBinaryMessageAndANormalClose) {
    std::string body(300'000, '\0');
    for (size_t i = 0; i < body.size(); ++i) body[i] = char(i * 7);
    held_.put(kTicket, body);

    const std::string got = exchange(port(), handshake(port()));
    const size_t head_end = got.find("\r\n\r\n");
    ASSERT_NE(head_end, std::string::npos) << got.substr(0, 200);
    const std::string head = got.substr(0, head_end);
    EXPECT_TRUE(head.starts_with("HTTP/1.1 101 ")) << head;
    EXPECT_NE(head.find(std::string("Sec-WebSocket-Accept: ") + kAccept), std::string::npos) << head;
    // FIN + binary, a 64-bit length, the bytes, then a close frame with 1000.
    const std::string frames = got.substr(head_end + 4);
    ASSERT_EQ(frames.size(), 10 + body.size() + 4);
    EXPECT_EQ(uint8_t(frames[0]), 0x82);
    EXPECT_EQ(uint8_t(frames[1]), 127);
    uint64_t length = 0;
    for (int i = 2; i < 10; ++i) length = (length << 8) | uint8_t(frames[i]);
    EXPECT_EQ(length, body.size());
    EXPECT_EQ(frames.substr(10, body.size()), body);
    EXPECT_EQ(frames.substr(10 + body.size()), std::string("\x88\x02\x03\xe8", 4));

    // Spent: a second showing gets nothing.
    EXPECT_TRUE(exchange(port(), handshake(port())).starts_with("HTTP/1.1 403 "));
}

TEST_F(AnswerSocketTest, HandshakesFromAnythingButAnAppPageAreRefusedAndLeaveTheTicketUnspent) {
    const std::string port_text = std::to_string(port());
    const struct {
        const char* what;
        std::string request;
    } cases[] = {
        {"another site", handshake(port(), {{"Origin", "https://example.org"}})},
        {"a sandboxed frame", handshake(port(), {{"Origin", "null"}})},
        {"no origin", handshake(port(), {{"Origin", ""}})},
        {"two origins", handshake(port(), {{"Origin", "ulvo://localhost\r\nOrigin: ulvo://localhost"}})},
        {"another host name", handshake(port(), {{"Host", "localhost:" + port_text}})},
        {"a rebinding name", handshake(port(), {{"Host", "attacker.example:" + port_text}})},
        {"no key", handshake(port(), {{"Sec-WebSocket-Key", ""}})},
        {"another version", handshake(port(), {{"Sec-WebSocket-Version", "8"}})},
        {"no upgrade", handshake(port(), {{"Upgrade", ""}})},
        {"another path", handshake(port(), {}, std::string("/__body?ticket=") + kTicket)},
        {"a ticket with more", handshake(port(), {}, std::string("/__answer?ticket=") + kTicket + "&x=1")},
        {"a longer ticket", handshake(port(), {}, std::string("/__answer?ticket=") + kTicket + "0")},
        {"a plain request",
         "GET /__answer?ticket=" + std::string(kTicket) + " HTTP/1.1\r\nHost: 127.0.0.1:" + port_text + "\r\n\r\n"},
        {"an oversized head", handshake(port(), {{"X-Padding", std::string(20000, 'a')}})},
        {"garbage", std::string("\x16\x03\x01\x02\x00\r\n\r\n", 9)},
    };
    held_.put(kTicket, "secret");
    for (const auto& entry : cases) {
        // Refused with a 403, or (a head too long to read) cut off; never switched over.
        const std::string got = exchange(port(), entry.request);
        EXPECT_EQ(got.find("101 Switching"), std::string::npos) << entry.what << ": " << got.substr(0, 80);
        EXPECT_EQ(got.find("secret"), std::string::npos) << entry.what;
    }
    EXPECT_TRUE(exchange(port(), handshake(port())).find("secret") != std::string::npos);
}

TEST_F(AnswerSocketTest, AnUnknownTicketIsRefused) {
    held_.put(kTicket, "secret");
    const std::string got =
        exchange(port(), handshake(port(), {}, "/__answer?ticket=ffffffffffffffffffffffffffffffff"));
    EXPECT_TRUE(got.starts_with("HTTP/1.1 403 ")) << got.substr(0, 80);
}

TEST_F(AnswerSocketTest, ASilentPeerIsDroppedAndTheNextOneServed) {
    // Connects and says nothing: without a deadline for the handshake it would hold the socket.
    const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    held_.put(kTicket, "body");
    EXPECT_NE(exchange(port(), handshake(port())).find("body"), std::string::npos);
    ::close(silent);
}

// Connections that never send a handshake, held open by another local program, while an app
// page fetches its answer. Each row gives the silent peers all the time they could want (a minute),
// so the page is served only if the socket does not wait on them in turn.
TEST(AnswerSocketSilentPeers, DelayNoPageThatShowsAValidTicket) {
    const struct {
        const char* what;
        int silent;
        bool all_kept;  // within the number of peers the socket holds at once
    } cases[] = {{"40 silent peers", 40, true}, {"a flood of 400", 400, false}};
    for (const auto& entry : cases) {
        Held held;
        auto socket = AnswerSocket::start([&held](const std::string& ticket) { return held.take(ticket); },
                                          std::chrono::minutes(1));
        ASSERT_TRUE(socket);
        std::vector<int> silent;
        for (int i = 0; i < entry.silent; ++i) {
            const int fd = connect_to(socket->port());
            ASSERT_GE(fd, 0) << entry.what;
            silent.push_back(fd);
        }
        const std::string body(300'000, 'b');
        held.put(kTicket, body);

        // A deadline far beyond the fetch's real cost on any machine, far below a minute's wait
        // behind even one silent peer; the read gives up there instead of hanging the test.
        const auto started = std::chrono::steady_clock::now();
        const int page = connect_to(socket->port());
        ASSERT_GE(page, 0) << entry.what;
        const timeval limit{20, 0};
        ::setsockopt(page, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        const std::string request = handshake(socket->port());
        ::send(page, request.data(), request.size(), MSG_NOSIGNAL);
        const std::string got = read_until(page, body);
        ::close(page);
        EXPECT_NE(got.find(body), std::string::npos) << entry.what << ": " << got.substr(0, 80);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20)) << entry.what;
        if (entry.all_kept) {
            for (int fd : silent) EXPECT_TRUE(still_open(fd)) << entry.what;
        }
        for (int fd : silent) ::close(fd);
    }
}

// A page whose handshake has begun to arrive when another local program floods the socket with
// more connections than it holds: the flood's connections make room, the page is served. A second
// page's complete exchange after the flood shows that the socket has taken every flood connection
// before the first page's handshake ends.
TEST(AnswerSocketFlood, APageWhoseHandshakeHasBegunIsServed) {
    const struct {
        const char* what;
        bool reset;  // each flood connection is closed with a reset at once, or held open in silence
    } cases[] = {{"silent connections held open", false}, {"connections closed with resets", true}};
    for (const auto& entry : cases) {
        Held held;
        auto socket = AnswerSocket::start([&held](const std::string& ticket) { return held.take(ticket); },
                                          std::chrono::minutes(1));
        ASSERT_TRUE(socket);
        const std::string body(300'000, 'p');
        held.put(kTicket, body);
        held.put("ffffffffffffffffffffffffffffffff", "second");

        const int page = connect_to(socket->port());
        ASSERT_GE(page, 0) << entry.what;
        const timeval limit{20, 0};
        ::setsockopt(page, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        const std::string request = handshake(socket->port());
        const size_t half = request.size() / 2;
        ASSERT_EQ(::send(page, request.data(), half, MSG_NOSIGNAL), ssize_t(half));

        std::vector<int> flood;
        for (int i = 0; i < 300; ++i) {
            const int fd = connect_to(socket->port());
            ASSERT_GE(fd, 0) << entry.what;
            if (entry.reset) {
                const linger abort_on_close{1, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
                ::close(fd);
            } else {
                flood.push_back(fd);
            }
        }
        const std::string second = exchange(
            socket->port(), handshake(socket->port(), {}, "/__answer?ticket=ffffffffffffffffffffffffffffffff"));
        EXPECT_NE(second.find("second"), std::string::npos) << entry.what;

        ::send(page, request.data() + half, request.size() - half, MSG_NOSIGNAL);
        const std::string got = read_until(page, body);
        ::close(page);
        EXPECT_NE(got.find(body), std::string::npos) << entry.what << ": " << got.substr(0, 80);
        for (int fd : flood) ::close(fd);
    }
}

}  // namespace
}  // namespace ulvo::platform

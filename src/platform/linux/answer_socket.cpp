#include "platform/linux/answer_socket.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <glib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <optional>
#include <string_view>

namespace ulvo::platform {

namespace {

constexpr std::string_view kTarget = "/__answer?ticket=";
constexpr std::string_view kAppOrigin = "ulvo://localhost";
constexpr std::string_view kWebSocketGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
constexpr size_t kMaxHandshake = 8192;
constexpr int kHandshakeMs = 3000;
constexpr int kSendSeconds = 20;

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Whether a comma-separated header value holds `token` (case-insensitive).
bool has_token(std::string_view value, std::string_view token) {
    while (!value.empty()) {
        const size_t comma = value.find(',');
        if (lower(trim(value.substr(0, comma))) == token) return true;
        if (comma == std::string_view::npos) break;
        value.remove_prefix(comma + 1);
    }
    return false;
}

struct Handshake {
    std::string ticket;
    std::string key;
};

// The ticket and key of a well-formed WebSocket handshake from one of the app's pages to this
// listener; none otherwise. A repeated header counts as malformed.
std::optional<Handshake> parse_handshake(std::string_view head, uint16_t port) {
    const size_t line_end = head.find("\r\n");
    if (line_end == std::string_view::npos) return std::nullopt;
    const std::string_view line = head.substr(0, line_end);
    if (!line.starts_with("GET ") || !line.ends_with(" HTTP/1.1")) return std::nullopt;
    const std::string_view target = line.substr(4, line.size() - 4 - 9);
    if (!target.starts_with(kTarget)) return std::nullopt;
    Handshake handshake{std::string(target.substr(kTarget.size())), {}};
    if (handshake.ticket.empty() || handshake.ticket.size() > 64 ||
        !std::all_of(handshake.ticket.begin(), handshake.ticket.end(),
                     [](unsigned char c) { return std::isxdigit(c); }))
        return std::nullopt;

    std::optional<std::string> host, origin, upgrade, connection, version, key;
    std::string_view rest = head.substr(line_end + 2);
    while (!rest.empty()) {
        const size_t end = rest.find("\r\n");
        const std::string_view field = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 2);
        if (field.empty()) break;
        const size_t colon = field.find(':');
        if (colon == std::string_view::npos) return std::nullopt;
        const std::string name = lower(field.substr(0, colon));
        const std::string value(trim(field.substr(colon + 1)));
        std::optional<std::string>* slot = name == "host"                    ? &host
                                           : name == "origin"                ? &origin
                                           : name == "upgrade"               ? &upgrade
                                           : name == "connection"            ? &connection
                                           : name == "sec-websocket-version" ? &version
                                           : name == "sec-websocket-key"     ? &key
                                                                             : nullptr;
        if (!slot) continue;
        if (*slot) return std::nullopt;
        *slot = value;
    }
    if (host != "127.0.0.1:" + std::to_string(port) || origin != kAppOrigin) return std::nullopt;
    if (!upgrade || lower(*upgrade) != "websocket" || !connection || !has_token(*connection, "upgrade") ||
        version != "13" || !key || key->size() != 24)
        return std::nullopt;
    handshake.key = *key;
    return handshake;
}

std::string accept_value(const std::string& key) {
    const std::string joined = key + std::string(kWebSocketGuid);
    GChecksum* sha1 = g_checksum_new(G_CHECKSUM_SHA1);
    g_checksum_update(sha1, reinterpret_cast<const guchar*>(joined.data()), gssize(joined.size()));
    guint8 digest[20];
    gsize length = sizeof digest;
    g_checksum_get_digest(sha1, digest, &length);
    g_checksum_free(sha1);
    gchar* encoded = g_base64_encode(digest, length);
    std::string out(encoded);
    g_free(encoded);
    return out;
}

bool send_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// The request head, read within the handshake's time; none when it is too long, late or cut off.
std::optional<std::string> read_head(int fd) {
    std::string head;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHandshakeMs);
    char buffer[2048];
    while (head.find("\r\n\r\n") == std::string::npos) {
        if (head.size() > kMaxHandshake) return std::nullopt;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd ready{fd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, int(left.count()));
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) return std::nullopt;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        head.append(buffer, size_t(n));
    }
    return head;
}

std::string frame_header(uint8_t opcode, uint64_t length) {
    std::string header(1, char(0x80 | opcode));
    if (length < 126) {
        header += char(length);
    } else if (length <= 0xffff) {
        header += char(126);
        header += char(length >> 8);
        header += char(length & 0xff);
    } else {
        header += char(127);
        for (int shift = 56; shift >= 0; shift -= 8) header += char((length >> shift) & 0xff);
    }
    return header;
}

}  // namespace

std::unique_ptr<AnswerSocket> AnswerSocket::start(Take take) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) return nullptr;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const int wake = ::eventfd(0, EFD_CLOEXEC);
    if (wake < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 16) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(listener);
        if (wake >= 0) ::close(wake);
        return nullptr;
    }
    std::unique_ptr<AnswerSocket> socket(new AnswerSocket(std::move(take), listener, wake, ntohs(address.sin_port)));
    socket->thread_ = std::thread([raw = socket.get()] { raw->serve(); });
    return socket;
}

AnswerSocket::AnswerSocket(Take take, int listener, int wake, uint16_t port)
    : take_(std::move(take)), listener_(listener), wake_(wake), port_(port) {}

AnswerSocket::~AnswerSocket() {
    stopping_ = true;
    const uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
    ::close(wake_);
}

void AnswerSocket::serve() {
    while (!stopping_) {
        pollfd ready[2] = {{listener_, POLLIN, 0}, {wake_, POLLIN, 0}};
        if (::poll(ready, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (stopping_ || ready[1].revents) return;
        const int peer = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0) continue;
        answer(peer);
        ::close(peer);
    }
}

void AnswerSocket::answer(int peer) {
    static constexpr std::string_view kRefused =
        "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    const auto head = read_head(peer);
    const auto handshake = head ? parse_handshake(*head, port_) : std::nullopt;
    // The ticket is spent only by a handshake that passed every other check.
    auto body = handshake ? take_(handshake->ticket) : nullptr;
    if (!body) {
        send_all(peer, kRefused.data(), kRefused.size());
        return;
    }
    const timeval limit{kSendSeconds, 0};
    ::setsockopt(peer, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    const std::string accepted =
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Accept: " +
        accept_value(handshake->key) + "\r\n\r\n" + frame_header(0x2, body->size());
    if (!send_all(peer, accepted.data(), accepted.size()) || !send_all(peer, body->data(), body->size())) return;
    // A normal close (1000). The peer has read everything once its own close frame (or its end)
    // comes back; closing before that could cut off what it has yet to read.
    const std::string close = frame_header(0x8, 2) + std::string("\x03\xe8", 2);
    if (!send_all(peer, close.data(), close.size())) return;
    char drain[256];
    pollfd ready{peer, POLLIN, 0};
    if (::poll(&ready, 1, kHandshakeMs) > 0) (void)!::recv(peer, drain, sizeof drain, 0);
}

}  // namespace ulvo::platform

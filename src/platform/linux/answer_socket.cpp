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
#include <vector>

namespace ulvo::platform {

namespace {

constexpr std::string_view kTarget = "/__answer?ticket=";
constexpr std::string_view kAppOrigin = "ulvo://localhost";
constexpr std::string_view kWebSocketGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
constexpr size_t kMaxHandshake = 8192;
constexpr int kSendSeconds = 20;
constexpr size_t kMaxPeers = 256;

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

std::unique_ptr<AnswerSocket> AnswerSocket::start(Take take, std::chrono::milliseconds handshake_time) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener < 0) return nullptr;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const int wake = ::eventfd(0, EFD_CLOEXEC);
    if (wake < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, SOMAXCONN) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(listener);
        if (wake >= 0) ::close(wake);
        return nullptr;
    }
    std::unique_ptr<AnswerSocket> socket(
        new AnswerSocket(std::move(take), listener, wake, ntohs(address.sin_port), handshake_time));
    socket->thread_ = std::thread([raw = socket.get()] { raw->serve(); });
    return socket;
}

AnswerSocket::AnswerSocket(Take take, int listener, int wake, uint16_t port, std::chrono::milliseconds handshake_time)
    : take_(std::move(take)), listener_(listener), wake_(wake), port_(port), handshake_time_(handshake_time) {}

AnswerSocket::~AnswerSocket() {
    stopping_ = true;
    const uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
    ::close(wake_);
}

// One peer's progress: its head being read, then what is left to send, then waiting for its close.
struct AnswerSocket::Peer {
    enum class Stage { head, send, drain };
    int fd = -1;
    Stage stage = Stage::head;
    std::string head;
    std::string prefix;                       // the switch-over, the frame header, or the close frame
    std::shared_ptr<const std::string> body;  // sent after `prefix` in the send stage
    size_t sent = 0;                          // bytes of prefix + body already gone
    bool closing = false;                     // the close frame is what is being sent
    std::chrono::steady_clock::time_point deadline;
};

void AnswerSocket::serve() {
    std::vector<Peer> peers;
    while (!stopping_) {
        std::vector<pollfd> ready = {{listener_, POLLIN, 0}, {wake_, POLLIN, 0}};
        for (const Peer& peer : peers)
            ready.push_back({peer.fd, short(peer.stage == Peer::Stage::send ? POLLOUT : POLLIN), 0});
        if (::poll(ready.data(), nfds_t(ready.size()), wait_ms(peers)) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (stopping_ || ready[1].revents) break;
        const auto now = std::chrono::steady_clock::now();
        for (size_t i = 0; i < peers.size(); ++i) {
            Peer& peer = peers[i];
            const bool done = ready[i + 2].revents ? step(peer) : now >= peer.deadline;
            if (done) {
                ::close(peer.fd);
                peer.fd = -1;
            }
        }
        std::erase_if(peers, [](const Peer& peer) { return peer.fd < 0; });
        if (ready[0].revents) accept_all(peers);
    }
    for (const Peer& peer : peers) ::close(peer.fd);
}

// Takes every waiting connection. When too many are open, room is made by the oldest peer that
// has sent nothing yet or is already gone (a flood that resets its connections): a peer whose
// bytes have begun to arrive (the app's own page, whose head comes right after its connect) is
// never the one dropped. A flood of connections can only push out its own.
void AnswerSocket::accept_all(std::vector<Peer>& peers) {
    for (;;) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) return;
        if (peers.size() >= kMaxPeers && !make_room(peers)) {
            ::close(fd);
            continue;
        }
        Peer peer;
        peer.fd = fd;
        peer.deadline = std::chrono::steady_clock::now() + handshake_time_;
        peers.push_back(std::move(peer));
    }
}

// Reads what waits on each peer still in its head, oldest first, until one is found finished or
// silent, and drops it; false when every one of them has begun its handshake.
bool AnswerSocket::make_room(std::vector<Peer>& peers) {
    for (auto it = peers.begin(); it != peers.end(); ++it) {
        if (it->stage != Peer::Stage::head || !it->head.empty()) continue;
        const bool finished = read_more(*it);
        if (!finished && (it->stage != Peer::Stage::head || !it->head.empty())) continue;
        ::close(it->fd);
        peers.erase(it);
        return true;
    }
    return false;
}

int AnswerSocket::wait_ms(const std::vector<Peer>& peers) const {
    if (peers.empty()) return -1;
    auto soonest = peers.front().deadline;
    for (const Peer& peer : peers) soonest = std::min(soonest, peer.deadline);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(soonest - std::chrono::steady_clock::now());
    return int(std::clamp<int64_t>(left.count() + 1, 0, 60'000));
}

// Moves a peer on by what its socket is ready for; true when it is finished with.
bool AnswerSocket::step(Peer& peer) {
    switch (peer.stage) {
        case Peer::Stage::head:
            return read_more(peer);
        case Peer::Stage::send:
            return send_more(peer);
        case Peer::Stage::drain: {
            // The peer's own close frame (or its end): it has read everything.
            char drain[256];
            (void)!::recv(peer.fd, drain, sizeof drain, 0);
            return true;
        }
    }
    return true;
}

bool AnswerSocket::read_more(Peer& peer) {
    char buffer[2048];
    const ssize_t n = ::recv(peer.fd, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return false;
    if (n <= 0) return true;
    peer.head.append(buffer, size_t(n));
    if (peer.head.find("\r\n\r\n") == std::string::npos) return peer.head.size() > kMaxHandshake;
    if (peer.head.size() > kMaxHandshake + 2048) return true;
    begin_answer(peer);
    return false;
}

void AnswerSocket::begin_answer(Peer& peer) {
    static constexpr std::string_view kRefused =
        "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    const auto handshake = parse_handshake(peer.head, port_);
    // The ticket is spent only by a handshake that passed every other check.
    peer.body = handshake ? take_(handshake->ticket) : nullptr;
    peer.head.clear();
    peer.stage = Peer::Stage::send;
    peer.sent = 0;
    peer.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kSendSeconds);
    if (!peer.body) {
        peer.prefix = std::string(kRefused);
        peer.closing = true;  // nothing follows a refusal
        return;
    }
    peer.prefix =
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Accept: " +
        accept_value(handshake->key) + "\r\n\r\n" + frame_header(0x2, peer.body->size());
}

bool AnswerSocket::send_more(Peer& peer) {
    const size_t body_size = peer.body ? peer.body->size() : 0;
    while (peer.sent < peer.prefix.size() + body_size) {
        const bool in_prefix = peer.sent < peer.prefix.size();
        const char* data =
            in_prefix ? peer.prefix.data() + peer.sent : peer.body->data() + (peer.sent - peer.prefix.size());
        const size_t size = in_prefix ? peer.prefix.size() - peer.sent : body_size - (peer.sent - peer.prefix.size());
        const ssize_t n = ::send(peer.fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A slow reader keeps its time while it keeps taking bytes.
            return false;
        }
        if (n <= 0) return true;
        peer.sent += size_t(n);
        peer.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kSendSeconds);
    }
    if (peer.closing) {
        if (!peer.body) return true;  // a refusal ends the connection
        // A normal close went out; closing before the peer answers could cut off what it has
        // yet to read.
        peer.stage = Peer::Stage::drain;
        peer.deadline = std::chrono::steady_clock::now() + handshake_time_;
        return false;
    }
    // A normal close (1000) after the body.
    peer.prefix = frame_header(0x8, 2) + std::string("\x03\xe8", 2);
    peer.body = std::make_shared<const std::string>();
    peer.sent = 0;
    peer.closing = true;
    return send_more(peer);
}

}  // namespace ulvo::platform

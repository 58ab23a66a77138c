/*
 * Runs the relay's loopback listener: start() binds a port the system picks and spawns one thread
 * that polls the listening socket, an eventfd and the connections still sending their heads. Each
 * finished head goes through admit(), which refuses a bad head, a wrong Host or token, or a full
 * worker pool, and otherwise hands the descriptor to a worker that routes it. Teardown keeps a
 * fixed order: stop flag and hooks, wake and join the listener, shut down live client sockets,
 * then stop the workers.
 */
#include "commands/playback/forwarder_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sodium.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace ulvo::forwarder {

namespace {

using Clock = std::chrono::steady_clock;

// Connections still sending their head. Each costs only a descriptor; past this many the oldest
// gives way, so that a flood of silent connections cannot keep a real request from being read.
constexpr size_t kMaxPendingHeads = 256;

// Reads what a refused caller has already sent, so that closing does not reset the connection
// under the reply.
void refuse(int fd, int status, std::string_view text, std::string_view origin) {
    char scratch[4096];
    // At most 16 non-blocking reads of 4096 bytes, so draining never waits for more input.
    for (int i = 0; i < 16 && ::recv(fd, scratch, sizeof scratch, MSG_DONTWAIT) > 0; ++i) {
    }
    respond_plain(fd, status, text, origin);
    ::close(fd);
}

}  // namespace

// close() takes the lock exclusively, so once it returns no hook call is running and none can
// start.
void RelayHooks::record(LogLevel level, std::string_view event, const Json& fields) {
    std::shared_lock lock(lock_);
    if (!closed_ && config_.record) config_.record(level, event, fields);
}

void RelayHooks::apply_proxy(CURL* handle) {
    std::shared_lock lock(lock_);
    if (!closed_ && config_.apply_proxy) config_.apply_proxy(handle);
}

bool RelayHooks::proxy_active() {
    std::shared_lock lock(lock_);
    return !closed_ && config_.proxy_active && config_.proxy_active();
}

void RelayHooks::close() {
    std::unique_lock lock(lock_);
    closed_ = true;
}

bool token_matches(std::string_view given, std::string_view expected) {
    // A length mismatch returns before any comparison, and an empty expected token matches
    // nothing, so an unset token admits no request.
    if (given.size() != expected.size() || expected.empty()) return false;
    return sodium_memcmp(given.data(), expected.data(), expected.size()) == 0;
}

Relay::Relay(RelayConfig config)
    : config_(std::move(config)), workers_(config_.max_requests), heads_(kMaxPendingHeads, config_.head_timeout) {}

Relay::~Relay() {
    stopping_ = true;
    hooks_.close();
    // The eventfd write wakes poll() at once, so the listener sees stopping_ without waiting out a
    // head timeout.
    if (wake_fd_ >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(wake_fd_, &one, sizeof one);
    }
    if (listener_.joinable()) listener_.join();
    {
        // Once stopping_ is set, track_client() refuses new descriptors under this mutex, so none
        // is added after this sweep; shutdown rather than close, since each worker closes its own.
        std::lock_guard lock(clients_mutex_);
        for (int fd : clients_) ::shutdown(fd, SHUT_RDWR);
    }
    // Stopped only after the sockets are shut down, so workers blocked on them can return.
    workers_.stop();
    if (listen_fd_ >= 0) ::close(listen_fd_);
    if (wake_fd_ >= 0) ::close(wake_fd_);
}

std::variant<uint16_t, std::string> Relay::start() {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) return std::string(std::strerror(errno));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listen_fd_, SOMAXCONN) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return std::string(std::strerror(errno));
    wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd_ < 0) return std::string(std::strerror(errno));
    port_ = ntohs(address.sin_port);
    listener_ = std::thread([this] { listen_loop(); });
    return port_;
}

void Relay::listen_loop() {
    const PendingHeads::Done admit_head = [this](int fd, std::variant<RequestHead, HeadError> head) {
        admit(fd, std::move(head));
    };
    while (!stopping_) {
        // Slots 0 and 1 are the listener and the eventfd; heads_ appends its connections after
        // them, which is why service() starts at index 2.
        std::vector<pollfd> watched = {{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
        heads_.watch(watched);
        if (::poll(watched.data(), watched.size(), heads_.timeout_ms(Clock::now())) < 0 && errno != EINTR) break;
        // The eventfd is never read, so it stays readable; this check is what ends the loop.
        if (stopping_) break;
        // Heads are serviced before accepting, since a connection accepted now has no slot in this
        // round's list.
        heads_.service(watched, 2, Clock::now(), admit_head);
        if (watched[0].revents & POLLIN) accept_one();
    }
}

void Relay::accept_one() {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
        // Out of descriptors the connection stays queued and poll() reports it again at once:
        // pause instead of spinning until some are freed.
        if (errno == EMFILE || errno == ENFILE) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return;
    }
    heads_.add(fd, [this](int given, std::variant<RequestHead, HeadError> head) { admit(given, std::move(head)); });
}

void Relay::admit(int fd, std::variant<RequestHead, HeadError> head) {
    auto* request = std::get_if<RequestHead>(&head);
    if (!request) {
        const auto error = std::get<HeadError>(head);
        if (error == HeadError::Malformed) return refuse(fd, 400, "malformed request", config_.origin);
        if (error == HeadError::TooLarge) return refuse(fd, 431, "request head too large", config_.origin);
        ::close(fd);
        return;
    }
    if (auto text = refusal(*request)) return refuse(fd, 403, *text, config_.origin);
    // try_run() returns false when every worker is busy, which gives 503; on success the worker
    // owns fd and handle_connection() closes it.
    if (workers_.try_run([this, fd, request = std::move(*request)] { handle_connection(fd, request); })) return;
    refuse(fd, 503, "relay busy", config_.origin);
}

std::optional<std::string> Relay::refusal(const RequestHead& request) const {
    // A page that reaches loopback through a re-bound name of its own sends that name here.
    if (request.header("host") != "127.0.0.1:" + std::to_string(port_)) return "invalid host header";
    const Query query = parse_query(request.target);
    const auto token = query.find("token");
    if (token == query.end() || !token_matches(token->second, config_.token)) return "invalid relay token";
    return std::nullopt;
}

bool Relay::track_client(int fd) {
    std::lock_guard lock(clients_mutex_);
    if (stopping_) return false;
    clients_.insert(fd);
    return true;
}

void Relay::untrack_client(int fd) {
    std::lock_guard lock(clients_mutex_);
    clients_.erase(fd);
}

void Relay::handle_connection(int fd, const RequestHead& request) {
    if (track_client(fd)) {
        // A relayed body may pause for as long as the audio element likes: blocking from here on.
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        route(fd, request);
        // Untracked before close, so the destructor never shuts down a descriptor number already
        // reused by another connection.
        untrack_client(fd);
    }
    ::close(fd);
}

void Relay::route(int fd, const RequestHead& request) {
    const Query query = parse_query(request.target);
    const auto file = query.find("file");
    if (file != query.end()) return serve_file(context_, fd, request, file->second);
    relay_url(context_, fd, request, query);
}

}  // namespace ulvo::forwarder

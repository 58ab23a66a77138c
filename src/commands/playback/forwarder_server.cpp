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

// Connections refused while every thread is busy wait this long for their request before the
// refusal goes out, so that closing them does not reset the connection under the reply.
constexpr auto kRefusalWait = std::chrono::seconds(1);
constexpr size_t kMaxWaitingRefusals = 64;

void send_refusal(int fd, std::string_view origin) {
    char scratch[4096];
    for (int i = 0; i < 16 && ::recv(fd, scratch, sizeof scratch, MSG_DONTWAIT) > 0; ++i) {
    }
    respond_plain(fd, 503, "relay busy", origin);
    ::close(fd);
}

void set_timeout(int fd, std::chrono::milliseconds timeout) {
    timeval value{};
    value.tv_sec = time_t(timeout.count() / 1000);
    value.tv_usec = suseconds_t((timeout.count() % 1000) * 1000);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value);
}

}  // namespace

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
    if (given.size() != expected.size() || expected.empty()) return false;
    return sodium_memcmp(given.data(), expected.data(), expected.size()) == 0;
}

Relay::Relay(RelayConfig config) : config_(std::move(config)), workers_(config_.max_requests) {}

Relay::~Relay() {
    stopping_ = true;
    hooks_.close();
    if (wake_fd_ >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(wake_fd_, &one, sizeof one);
    }
    if (listener_.joinable()) listener_.join();
    {
        std::lock_guard lock(clients_mutex_);
        for (int fd : clients_) ::shutdown(fd, SHUT_RDWR);
    }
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
    std::vector<Refusal> refusals;
    while (!stopping_) {
        std::vector<pollfd> watched = {{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
        int timeout_ms = -1;
        for (const auto& refusal : refusals) {
            watched.push_back({refusal.fd, POLLIN, 0});
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(refusal.deadline - Clock::now());
            const int wait_ms = std::max(0, int(left.count()));
            timeout_ms = timeout_ms < 0 ? wait_ms : std::min(timeout_ms, wait_ms);
        }
        if (::poll(watched.data(), watched.size(), timeout_ms) < 0 && errno != EINTR) break;
        if (stopping_) break;
        const auto now = Clock::now();
        std::vector<Refusal> waiting;
        for (size_t i = 0; i < refusals.size(); ++i) {
            if (watched[i + 2].revents != 0 || now >= refusals[i].deadline) {
                send_refusal(refusals[i].fd, config_.origin);
            } else {
                waiting.push_back(refusals[i]);
            }
        }
        refusals.swap(waiting);
        if (watched[0].revents & POLLIN) accept_one(refusals);
    }
    for (const auto& refusal : refusals) ::close(refusal.fd);
}

void Relay::accept_one(std::vector<Refusal>& refusals) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        // Out of descriptors the connection stays queued and poll() reports it again at once:
        // pause instead of spinning until some are freed.
        if (errno == EMFILE || errno == ENFILE) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return;
    }
    if (workers_.try_run([this, fd] { handle_connection(fd); })) return;
    if (refusals.size() >= kMaxWaitingRefusals) {
        ::close(fd);
        return;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    refusals.push_back({fd, Clock::now() + kRefusalWait});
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

void Relay::handle_connection(int fd) {
    if (track_client(fd)) {
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        set_timeout(fd, config_.head_timeout);
        auto head = read_request_head(fd);
        if (auto* request = std::get_if<RequestHead>(&head)) {
            serve(fd, *request);
        } else if (std::get<HeadError>(head) == HeadError::Malformed) {
            respond_plain(fd, 400, "malformed request", config_.origin);
        } else if (std::get<HeadError>(head) == HeadError::TooLarge) {
            respond_plain(fd, 431, "request head too large", config_.origin);
        }
        untrack_client(fd);
    }
    ::close(fd);
}

void Relay::serve(int fd, const RequestHead& request) {
    // A page that reaches loopback through a re-bound name of its own sends that name here.
    if (request.header("host") != "127.0.0.1:" + std::to_string(port_))
        return respond_plain(fd, 403, "invalid host header", config_.origin);
    const Query query = parse_query(request.target);
    const auto token = query.find("token");
    if (token == query.end() || !token_matches(token->second, config_.token))
        return respond_plain(fd, 403, "invalid relay token", config_.origin);
    // The web view cannot wait on the head forever, but a relayed body may pause for as long as
    // the audio element likes.
    set_timeout(fd, std::chrono::milliseconds(0));
    const auto file = query.find("file");
    if (file != query.end()) return serve_file(context_, fd, request, file->second);
    relay_url(context_, fd, request, query);
}

}  // namespace ulvo::forwarder

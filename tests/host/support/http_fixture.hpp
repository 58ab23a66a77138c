// A small HTTP/1.1 server on 127.0.0.1 for tests and benchmarks: it records what it received and
// answers with a scripted reply (fixed length, chunked, or up to the close; stalls and early ends).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ulvo::testing {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Passes each char through unsigned char, because std::tolower has undefined behaviour for
// negative values other than EOF.
inline std::string lower(std::string text) {
    for (auto& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The first header of that name (any case), or nothing.
inline std::optional<std::string> find_header(const Headers& headers, const std::string& name) {
    // A linear scan in insertion order, comparing names case-insensitively.
    for (const auto& [key, value] : headers)
        if (lower(key) == lower(name)) return value;
    return std::nullopt;
}

struct FixtureRequest {
    std::string method;
    std::string target;
    Headers headers;
    std::optional<std::string> header(const std::string& name) const { return find_header(headers, name); }
};

struct FixtureReply {
    enum class Framing { Length, Chunked, Close };
    int status = 200;
    Headers headers;
    std::string body;
    // When nonzero, `body` is ignored and this count becomes the body length.
    uint64_t pattern_bytes = 0;  // when set, the body is this many bytes of `pattern_byte`
    // Length adds a Content-Length of the body size and Chunked adds Transfer-Encoding. Close adds
    // neither, so the client can only find the end when the connection closes.
    Framing framing = Framing::Length;
    std::function<void()> before_body;  // runs after the head went out
    // The body sent is the smaller of this and its full length. A shorter cut leaves Chunked
    // without its final chunk and Length short of its promised count.
    uint64_t close_after = UINT64_MAX;  // end the connection after this many body bytes
    // When set, the body goes out two bytes at a time with this pause after each pair: a server
    // that trickles just above any stall limit.
    std::chrono::milliseconds trickle{0};
};

// Byte i of every generated body.
inline char pattern_byte(uint64_t i) { return char((i * 31 + 7) & 0xFF); }

class FixtureServer {
  public:
    using Handler = std::function<FixtureReply(const FixtureRequest&)>;

    // The zeroed address has port 0, so the kernel picks a free loopback port, which getsockname
    // then reads back. The acceptor thread starts last, once every field it uses is set.
    explicit FixtureServer(Handler handler) : handler_(std::move(handler)) {
        listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listen_fd_, SOMAXCONN);
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        wake_fd_ = ::eventfd(0, EFD_CLOEXEC);
        // 2^20 bytes. Longer pattern bodies wrap around to offset 0, and this stays correct
        // because pattern_byte depends only on i mod 256. For example, byte 1,048,576 is
        // pattern_byte(0) either way.
        pattern_.resize(1 << 20);
        for (size_t i = 0; i < pattern_.size(); ++i) pattern_[i] = pattern_byte(i);
        acceptor_ = std::thread([this] { accept_loop(); });
    }

    // The eventfd wakes the acceptor and joining it stops new connections. Shutting down the open
    // sockets makes any blocked recv or send in `serve` return, so the connection threads can then
    // be joined.
    ~FixtureServer() {
        const uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(wake_fd_, &one, sizeof one);
        acceptor_.join();
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            // shutdown, not close: each connection's own thread still closes its descriptor.
            for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
        }
        for (auto& thread : connections_) thread.join();
        ::close(listen_fd_);
        ::close(wake_fd_);
    }

    uint16_t port() const { return port_; }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

    // Returns a copy taken under the lock, since connection threads append concurrently.
    std::vector<FixtureRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

  private:
    void accept_loop() {
        while (true) {
            pollfd watched[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
            ::poll(watched, 2, -1);
            // The wake signal is checked first, so a pending connection is dropped once the server
            // is stopping.
            if (watched[1].revents) return;
            const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            std::lock_guard lock(mutex_);
            open_.insert(fd);
            // One thread per connection. Threads are joined only in the destructor, so
            // `connections_` grows by one with each client.
            connections_.emplace_back([this, fd] { serve(fd); });
        }
    }

    void serve(int fd) {
        // When the client closes before a full head arrives, nothing is recorded and the handler
        // is not called.
        if (auto request = read_request(fd)) {
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(*request);
            }
            // The handler runs on the connection thread without the mutex held, so handlers of
            // concurrent connections can run at the same time.
            answer(fd, handler_(*request));
        }
        std::lock_guard lock(mutex_);
        // The descriptor leaves `open_` and is closed under the same lock. That way the destructor
        // never shuts down a number the kernel has since reused.
        open_.erase(fd);
        ::close(fd);
    }

    static std::optional<FixtureRequest> read_request(int fd) {
        std::string buffer;
        char chunk[4096];
        // Reads only until the blank line that ends the head. Any request body, and bytes past the
        // head, are left unread.
        while (buffer.find("\r\n\r\n") == std::string::npos) {
            const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
            if (got <= 0) return std::nullopt;
            buffer.append(chunk, size_t(got));
        }
        FixtureRequest request;
        size_t at = buffer.find("\r\n");
        const std::string line = buffer.substr(0, at);
        // The method ends at the first space and the target ends at the last. For "GET /a b
        // HTTP/1.1", the target is "/a b".
        const size_t first = line.find(' '), second = line.rfind(' ');
        request.method = line.substr(0, first);
        request.target = line.substr(first + 1, second - first - 1);
        while (true) {
            const size_t next = buffer.find("\r\n", at + 2);
            const std::string header = buffer.substr(at + 2, next - at - 2);
            // The empty line before "\r\n\r\n" ends the headers. Leading spaces of each value are
            // dropped, but trailing ones are kept.
            if (header.empty()) break;
            const size_t colon = header.find(':');
            std::string value = header.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            request.headers.emplace_back(header.substr(0, colon), value);
            at = next;
        }
        return request;
    }

    static bool send_all(int fd, const char* data, size_t size) {
        while (size > 0) {
            // MSG_NOSIGNAL makes a closed peer return an error instead of raising SIGPIPE. The
            // loop continues after partial sends.
            const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
            if (sent <= 0) return false;
            data += sent;
            size -= size_t(sent);
        }
        return true;
    }

    void answer(int fd, const FixtureReply& reply) {
        const uint64_t total = reply.pattern_bytes ? reply.pattern_bytes : reply.body.size();
        std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " Fixture\r\n";
        for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
        if (reply.framing == FixtureReply::Framing::Length) head += "Content-Length: " + std::to_string(total) + "\r\n";
        if (reply.framing == FixtureReply::Framing::Chunked) head += "Transfer-Encoding: chunked\r\n";
        head += "Connection: close\r\n\r\n";
        // If the head cannot be sent, no body is tried and `before_body` does not run.
        if (!send_all(fd, head.data(), head.size())) return;
        if (reply.before_body) reply.before_body();
        const uint64_t limit = std::min(total, reply.close_after);
        uint64_t sent = 0;
        while (sent < limit) {
            // Pieces are up to 256 KiB, or 2 bytes when trickling. The pause comes between pieces,
            // never before the first.
            const uint64_t most = reply.trickle.count() > 0 ? 2 : 256 * 1024;
            if (reply.trickle.count() > 0 && sent > 0) std::this_thread::sleep_for(reply.trickle);
            const size_t piece = size_t(std::min<uint64_t>(limit - sent, most));
            const char* data =
                reply.pattern_bytes ? pattern_.data() + (sent % pattern_.size()) : reply.body.data() + sent;
            // A pattern run stops at the end of the 1 MiB buffer, so a read never passes it. With
            // sent = 1,048,575 and a 256 KiB piece, the run is 1 byte, and the next run starts
            // again at offset 0.
            const size_t run =
                reply.pattern_bytes ? std::min(piece, pattern_.size() - size_t(sent % pattern_.size())) : piece;
            // Each run goes out as one chunk, prefixed by its length in hex: a 2-byte run is sent
            // as "2\r\n", the data, then "\r\n".
            if (reply.framing == FixtureReply::Framing::Chunked) {
                char prefix[32];
                const int length = std::snprintf(prefix, sizeof prefix, "%zx\r\n", run);
                if (!send_all(fd, prefix, size_t(length))) return;
            }
            if (!send_all(fd, data, run)) return;
            if (reply.framing == FixtureReply::Framing::Chunked && !send_all(fd, "\r\n", 2)) return;
            sent += run;
        }
        // The terminating chunk goes out only when the whole body was sent. A `close_after` cut
        // ends a chunked reply mid-stream.
        if (sent == total && reply.framing == FixtureReply::Framing::Chunked) send_all(fd, "0\r\n\r\n", 5);
    }

    Handler handler_;
    int listen_fd_ = -1;
    int wake_fd_ = -1;
    uint16_t port_ = 0;
    std::string pattern_;
    std::thread acceptor_;
    mutable std::mutex mutex_;
    bool stopping_ = false;
    std::set<int> open_;
    std::vector<std::thread> connections_;
    std::vector<FixtureRequest> requests_;
};

}  // namespace ulvo::testing

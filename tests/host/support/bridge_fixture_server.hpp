// A small HTTP/1.1 server on 127.0.0.1 (port 0) for the HTTP bridge tests: it keeps request bodies,
// keeps connections alive, and a request line in absolute form lets it stand in
// for a forward proxy.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ulvo::testing {

// One parsed request as the server saw it. serve() records a copy of each request before calling
// the handler.
struct BridgeRequest {
    std::string method;
    std::string target;                          // as sent: a path, or an absolute URL when sent to a proxy
    std::map<std::string, std::string> headers;  // lower-case names
    std::string body;

    // Names must be given in lower case. A missing header returns an empty string, which cannot be
    // told apart from a header sent empty.
    std::string header(const std::string& name) const {
        auto found = headers.find(name);
        return found == headers.end() ? "" : found->second;
    }
};

struct BridgeResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool send_length = true;  // false: no Content-Length, the connection closes after the body
    int stall_ms = 0;         // wait this long before answering
    int body_stall_ms = 0;    // wait this long between the headers and the body
    std::string raw_length;   // a Content-Length to declare instead of the body's own
};

// The acceptor thread starts one worker thread per connection. Each worker reads requests in turn,
// records them, asks the handler for a response and writes it, keeping the connection open unless
// the response says otherwise. mutex_ guards the records, the open descriptors and the worker
// list.
class BridgeServer {
  public:
    using Handler = std::function<BridgeResponse(const BridgeRequest&)>;

    // Port 0 lets the kernel choose. The chosen port is read back before the acceptor starts, so
    // port() and url() are valid as soon as the constructor returns.
    explicit BridgeServer(Handler handler) : handler_(std::move(handler)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 512);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        acceptor_ = std::thread([this] { accept_loop(); });
    }

    // Order matters here. Shutting down the listener makes accept fail, so the acceptor exits;
    // once it is joined, no new worker can be added. Shutting down each open socket then wakes any
    // worker blocked in recv.
    ~BridgeServer() {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        acceptor_.join();
        std::vector<std::thread> workers;
        {
            std::lock_guard lock(mutex_);
            for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
            // Workers are joined after the lock is released, since each one takes mutex_ as it
            // finishes and would otherwise wait forever.
            workers.swap(workers_);
        }
        for (auto& worker : workers) worker.join();
    }

    int port() const { return port_; }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

    // Counts every connection accepted, closed ones included, so a test can tell whether requests
    // reused a kept-alive connection.
    size_t connections() {
        std::lock_guard lock(mutex_);
        return accepted_;
    }

    // Returns a copy, so the caller can read it while workers keep appending.
    std::vector<BridgeRequest> requests() {
        std::lock_guard lock(mutex_);
        return seen_;
    }

  private:
    void accept_loop() {
        while (!stopping_) {
            int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) {
                if (stopping_) return;
                continue;
            }
            int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            std::lock_guard lock(mutex_);
            open_.push_back(fd);
            ++accepted_;
            workers_.emplace_back([this, fd] { serve(fd); });
        }
    }

    void sleep_unless_stopping(int ms) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!stopping_ && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    static bool send_all(int fd, const std::string& data) {
        size_t sent = 0;
        while (sent < data.size()) {
            // MSG_NOSIGNAL turns a write to a peer that has gone away into an error return instead
            // of a SIGPIPE, which would end the test process.
            ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<size_t>(n);
        }
        return true;
    }

    // Bytes past one request stay in buffer for the next call. This is how pipelined requests on a
    // kept-alive connection are split.
    bool read_request(int fd, std::string& buffer, BridgeRequest& request) {
        size_t end;
        while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
            char chunk[65536];
            ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) return false;
            buffer.append(chunk, static_cast<size_t>(n));
        }
        std::string head = buffer.substr(0, end);
        buffer.erase(0, end + 4);
        size_t line_end = head.find("\r\n");
        std::string line = head.substr(0, line_end);
        auto first = line.find(' '), second = line.rfind(' ');
        request.method = line.substr(0, first);
        request.target = line.substr(first + 1, second - first - 1);
        size_t at = line_end == std::string::npos ? head.size() : line_end + 2;
        while (at < head.size()) {
            size_t next = head.find("\r\n", at);
            if (next == std::string::npos) next = head.size();
            std::string field = head.substr(at, next - at);
            auto colon = field.find(':');
            if (colon != std::string::npos) {
                std::string name = field.substr(0, colon);
                for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                // Leading spaces after the colon are dropped, and a repeated header keeps only its
                // last value.
                auto value_at = field.find_first_not_of(' ', colon + 1);
                request.headers[name] = value_at == std::string::npos ? "" : field.substr(value_at);
            }
            at = next + 2;
        }
        // Bodies are framed only by Content-Length, so a request without one has an empty body.
        size_t length = request.headers.count("content-length") ? std::stoul(request.headers["content-length"]) : 0;
        while (buffer.size() < length) {
            char chunk[65536];
            ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) return false;
            buffer.append(chunk, static_cast<size_t>(n));
        }
        request.body = buffer.substr(0, length);
        buffer.erase(0, length);
        return true;
    }

    void serve(int fd) {
        std::string buffer;
        while (!stopping_) {
            BridgeRequest request;
            if (!read_request(fd, buffer, request)) break;
            {
                std::lock_guard lock(mutex_);
                seen_.push_back(request);
            }
            BridgeResponse response = handler_(request);
            // The request is already recorded, so a stalled response still shows up in requests()
            // during the wait.
            if (response.stall_ms) sleep_unless_stopping(response.stall_ms);
            std::string head = "HTTP/1.1 " + std::to_string(response.status) + " Fixture\r\n";
            for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
            // raw_length wins over send_length. For example, raw_length "100" with a 10-byte body
            // declares 100 and sends 10.
            if (!response.raw_length.empty())
                head += "Content-Length: " + response.raw_length + "\r\n";
            else if (response.send_length)
                head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
            else
                head += "Connection: close\r\n";
            head += "\r\n";
            if (!send_all(fd, head)) break;
            if (response.body_stall_ms) sleep_unless_stopping(response.body_stall_ms);
            // A HEAD answer still declares the body's length but sends no body.
            if (request.method != "HEAD" && !send_all(fd, response.body)) break;
            // After a declared length that may not match the body, or after no length at all, the
            // connection ends so the client sees the close as the end of the body.
            if (!response.send_length || !response.raw_length.empty()) break;
        }
        // Closing and removing under the lock keeps the destructor from shutting down a descriptor
        // number that was already closed and possibly reused.
        std::lock_guard lock(mutex_);
        ::close(fd);
        std::erase(open_, fd);
    }

    Handler handler_;
    int listener_ = -1;
    int port_ = 0;
    // Every thread reads this without the lock. The destructor sets it, and sleep_unless_stopping
    // checks it every 5 ms to cut stalls short.
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<std::thread> workers_;
    std::vector<int> open_;
    size_t accepted_ = 0;
    std::vector<BridgeRequest> seen_;
};

}  // namespace ulvo::testing

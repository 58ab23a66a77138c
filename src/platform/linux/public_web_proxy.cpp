#include "platform/linux/public_web_proxy.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <glib.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

#include "lib/special_addresses.hpp"
#include "platform/random_ticket.hpp"

namespace ulvo::platform::linux_gtk {

namespace {

// A request head longer than this is no browser's.
constexpr size_t kMaxHeadBytes = 32 * 1024;
// A page that opens more connections than this at once waits for its own to end.
constexpr int kMaxOpenConnections = 256;
constexpr int kHeadTimeoutSeconds = 30;
constexpr int kConnectTimeoutMs = 15000;
// A stream that has carried nothing either way for this long is let go.
constexpr int kIdleTimeoutMs = 300000;
constexpr size_t kPipeBuffer = 16 * 1024;

constexpr const char* kNeedsCredentials =
    "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"ulvo\"\r\n"
    "Content-Length: 0\r\nConnection: close\r\n\r\n";
constexpr const char* kRefused = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
constexpr const char* kBadRequest = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
constexpr const char* kUnreachable = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
constexpr const char* kBusy = "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
constexpr const char* kTunnelOpen = "HTTP/1.1 200 Connection Established\r\n\r\n";

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::optional<uint16_t> port_of(const std::string& text) {
    if (text.empty() || text.size() > 5 ||
        !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }))
        return std::nullopt;
    const int port = std::stoi(text);
    if (port < 1 || port > 65535) return std::nullopt;
    return uint16_t(port);
}

// "host", "host:port", "[v6]" or "[v6]:port"; no user info.
std::optional<ProxyTarget> authority_target(const std::string& authority, std::optional<uint16_t> default_port) {
    if (authority.empty() || authority.find('@') != std::string::npos) return std::nullopt;
    std::string host, port_text;
    if (authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string::npos) return std::nullopt;
        host = authority.substr(1, close - 1);
        const std::string rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return std::nullopt;
            port_text = rest.substr(1);
        }
    } else {
        const auto colon = authority.find(':');
        host = authority.substr(0, colon);
        if (colon != std::string::npos) port_text = authority.substr(colon + 1);
    }
    if (host.empty()) return std::nullopt;
    std::optional<uint16_t> port = port_text.empty() ? default_port : port_of(port_text);
    if (!port) return std::nullopt;
    return ProxyTarget{host, *port};
}

bool send_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        data += sent;
        size -= size_t(sent);
    }
    return true;
}

bool send_text(int fd, const std::string& text) { return send_all(fd, text.data(), text.size()); }

void set_timeouts(int fd, int seconds) {
    timeval limit{seconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

// Everything up to the blank line, and what came after it in the same reads.
bool read_head(int fd, std::string& head, std::string& rest) {
    std::string buffer;
    char chunk[4096];
    while (buffer.size() <= kMaxHeadBytes) {
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        buffer.append(chunk, size_t(got));
        const auto end = buffer.find("\r\n\r\n");
        if (end != std::string::npos) {
            head = buffer.substr(0, end + 2);
            rest = buffer.substr(end + 4);
            return true;
        }
    }
    return false;
}

struct RequestHead {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
};

std::optional<RequestHead> parse_head(const std::string& head) {
    RequestHead parsed;
    size_t at = head.find("\r\n");
    const std::string line = head.substr(0, at);
    const auto first = line.find(' ');
    const auto second = line.find(' ', first + 1);
    if (first == std::string::npos || second == std::string::npos) return std::nullopt;
    parsed.method = line.substr(0, first);
    parsed.target = line.substr(first + 1, second - first - 1);
    if (!line.substr(second + 1).starts_with("HTTP/1.")) return std::nullopt;
    while (at != std::string::npos && at + 2 < head.size()) {
        const auto next = head.find("\r\n", at + 2);
        const std::string field = head.substr(at + 2, next - at - 2);
        at = next;
        const auto colon = field.find(':');
        if (colon == std::string::npos || colon == 0) return std::nullopt;
        parsed.headers.emplace_back(lower(field.substr(0, colon)), trimmed(field.substr(colon + 1)));
    }
    return parsed;
}

bool same_text(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char differ = 0;
    for (size_t i = 0; i < a.size(); ++i) differ |= static_cast<unsigned char>(a[i] ^ b[i]);
    return differ == 0;
}

bool allowed_address(const sockaddr* address, const PublicAddressRule& rule) {
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        return rule.allows(reinterpret_cast<const uint8_t*>(&v4->sin_addr), false);
    }
    if (address->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        return rule.allows(reinterpret_cast<const uint8_t*>(&v6->sin6_addr), true);
    }
    return false;
}

int connect_with_timeout(const addrinfo& candidate) {
    const int fd = ::socket(candidate.ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    if (::connect(fd, candidate.ai_addr, candidate.ai_addrlen) != 0) {
        if (errno != EINPROGRESS) {
            ::close(fd);
            return -1;
        }
        pollfd wait{fd, POLLOUT, 0};
        int error = 0;
        socklen_t size = sizeof error;
        if (::poll(&wait, 1, kConnectTimeoutMs) != 1 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 ||
            error != 0) {
            ::close(fd);
            return -1;
        }
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

enum class Check { Allowed, Refused, Unresolved };

struct Resolved {
    addrinfo* list = nullptr;
    ~Resolved() {
        if (list) freeaddrinfo(list);
    }
};

bool resolve(const ProxyTarget& target, Resolved& resolved) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    const std::string port = std::to_string(target.port);
    return getaddrinfo(target.host.c_str(), port.c_str(), &hints, &resolved.list) == 0 && resolved.list;
}

// The name is resolved here, and a connection made from it goes to exactly the address that was
// checked, so that a name that answers differently a moment later (rebinding) cannot slip past. A
// name with any address that is not allowed is refused whole.
Check check_target(const ProxyTarget& target, const PublicAddressRule& rule, Resolved& resolved) {
    if (!resolve(target, resolved)) return Check::Unresolved;
    for (const addrinfo* at = resolved.list; at; at = at->ai_next)
        if (!allowed_address(at->ai_addr, rule)) return Check::Refused;
    return Check::Allowed;
}

int connect_any(const Resolved& resolved) {
    for (const addrinfo* at = resolved.list; at; at = at->ai_next) {
        const int fd = connect_with_timeout(*at);
        if (fd >= 0) return fd;
    }
    return -1;
}

// Carries bytes both ways until both sides are done, each end's close passed on to the other.
void pipe_both_ways(int client, int upstream) {
    pollfd ends[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
    bool open[2] = {true, true};
    std::vector<char> buffer(kPipeBuffer);
    while (open[0] || open[1]) {
        for (auto& end : ends) end.revents = 0;
        ends[0].fd = open[0] ? client : -1;
        ends[1].fd = open[1] ? upstream : -1;
        const int ready = ::poll(ends, 2, kIdleTimeoutMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return;
        for (int side = 0; side < 2; ++side) {
            if (!open[side] || ends[side].revents == 0) continue;
            const int from = side == 0 ? client : upstream;
            const int to = side == 0 ? upstream : client;
            const ssize_t got = ::recv(from, buffer.data(), buffer.size(), 0);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return;
            if (got == 0) {
                open[side] = false;
                ::shutdown(to, SHUT_WR);
                continue;
            }
            if (!send_all(to, buffer.data(), size_t(got))) return;
        }
    }
}

// The request as the server (or the user's proxy) sees it: without what was for this proxy, and on
// a connection of its own.
std::string forwarded_request(const RequestHead& request, const std::string& target,
                              const std::string& upstream_credentials) {
    std::string out = request.method + " " + target + " HTTP/1.1\r\n";
    if (!upstream_credentials.empty()) out += "Proxy-Authorization: " + upstream_credentials + "\r\n";
    for (const auto& [name, value] : request.headers) {
        if (name == "proxy-authorization" || name == "proxy-connection" || name == "connection" || name == "keep-alive")
            continue;
        out += name + ": " + value + "\r\n";
    }
    const bool upgrade = std::any_of(request.headers.begin(), request.headers.end(),
                                     [](const auto& header) { return header.first == "upgrade"; });
    out += upgrade ? "Connection: Upgrade\r\n\r\n" : "Connection: close\r\n\r\n";
    return out;
}

std::string basic_credentials(const std::string& username, const std::string& password) {
    if (username.empty()) return "";
    const std::string pair = username + ":" + password;
    gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(pair.data()), pair.size());
    std::string out = std::string("Basic ") + encoded;
    g_free(encoded);
    return out;
}

}  // namespace

std::optional<ProxyTarget> connect_target(const std::string& authority) {
    return authority_target(authority, std::nullopt);
}

std::optional<ProxyTarget> http_target(const std::string& address, std::string& origin_form) {
    if (lower(address.substr(0, 7)) != "http://") return std::nullopt;
    const std::string rest = address.substr(7);
    const auto end = rest.find_first_of("/?#");
    auto target = authority_target(rest.substr(0, end), uint16_t(80));
    if (!target) return std::nullopt;
    origin_form = end == std::string::npos ? "/" : rest.substr(end);
    if (origin_form.front() == '?') origin_form = "/" + origin_form;
    if (const auto hash = origin_form.find('#'); hash != std::string::npos) origin_form.resize(hash);
    if (origin_form.empty() || origin_form.front() == '#') origin_form = "/";
    return target;
}

bool PublicAddressRule::allows(const uint8_t* bytes, bool v6) const {
    if (!v6) {
        if (stand_in && std::equal(stand_in->begin(), stand_in->end(), bytes)) return true;
        return forwarder::ipv4_is_public(bytes);
    }
    std::array<uint8_t, 16> whole{};
    std::copy(bytes, bytes + 16, whole.begin());
    return forwarder::ipv6_is_public(whole);
}

struct PublicWebProxy::Shared {
    PublicAddressRule rule;
    std::string credentials;  // the Proxy-Authorization value that lets a client in
    std::atomic<int> open{0};
    std::mutex upstream_lock;
    std::optional<UpstreamProxy> upstream;
};

void PublicWebProxy::set_upstream(std::optional<UpstreamProxy> upstream) {
    std::lock_guard lock(shared_->upstream_lock);
    shared_->upstream = std::move(upstream);
}

namespace {

void serve(int client, std::shared_ptr<PublicWebProxy::Shared> shared);

}  // namespace

PublicWebProxy::PublicWebProxy(int listener, uint16_t port, std::shared_ptr<Shared> shared)
    : listener_(listener), port_(port), shared_(std::move(shared)) {}

std::unique_ptr<PublicWebProxy> PublicWebProxy::start(PublicAddressRule rule, std::string& failure) {
    const auto secret = random_ticket();
    if (!secret) {
        failure = "no random source for the proxy's credentials";
        return nullptr;
    }
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) {
        failure = std::string("socket: ") + std::strerror(errno);
        return nullptr;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 64) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        failure = std::string("listen: ") + std::strerror(errno);
        ::close(listener);
        return nullptr;
    }
    auto shared = std::make_shared<Shared>();
    shared->rule = rule;
    std::unique_ptr<PublicWebProxy> proxy(new PublicWebProxy(listener, ntohs(address.sin_port), shared));
    proxy->password_ = *secret;
    shared->credentials = basic_credentials(proxy->username_, proxy->password_);
    if (::pipe2(proxy->wake_, O_CLOEXEC) != 0) {
        failure = std::string("pipe: ") + std::strerror(errno);
        return nullptr;
    }
    proxy->acceptor_ = std::thread([raw = proxy.get()] { raw->accept_loop(); });
    return proxy;
}

PublicWebProxy::~PublicWebProxy() {
    if (acceptor_.joinable()) {
        const char stop = 1;
        [[maybe_unused]] const ssize_t ignored = ::write(wake_[1], &stop, 1);
        acceptor_.join();
    }
    for (int fd : wake_)
        if (fd >= 0) ::close(fd);
    ::close(listener_);
}

void PublicWebProxy::accept_loop() {
    pollfd waits[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    for (;;) {
        if (::poll(waits, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (waits[1].revents != 0) return;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        if (shared_->open.fetch_add(1) >= kMaxOpenConnections) {
            send_text(client, kBusy);
            ::close(client);
            shared_->open.fetch_sub(1);
            continue;
        }
        // Each connection holds the shared state, so that one still open outlives the proxy.
        std::thread(serve, client, shared_).detach();
    }
}

namespace {

// Asks the user's proxy for a tunnel; true once it opened one.
bool open_upstream_tunnel(int upstream, const std::string& authority, const std::string& credentials) {
    std::string request = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n";
    if (!credentials.empty()) request += "Proxy-Authorization: " + credentials + "\r\n";
    std::string head, rest;
    if (!send_text(upstream, request + "\r\n") || !read_head(upstream, head, rest) || !rest.empty()) return false;
    const auto space = head.find(' ');
    return space != std::string::npos && head.compare(space + 1, 3, "200") == 0;
}

// Connects to the target itself, or to the user's proxy, which then reaches it. -1 after an answer
// to the client that says why not.
int open_way(int client, const ProxyTarget& target, const PublicWebProxy::Shared& shared,
             const std::optional<UpstreamProxy>& upstream) {
    Resolved resolved;
    const Check check = check_target(target, shared.rule, resolved);
    if (check == Check::Refused || (check == Check::Unresolved && !upstream)) {
        send_text(client, check == Check::Refused ? kRefused : kUnreachable);
        return -1;
    }
    int fd = -1;
    if (upstream) {
        Resolved way;
        if (resolve(ProxyTarget{upstream->host, upstream->port}, way)) fd = connect_any(way);
    } else {
        fd = connect_any(resolved);
    }
    if (fd < 0) send_text(client, kUnreachable);
    return fd;
}

void serve_request(int client, PublicWebProxy::Shared& shared) {
    std::string head, rest;
    if (!read_head(client, head, rest)) return;
    const auto request = parse_head(head);
    if (!request) {
        send_text(client, kBadRequest);
        return;
    }
    const auto credentials = std::find_if(request->headers.begin(), request->headers.end(),
                                          [](const auto& header) { return header.first == "proxy-authorization"; });
    if (credentials == request->headers.end() || !same_text(credentials->second, shared.credentials)) {
        send_text(client, kNeedsCredentials);
        return;
    }
    const bool tunnel = request->method == "CONNECT";
    std::string origin_form;
    const auto target = tunnel ? connect_target(request->target) : http_target(request->target, origin_form);
    if (!target) {
        send_text(client, kBadRequest);
        return;
    }
    std::optional<UpstreamProxy> upstream;
    {
        std::lock_guard lock(shared.upstream_lock);
        upstream = shared.upstream;
    }
    const int way = open_way(client, *target, shared, upstream);
    if (way < 0) return;
    set_timeouts(way, kIdleTimeoutMs / 1000);
    const std::string upstream_credentials = upstream ? basic_credentials(upstream->username, upstream->password) : "";
    bool started;
    if (tunnel) {
        started = (!upstream || open_upstream_tunnel(way, request->target, upstream_credentials)) &&
                  send_text(client, kTunnelOpen);
        if (!started) send_text(client, kUnreachable);
    } else {
        started =
            send_text(way, forwarded_request(*request, upstream ? request->target : origin_form, upstream_credentials));
    }
    if (started && (rest.empty() || send_text(way, rest))) {
        set_timeouts(client, kIdleTimeoutMs / 1000);
        pipe_both_ways(client, way);
    }
    ::close(way);
}

void serve(int client, std::shared_ptr<PublicWebProxy::Shared> shared) {
    set_timeouts(client, kHeadTimeoutSeconds);
    serve_request(client, *shared);
    ::close(client);
    shared->open.fetch_sub(1);
}

}  // namespace

}  // namespace ulvo::platform::linux_gtk

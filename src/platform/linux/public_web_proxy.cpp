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
#include <chrono>
#include <cstring>
#include <list>
#include <mutex>
#include <vector>

#include "lib/special_addresses.hpp"
#include "platform/random_ticket.hpp"

namespace ulvo::platform::linux_gtk {

namespace {

using Clock = std::chrono::steady_clock;

// A request head longer than this is no browser's.
constexpr size_t kMaxHeadBytes = 32 * 1024;
// A page that opens more connections than this at once waits for its own to end.
constexpr int kMaxOpenConnections = 256;
// Connections that have not shown the credentials yet have a small budget of their own, so that
// a process of this machine that does not know them cannot take the slots pages use. A browser
// sends its whole head at once; one still sending it after the grace time is let go as soon as
// another connection needs its place, and none gets longer than the head limit for it.
constexpr int kMaxPendingConnections = 32;
constexpr auto kPendingGrace = std::chrono::seconds(1);
constexpr auto kHeadLimit = std::chrono::seconds(10);
constexpr int kFullRetryMs = 50;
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

// Everything up to the blank line, and what came after it in the same reads, all of it before
// `deadline`: a client that sends its head a byte at a time gets no more time than one that sends
// nothing.
bool read_head(int fd, Clock::time_point deadline, std::string& head, std::string& rest) {
    std::string buffer;
    char chunk[4096];
    while (buffer.size() <= kMaxHeadBytes) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd wait{fd, POLLIN, 0};
        const int ready = ::poll(&wait, 1, int(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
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

// One address a name resolved to, with the port to reach there.
struct Endpoint {
    sockaddr_storage storage{};
    socklen_t size = 0;
    const sockaddr* address() const { return reinterpret_cast<const sockaddr*>(&storage); }
};

std::optional<Endpoint> endpoint_of(const std::string& text, uint16_t port) {
    Endpoint out;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&out.storage);
    if (inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        out.size = sizeof(sockaddr_in);
        return out;
    }
    out.storage = {};
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&out.storage);
    if (inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        out.size = sizeof(sockaddr_in6);
        return out;
    }
    return std::nullopt;
}

// "93.184.216.34:443" or "[2606:4700::1]:443": how the user's proxy is told the address itself.
std::string authority_of(const Endpoint& endpoint) {
    char text[INET6_ADDRSTRLEN] = {};
    if (endpoint.storage.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&endpoint.storage);
        inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        return std::string(text) + ":" + std::to_string(ntohs(v4->sin_port));
    }
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&endpoint.storage);
    inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    return "[" + std::string(text) + "]:" + std::to_string(ntohs(v6->sin6_port));
}

std::string authority_of(const ProxyTarget& target) {
    const std::string host = target.host.find(':') != std::string::npos ? "[" + target.host + "]" : target.host;
    return host + ":" + std::to_string(target.port);
}

int connect_with_timeout(const Endpoint& endpoint) {
    const int fd = ::socket(endpoint.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    if (::connect(fd, endpoint.address(), endpoint.size) != 0) {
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

std::vector<Endpoint> resolve(const ProxyTarget& target, const NameResolver& resolver) {
    std::vector<Endpoint> out;
    for (const auto& text : resolver(target.host))
        if (auto endpoint = endpoint_of(text, target.port)) out.push_back(*endpoint);
    return out;
}

// The name is resolved here, and a connection made from it goes to exactly the address that was
// checked (also through the user's proxy, which is given that address), so that a name that
// answers differently a moment later (rebinding) cannot slip past. A name with any address that is
// not allowed is refused whole.
Check check_target(const ProxyTarget& target, const PublicAddressRule& rule, const NameResolver& resolver,
                   std::vector<Endpoint>& checked) {
    checked = resolve(target, resolver);
    if (checked.empty()) return Check::Unresolved;
    for (const auto& endpoint : checked)
        if (!allowed_address(endpoint.address(), rule)) return Check::Refused;
    return Check::Allowed;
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
std::string forwarded_request(const RequestHead& request, const std::string& target, const std::string& host,
                              const std::string& upstream_credentials) {
    std::string out = request.method + " " + target + " HTTP/1.1\r\n";
    if (!upstream_credentials.empty()) out += "Proxy-Authorization: " + upstream_credentials + "\r\n";
    // The server (and the user's proxy, which is given an address) learns the name from the Host
    // header alone.
    if (std::none_of(request.headers.begin(), request.headers.end(),
                     [](const auto& header) { return header.first == "host"; }))
        out += "Host: " + host + "\r\n";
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

std::vector<std::string> system_resolver(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    std::vector<std::string> out;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0) return out;
    for (const addrinfo* at = list; at; at = at->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        const void* bytes = nullptr;
        if (at->ai_family == AF_INET) bytes = &reinterpret_cast<const sockaddr_in*>(at->ai_addr)->sin_addr;
        if (at->ai_family == AF_INET6) bytes = &reinterpret_cast<const sockaddr_in6*>(at->ai_addr)->sin6_addr;
        if (!bytes || !inet_ntop(at->ai_family, bytes, text, sizeof text)) continue;
        if (std::find(out.begin(), out.end(), text) == out.end()) out.emplace_back(text);
    }
    freeaddrinfo(list);
    return out;
}

namespace {

// One client connection and the way it opened, which a new page's start or a squatter's
// eviction shuts down from outside; its own thread closes both once it notices.
struct Connection {
    int client = -1;
    int upstream = -1;
    Clock::time_point opened = Clock::now();
    bool pending = true;     // has not shown the credentials yet: holds a slot of the small budget
    bool page_slot = false;  // holds one of the current page's slots
    bool ended = false;
};

void shut(Connection& connection) {
    ::shutdown(connection.client, SHUT_RDWR);
    if (connection.upstream >= 0) ::shutdown(connection.upstream, SHUT_RDWR);
    connection.ended = true;
}

}  // namespace

// Everything here is guarded by `lock`.
struct PublicWebProxy::Shared {
    PublicAddressRule rule;
    NameResolver resolver;
    std::mutex lock;
    std::string credentials;  // the Proxy-Authorization value that lets the current page in; empty: none
    std::list<std::shared_ptr<Connection>> connections;
    int pending = 0;
    int page_open = 0;
    bool turned_away = false;  // a connection was answered "busy" since the last room
    std::function<void()> room_handler;
    std::optional<UpstreamProxy> upstream;

    // Gives back the connection's slots; the room handler to call (outside the lock) when a page
    // slot freed after one was refused.
    std::function<void()> release(Connection& connection) {
        if (connection.pending) --pending;
        connection.pending = false;
        if (!connection.page_slot) return nullptr;
        connection.page_slot = false;
        --page_open;
        if (!turned_away) return nullptr;
        turned_away = false;
        return room_handler;
    }

    // Ends the connections of every page so far; nobody holds the new credentials yet.
    void end_pages(std::string next_credentials) {
        credentials = std::move(next_credentials);
        for (auto& connection : connections)
            if (connection->page_slot) {
                connection->page_slot = false;
                shut(*connection);
            }
        page_open = 0;
        turned_away = false;
    }

    // Whether a new connection may be accepted now: when the small budget is full, the oldest one
    // past its grace time gives its place.
    bool room_for_head() {
        if (pending < kMaxPendingConnections) return true;
        const auto late = Clock::now() - kPendingGrace;
        std::shared_ptr<Connection> oldest;
        for (auto& connection : connections)
            if (connection->pending && connection->opened <= late && (!oldest || connection->opened < oldest->opened))
                oldest = connection;
        if (!oldest) return false;
        release(*oldest);
        shut(*oldest);
        return true;
    }
};

void PublicWebProxy::set_upstream(std::optional<UpstreamProxy> upstream) {
    std::lock_guard hold(shared_->lock);
    shared_->upstream = std::move(upstream);
}

std::optional<std::pair<std::string, std::string>> PublicWebProxy::new_page() {
    const auto secret = random_ticket();
    if (!secret) {
        end_pages();
        return std::nullopt;
    }
    std::pair<std::string, std::string> page{"ulvo-background", *secret};
    std::lock_guard hold(shared_->lock);
    shared_->end_pages(basic_credentials(page.first, page.second));
    return page;
}

void PublicWebProxy::end_pages() {
    std::lock_guard hold(shared_->lock);
    shared_->end_pages("");
}

void PublicWebProxy::on_room(std::function<void()> handler) {
    std::lock_guard hold(shared_->lock);
    shared_->room_handler = std::move(handler);
}

namespace {

void serve(std::shared_ptr<Connection> connection, std::shared_ptr<PublicWebProxy::Shared> shared);

}  // namespace

PublicWebProxy::PublicWebProxy(int listener, uint16_t port, std::shared_ptr<Shared> shared)
    : listener_(listener), port_(port), shared_(std::move(shared)) {}

std::unique_ptr<PublicWebProxy> PublicWebProxy::start(PublicAddressRule rule, std::string& failure,
                                                      NameResolver resolver) {
    if (!random_ticket()) {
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
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, SOMAXCONN) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        failure = std::string("listen: ") + std::strerror(errno);
        ::close(listener);
        return nullptr;
    }
    auto shared = std::make_shared<Shared>();
    shared->rule = rule;
    shared->resolver = std::move(resolver);
    std::unique_ptr<PublicWebProxy> proxy(new PublicWebProxy(listener, ntohs(address.sin_port), shared));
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
    std::lock_guard hold(shared_->lock);
    shared_->room_handler = nullptr;
}

// While the small budget is full, new connections wait in the listener's queue rather than being
// refused: a page's connection gets in as soon as a place frees.
void PublicWebProxy::accept_loop() {
    for (;;) {
        bool room;
        {
            std::lock_guard hold(shared_->lock);
            room = shared_->room_for_head();
        }
        pollfd waits[2] = {{wake_[0], POLLIN, 0}, {room ? listener_ : -1, POLLIN, 0}};
        const int ready = ::poll(waits, 2, room ? -1 : kFullRetryMs);
        if (ready < 0 && errno != EINTR) return;
        if (waits[0].revents != 0) return;
        if (ready <= 0 || waits[1].revents == 0) continue;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        auto connection = std::make_shared<Connection>();
        connection->client = client;
        {
            std::lock_guard hold(shared_->lock);
            ++shared_->pending;
            shared_->connections.push_back(connection);
        }
        // Each connection holds the shared state, so that one still open outlives the proxy.
        std::thread(serve, connection, shared_).detach();
    }
}

namespace {

// Asks the user's proxy for a tunnel; true once it opened one.
bool open_upstream_tunnel(int upstream, const std::string& authority, const std::string& credentials) {
    std::string request = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n";
    if (!credentials.empty()) request += "Proxy-Authorization: " + credentials + "\r\n";
    std::string head, rest;
    if (!send_text(upstream, request + "\r\n") ||
        !read_head(upstream, Clock::now() + std::chrono::milliseconds(kConnectTimeoutMs), head, rest) || !rest.empty())
        return false;
    const auto space = head.find(' ');
    return space != std::string::npos && head.compare(space + 1, 3, "200") == 0;
}

// The way a connection opened is its own from here: a new page's start shuts it down with it.
bool attach_way(PublicWebProxy::Shared& shared, Connection& connection, int fd) {
    std::lock_guard hold(shared.lock);
    if (connection.ended) {
        ::close(fd);
        return false;
    }
    connection.upstream = fd;
    return true;
}

void drop_way(PublicWebProxy::Shared& shared, Connection& connection) {
    std::lock_guard hold(shared.lock);
    if (connection.upstream >= 0) ::close(connection.upstream);
    connection.upstream = -1;
}

int connect_way(PublicWebProxy::Shared& shared, Connection& connection, const std::vector<Endpoint>& endpoints) {
    for (const auto& endpoint : endpoints) {
        const int fd = connect_with_timeout(endpoint);
        if (fd < 0) continue;
        return attach_way(shared, connection, fd) ? fd : -1;
    }
    return -1;
}

enum class Entry { Page, NeedsCredentials, Busy, Ended };

// A connection that shows the current page's credentials takes one of the page's slots.
Entry enter(PublicWebProxy::Shared& shared, Connection& connection, const std::string* shown) {
    std::lock_guard hold(shared.lock);
    if (connection.pending) --shared.pending;
    connection.pending = false;
    if (connection.ended) return Entry::Ended;
    if (!shown || shared.credentials.empty() || !same_text(*shown, shared.credentials)) return Entry::NeedsCredentials;
    if (shared.page_open >= kMaxOpenConnections) {
        shared.turned_away = true;
        return Entry::Busy;
    }
    ++shared.page_open;
    connection.page_slot = true;
    return Entry::Page;
}

// Opens the way to the target, itself or through the user's proxy, and starts the exchange on it:
// the request sent on, or the tunnel opened and told to the client. -1 after an answer to the
// client that says why not.
int start_exchange(PublicWebProxy::Shared& shared, Connection& connection, const RequestHead& request,
                   const ProxyTarget& target, const std::string& origin_form) {
    const int client = connection.client;
    const bool tunnel = request.method == "CONNECT";
    std::optional<UpstreamProxy> upstream;
    {
        std::lock_guard hold(shared.lock);
        upstream = shared.upstream;
    }
    std::vector<Endpoint> checked;
    const Check check = check_target(target, shared.rule, shared.resolver, checked);
    if (check == Check::Refused || (check == Check::Unresolved && !upstream)) {
        send_text(client, check == Check::Refused ? kRefused : kUnreachable);
        return -1;
    }
    const std::string host = authority_of(target);
    if (!upstream) {
        const int fd = connect_way(shared, connection, checked);
        const bool started = fd >= 0 && (tunnel ? send_text(client, kTunnelOpen)
                                                : send_text(fd, forwarded_request(request, origin_form, host, "")));
        if (fd < 0) send_text(client, kUnreachable);
        return started ? fd : -1;
    }
    // The user's proxy is named the addresses that were checked, in turn (a tunnel's authority, or a
    // request's absolute address); only a name that does not resolve here is handed to it as the
    // page asked for it.
    std::vector<std::string> ways;
    for (const auto& endpoint : checked)
        ways.push_back(tunnel ? authority_of(endpoint) : "http://" + authority_of(endpoint) + origin_form);
    if (ways.empty()) ways.push_back(request.target);
    const std::string credentials = basic_credentials(upstream->username, upstream->password);
    const auto proxy_endpoints = resolve(ProxyTarget{upstream->host, upstream->port}, system_resolver);
    for (const auto& way : ways) {
        const int fd = connect_way(shared, connection, proxy_endpoints);
        if (fd < 0) break;
        if (!tunnel) return send_text(fd, forwarded_request(request, way, host, credentials)) ? fd : -1;
        if (open_upstream_tunnel(fd, way, credentials)) return send_text(client, kTunnelOpen) ? fd : -1;
        drop_way(shared, connection);
    }
    send_text(client, kUnreachable);
    return -1;
}

void serve_request(PublicWebProxy::Shared& shared, Connection& connection) {
    const int client = connection.client;
    std::string head, rest;
    if (!read_head(client, connection.opened + kHeadLimit, head, rest)) return;
    const auto request = parse_head(head);
    if (!request) {
        enter(shared, connection, nullptr);
        send_text(client, kBadRequest);
        return;
    }
    const auto shown = std::find_if(request->headers.begin(), request->headers.end(),
                                    [](const auto& header) { return header.first == "proxy-authorization"; });
    switch (enter(shared, connection, shown == request->headers.end() ? nullptr : &shown->second)) {
        case Entry::Page:
            break;
        case Entry::NeedsCredentials:
            send_text(client, kNeedsCredentials);
            return;
        case Entry::Busy:
            send_text(client, kBusy);
            return;
        case Entry::Ended:
            return;
    }
    std::string origin_form;
    const auto target =
        request->method == "CONNECT" ? connect_target(request->target) : http_target(request->target, origin_form);
    if (!target) {
        send_text(client, kBadRequest);
        return;
    }
    const int way = start_exchange(shared, connection, *request, *target, origin_form);
    if (way < 0 || (!rest.empty() && !send_text(way, rest))) return;
    set_timeouts(way, kIdleTimeoutMs / 1000);
    set_timeouts(client, kIdleTimeoutMs / 1000);
    pipe_both_ways(client, way);
}

void serve(std::shared_ptr<Connection> connection, std::shared_ptr<PublicWebProxy::Shared> shared) {
    set_timeouts(connection->client, int(std::chrono::duration_cast<std::chrono::seconds>(kHeadLimit).count()));
    serve_request(*shared, *connection);
    std::function<void()> room;
    {
        std::lock_guard hold(shared->lock);
        room = shared->release(*connection);
        if (connection->upstream >= 0) ::close(connection->upstream);
        ::close(connection->client);
        shared->connections.remove(connection);
    }
    if (room) room();
}

}  // namespace

}  // namespace ulvo::platform::linux_gtk

/*
 * Enforces an AddressGuard's policy at two points. Before the transfer, it resolves the URL's host
 * and each redirect target and checks their addresses. At every connect, a libcurl open-socket
 * callback checks the actual peer. hold must be called before the transfer runs; it reads the
 * client's proxy so that the proxy stays reachable on its own port. Any refusal sets refused,
 * which the caller reads after the transfer to report the refusal instead of libcurl's connection
 * error.
 */
#include "commands/network/address_guard.hpp"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

namespace ulvo {

namespace {

curl_socket_t open_checked_socket(void* user, curlsocktype purpose, curl_sockaddr* address) {
    auto* guard = static_cast<AddressGuard*>(user);
    // Only connections to a peer are checked; sockets opened for other purposes pass through
    // unchanged.
    if (purpose == CURLSOCKTYPE_IPCXN) {
        forwarder::IpAddress peer;
        uint16_t port = 0;
        if (address->family == AF_INET) {
            const auto* in = reinterpret_cast<sockaddr_in*>(&address->addr);
            std::memcpy(peer.bytes.data(), &in->sin_addr, 4);
            port = ntohs(in->sin_port);
        } else if (address->family == AF_INET6) {
            const auto* in6 = reinterpret_cast<sockaddr_in6*>(&address->addr);
            peer.v6 = true;
            std::memcpy(peer.bytes.data(), &in6->sin6_addr, 16);
            port = ntohs(in6->sin6_port);
        } else {
            guard->refused = true;
            return CURL_SOCKET_BAD;
        }
        if (!guard->is_proxy(peer, port) && !guard->allows(peer)) {
            guard->refused = true;
            return CURL_SOCKET_BAD;
        }
    }
    return ::socket(address->family, address->socktype, address->protocol);
}

}  // namespace

bool AddressGuard::hold(const HttpClient& client, const std::string& url) {
    proxied = client.proxied();
    if (proxied) find_proxy(client.settings());
    if (!allows_target(url)) return false;
    curl_easy_setopt(handle, CURLOPT_OPENSOCKETFUNCTION, open_checked_socket);
    curl_easy_setopt(handle, CURLOPT_OPENSOCKETDATA, this);
    return true;
}

bool AddressGuard::is_proxy(const forwarder::IpAddress& address, uint16_t port) const {
    if (port != proxy_port) return false;
    for (const auto& proxy : proxy_addresses)
        if (proxy.v6 == address.v6 && proxy.bytes == address.bytes) return true;
    return false;
}

void AddressGuard::find_proxy(const ProxySettings& settings) {
    auto endpoint = settings.endpoint();
    if (!endpoint) return;
    proxy_port = endpoint->port;
    std::string host = endpoint->host;
    // A bracketed IPv6 literal such as "[::1]" is stripped to "::1" so that it parses as an
    // address.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (auto literal = forwarder::IpAddress::parse(host)) {
        proxy_addresses.push_back(*literal);
    } else if (auto found = forwarder::system_resolve(host, endpoint->port)) {
        proxy_addresses = std::move(*found);
    }
}

bool AddressGuard::allows_target(const std::string& url) {
    auto target = forwarder::parse_target(url);
    if (!target) return true;  // the request's own address check answers for it
    bool unresolved = false;
    forwarder::Resolver resolve = [&unresolved](const std::string& host, uint16_t port) {
        auto found = forwarder::system_resolve(host, port);
        if (!found || found->empty()) unresolved = true;
        return found;
    };
    auto policy = [this](const forwarder::IpAddress& address) { return allows(address); };
    // A host that did not resolve leaves refused unset and the transfer goes on; a failed check
    // for a host that did resolve sets it.
    if (!forwarder::resolve_public_target(*target, resolve, policy) && !unresolved) refused = true;
    // Answers !refused rather than the check alone, so a refusal recorded earlier by a redirect or
    // a connection also gives false.
    return !refused;
}

bool AddressGuard::allows_redirect(const std::string& location) {
    char* current = nullptr;
    // The Location is resolved against the URL libcurl is on now, so a relative value such as "/x"
    // is checked against the current host.
    curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &current);
    auto base = current ? forwarder::parse_target(current) : std::nullopt;
    auto next = base ? forwarder::resolve_location(*base, location) : std::nullopt;
    if (!next) return true;  // libcurl refuses to follow what it cannot read either
    return allows_target(next->url);
}

bool public_address(const std::array<uint8_t, 16>& bytes, bool v6) {
    forwarder::IpAddress address;
    address.bytes = bytes;
    address.v6 = v6;
    return forwarder::is_public_ip(address);
}

}  // namespace ulvo

/*
 * Parses the addresses the relay is asked to fetch and decides whether it may connect to them.
 * parse_target and resolve_location first normalise the text the way a browser would, parse it
 * with libcurl's URL API and copy the parts into a TargetUrl. resolve_public_target then refuses
 * non-HTTP targets, embedded credentials and local names, and checks every address against the
 * caller's policy. is_public_ip classifies IPv4 and IPv6 addresses, following IPv6 forms that
 * embed an IPv4 address. connect_to_entry turns the address that was checked into a libcurl
 * connect-to string.
 */
#include "commands/playback/forwarder_address.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netdb.h>
#include <sys/socket.h>

#include <charconv>
#include <cstring>
#include <memory>

#include "commands/playback/forwarder_query.hpp"

namespace ulvo::forwarder {

namespace {

struct CurlUrlDeleter {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

// Copies libcurl's allocated text into a std::string and frees it. Any error, including a part the
// URL does not have, gives nullopt.
std::optional<std::string> url_part(CURLU* handle, CURLUPart part, unsigned flags = 0) {
    char* text = nullptr;
    if (curl_url_get(handle, part, &text, flags) != CURLUE_OK || !text) return std::nullopt;
    std::string out(text);
    curl_free(text);
    return out;
}

bool ipv4_public(const uint8_t* b) {
    const auto in = [&](uint8_t first, uint8_t second_min, uint8_t second_max) {
        return b[0] == first && b[1] >= second_min && b[1] <= second_max;
    };
    if (b[0] == 0 || b[0] == 10 || b[0] == 127 || b[0] >= 224) return false;
    if (in(100, 64, 127) || in(169, 254, 254) || in(172, 16, 31) || in(192, 168, 168) || in(198, 18, 19)) return false;
    if (b[0] == 192 && b[1] == 0 && (b[2] == 0 || b[2] == 2)) return false;
    if (b[0] == 198 && b[1] == 51 && b[2] == 100) return false;
    if (b[0] == 203 && b[1] == 0 && b[2] == 113) return false;
    return true;
}

bool all_zero(const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (bytes[i] != 0) return false;
    return true;
}

bool ipv6_public(const std::array<uint8_t, 16>& b) {
    if (all_zero(b.data(), 15) && b[15] <= 1) return false;   // :: and ::1
    if ((b[0] & 0xFE) == 0xFC) return false;                  // fc00::/7
    if (b[0] == 0xFE && (b[1] & 0x80) == 0x80) return false;  // fe80::/9
    if (b[0] == 0xFF) return false;                           // ff00::/8
    // Forms that carry an IPv4 address reach that address: ::ffff:a.b.c.d (mapped), ::a.b.c.d
    // (compatible), 64:ff9b::a.b.c.d (NAT64) and 2002:aabb:ccdd::/48 (6to4).
    if (all_zero(b.data(), 10) && b[10] == 0xFF && b[11] == 0xFF) return ipv4_public(&b[12]);
    // Any other address whose first 12 bytes are zero (:: and ::1 were refused above) is judged by
    // its last four bytes.
    if (all_zero(b.data(), 12)) return ipv4_public(&b[12]);
    static constexpr uint8_t kNat64[12] = {0x00, 0x64, 0xFF, 0x9B, 0, 0, 0, 0, 0, 0, 0, 0};
    if (std::memcmp(b.data(), kNat64, 12) == 0) return ipv4_public(&b[12]);
    // For 6to4, the IPv4 address is taken from bytes 2 to 5, directly after the 2002 prefix.
    if (b[0] == 0x20 && b[1] == 0x02) return ipv4_public(&b[2]);
    return true;
}

// Address text as a browser would send it: tabs and line breaks removed, outer blanks trimmed,
// and blanks, quotes, angle brackets and bytes beyond ASCII percent-encoded after the authority.
std::string normalise_address(std::string_view text) {
    std::string kept;
    for (char c : text)
        if (c != '\t' && c != '\n' && c != '\r') kept += c;
    const auto outer = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    size_t first = 0, last = kept.size();
    while (first < last && outer(kept[first])) ++first;
    while (last > first && outer(kept[last - 1])) --last;
    kept = kept.substr(first, last - first);
    const auto authority = kept.find("://");
    // Text without "://", or without a path, query or fragment, is returned trimmed but unescaped.
    // A relative location such as "/a b" is therefore not escaped here.
    if (authority == std::string::npos) return kept;
    const auto rest_at = kept.find_first_of("/?#", authority + 3);
    if (rest_at == std::string::npos) return kept;
    std::string out = kept.substr(0, rest_at);
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (size_t i = rest_at; i < kept.size(); ++i) {
        const auto byte = static_cast<unsigned char>(kept[i]);
        // A '%' already present is copied as it is, so existing escapes are not doubled.
        if (byte <= 0x20 || byte >= 0x7F || byte == '"' || byte == '<' || byte == '>' || byte == '`') {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        } else {
            out += char(byte);
        }
    }
    return out;
}

std::optional<TargetUrl> read_target(CURLU* handle) {
    TargetUrl target;
    auto url = url_part(handle, CURLUPART_URL);
    auto scheme = url_part(handle, CURLUPART_SCHEME);
    auto port = url_part(handle, CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!url || !scheme) return std::nullopt;
    target.url = *url;
    target.scheme = lower_ascii(*scheme);
    target.host = url_part(handle, CURLUPART_HOST).value_or("");
    // The host in its punycode form is used for lookups; if libcurl cannot give that form, the
    // plain host is used instead.
    target.lookup_host = url_part(handle, CURLUPART_HOST, CURLU_PUNYCODE).value_or(target.host);
    if (port) {
        unsigned value = 0;
        auto [end, error] = std::from_chars(port->data(), port->data() + port->size(), value);
        // A port that does not parse in full, or that is above 65535, leaves target.port at its
        // default.
        if (error == std::errc() && end == port->data() + port->size() && value <= 65535) target.port = uint16_t(value);
    }
    const auto user = url_part(handle, CURLUPART_USER);
    const auto password = url_part(handle, CURLUPART_PASSWORD);
    // Only a non-empty user or password counts as credentials.
    target.has_credentials = (user && !user->empty()) || (password && !password->empty());
    return target;
}

// Receives the host after resolve_public_target has lowercased it and stripped trailing dots, so
// "Foo.LOCAL." is caught as "foo.local".
bool local_name(const std::string& host) {
    return host == "localhost" || host.ends_with(".localhost") || host.ends_with(".local") ||
           host.ends_with(".localdomain");
}

}  // namespace

// Tries IPv4 first and then IPv6, and v6 is set before the second attempt so an IPv6 result comes
// back marked. The copy exists because inet_pton needs a terminated string.
std::optional<IpAddress> IpAddress::parse(std::string_view text) {
    const std::string copy(text);
    IpAddress address;
    if (inet_pton(AF_INET, copy.c_str(), address.bytes.data()) == 1) return address;
    address.v6 = true;
    if (inet_pton(AF_INET6, copy.c_str(), address.bytes.data()) == 1) return address;
    return std::nullopt;
}

std::string IpAddress::text() const {
    // INET6_ADDRSTRLEN is large enough for the text of either family.
    char buffer[INET6_ADDRSTRLEN] = {};
    inet_ntop(v6 ? AF_INET6 : AF_INET, bytes.data(), buffer, sizeof buffer);
    return buffer;
}

bool is_public_ip(const IpAddress& address) {
    return address.v6 ? ipv6_public(address.bytes) : ipv4_public(address.bytes.data());
}

// Gives nullopt when getaddrinfo fails. It can also give an empty vector when only other families
// come back. resolve_public_target refuses both. The port is passed as a numeric service string.
std::optional<std::vector<IpAddress>> system_resolve(const std::string& host, uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0) return std::nullopt;
    std::vector<IpAddress> addresses;
    // Entries keep getaddrinfo's order, so the first one here is the one resolve_public_target
    // returns.
    for (addrinfo* entry = found; entry; entry = entry->ai_next) {
        IpAddress address;
        if (entry->ai_family == AF_INET) {
            std::memcpy(address.bytes.data(), &reinterpret_cast<sockaddr_in*>(entry->ai_addr)->sin_addr, 4);
        } else if (entry->ai_family == AF_INET6) {
            address.v6 = true;
            std::memcpy(address.bytes.data(), &reinterpret_cast<sockaddr_in6*>(entry->ai_addr)->sin6_addr, 16);
        } else {
            continue;
        }
        addresses.push_back(address);
    }
    freeaddrinfo(found);
    return addresses;
}

std::optional<TargetUrl> parse_target(std::string_view text) {
    CurlUrl handle(curl_url());
    if (!handle) return std::nullopt;
    const std::string normalised = normalise_address(text);
    // CURLU_NON_SUPPORT_SCHEME lets any scheme through; targets that are not HTTP are refused
    // later, in resolve_public_target.
    if (curl_url_set(handle.get(), CURLUPART_URL, normalised.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    return read_target(handle.get());
}

std::optional<TargetUrl> resolve_location(const TargetUrl& base, std::string_view location) {
    CurlUrl handle(curl_url());
    // The base is set without flags, so a base with a scheme libcurl does not support fails here.
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, base.url.c_str(), 0) != CURLUE_OK) return std::nullopt;
    const std::string normalised = normalise_address(location);
    if (curl_url_set(handle.get(), CURLUPART_URL, normalised.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    return read_target(handle.get());
}

bool same_origin(const TargetUrl& a, const TargetUrl& b) {
    // The scheme is already lowercase from read_target; only the hosts are lowercased here.
    return a.scheme == b.scheme && lower_ascii(a.host) == lower_ascii(b.host) && a.port == b.port;
}

std::optional<PublicTarget> resolve_public_target(const TargetUrl& target, const Resolver& resolve,
                                                  const AddressPolicy& allowed) {
    // Refuses anything is_http rejects and any target carrying a user or password.
    if (!target.is_http() || target.has_credentials) return std::nullopt;
    std::string host = lower_ascii(target.lookup_host);
    while (!host.empty() && host.back() == '.') host.pop_back();
    if (host.empty() || local_name(host)) return std::nullopt;
    // libcurl hands IPv6 literals over in their brackets.
    if (host.front() == '[' && host.back() == ']') {
        auto literal = IpAddress::parse(std::string_view(host).substr(1, host.size() - 2));
        if (!literal || !allowed(*literal)) return std::nullopt;
        return PublicTarget{};
    }
    // An unbracketed literal skips the lookup as well.
    if (auto literal = IpAddress::parse(host)) {
        if (!allowed(*literal)) return std::nullopt;
        // A literal needs no lookup, so an empty PublicTarget is returned.
        return PublicTarget{};
    }
    auto addresses = resolve(host, target.port);
    if (!addresses || addresses->empty()) return std::nullopt;
    // Every resolved address has to pass, not just one: a name that resolves to one allowed and
    // one refused address is refused as a whole.
    for (const auto& address : *addresses)
        if (!allowed(address)) return std::nullopt;
    // Returns the first of the addresses that were checked, for connect_to_entry.
    return PublicTarget{addresses->front()};
}

std::string connect_to_entry(const IpAddress& address, uint16_t port) {
    const std::string host = address.v6 ? "[" + address.text() + "]" : address.text();
    return "::" + host + ":" + std::to_string(port);
}

}  // namespace ulvo::forwarder

/*
 * Turns address text into a TargetUrl using libcurl's URL parser, after first cleaning the text
 * the way a browser would. It also reads redirect targets against the address that sent them and
 * decides whether a target may be relayed when only public addresses are allowed. That decision
 * turns away anything other than HTTP(S), addresses with credentials and local names. A literal IP
 * must pass the policy. A host name is resolved, every address it gives must pass, and the first
 * one is pinned. connect_to_entry turns the pinned address into a CURLOPT_CONNECT_TO entry, so
 * libcurl connects only to the address that was checked.
 */
#include "lib/net_target.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netdb.h>
#include <sys/socket.h>

#include <charconv>
#include <cstring>
#include <memory>

#include "lib/special_addresses.hpp"

namespace ulvo::forwarder {

namespace {

// Only ASCII A–Z are folded, whatever the locale; every other byte, UTF-8 included, is copied
// unchanged.
std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

}  // namespace

namespace {

struct CurlUrlDeleter {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

// Gives none both when libcurl reports an error and when the part is absent; the libcurl string is
// freed once it has been copied.
std::optional<std::string> url_part(CURLU* handle, CURLUPart part, unsigned flags = 0) {
    char* text = nullptr;
    if (curl_url_get(handle, part, &text, flags) != CURLUE_OK || !text) return std::nullopt;
    std::string out(text);
    curl_free(text);
    return out;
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
    // Text without "://" is only trimmed, never encoded.
    if (authority == std::string::npos) return kept;
    const auto rest_at = kept.find_first_of("/?#", authority + 3);
    // With no path, query or fragment there is nothing after the authority to encode, so the
    // authority itself is never escaped here.
    if (rest_at == std::string::npos) return kept;
    std::string out = kept.substr(0, rest_at);
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (size_t i = rest_at; i < kept.size(); ++i) {
        const auto byte = static_cast<unsigned char>(kept[i]);
        // '%' is left alone, so escapes already present survive. Each byte of a multibyte
        // character is encoded on its own: "é" (C3 A9) becomes "%C3%A9".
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
    // CURLU_DEFAULT_PORT makes libcurl fill in the scheme's port when none is written, such as 443
    // for https, so the port is always set for a known scheme.
    auto port = url_part(handle, CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!url || !scheme) return std::nullopt;
    target.url = *url;
    target.scheme = lower_ascii(*scheme);
    target.host = url_part(handle, CURLUPART_HOST).value_or("");
    // CURLU_PUNYCODE gives the ASCII form of an internationalised name; when that cannot be had,
    // the host as read is used.
    target.lookup_host = url_part(handle, CURLUPART_HOST, CURLU_PUNYCODE).value_or(target.host);
    if (port) {
        unsigned value = 0;
        // The port is taken only when the whole text is a decimal number up to 65535; otherwise it
        // stays 0.
        auto [end, error] = std::from_chars(port->data(), port->data() + port->size(), value);
        if (error == std::errc() && end == port->data() + port->size() && value <= 65535) target.port = uint16_t(value);
    }
    const auto user = url_part(handle, CURLUPART_USER);
    const auto password = url_part(handle, CURLUPART_PASSWORD);
    target.has_credentials = (user && !user->empty()) || (password && !password->empty());
    return target;
}

// The caller passes a name that is already lower-cased and stripped of trailing dots, so
// "LocalHost." is caught too.
bool local_name(const std::string& host) {
    return host == "localhost" || host.ends_with(".localhost") || host.ends_with(".local") ||
           host.ends_with(".localdomain");
}

}  // namespace

// inet_pton needs a NUL-terminated string, hence the copy. IPv4 is tried first, and v6 is set
// before the second attempt so that a successful IPv6 parse comes back flagged. Brackets make both
// attempts fail.
std::optional<IpAddress> IpAddress::parse(std::string_view text) {
    const std::string copy(text);
    IpAddress address;
    if (inet_pton(AF_INET, copy.c_str(), address.bytes.data()) == 1) return address;
    address.v6 = true;
    if (inet_pton(AF_INET6, copy.c_str(), address.bytes.data()) == 1) return address;
    return std::nullopt;
}

std::string IpAddress::text() const {
    char buffer[INET6_ADDRSTRLEN] = {};
    inet_ntop(v6 ? AF_INET6 : AF_INET, bytes.data(), buffer, sizeof buffer);
    return buffer;
}

bool is_public_ip(const IpAddress& address) {
    return address.v6 ? ipv6_is_public(address.bytes) : ipv4_is_public(address.bytes.data());
}

// The port is passed as the service text. The SOCK_STREAM hint keeps the other socket types from
// adding repeated entries. Families other than IPv4 and IPv6 are skipped, so the result can be an
// empty vector, which resolve_public_target refuses.
std::optional<std::vector<IpAddress>> system_resolve(const std::string& host, uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0) return std::nullopt;
    std::vector<IpAddress> addresses;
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

// CURLU_NON_SUPPORT_SCHEME lets any scheme parse; limiting targets to HTTP(S) is left to
// resolve_public_target. Relative text fails here because no base is set.
std::optional<TargetUrl> parse_target(std::string_view text) {
    CurlUrl handle(curl_url());
    if (!handle) return std::nullopt;
    const std::string normalised = normalise_address(text);
    if (curl_url_set(handle.get(), CURLUPART_URL, normalised.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    return read_target(handle.get());
}

// The base is set first, so a relative Location such as "/next" replaces only the base's path,
// while an absolute one replaces it all.
std::optional<TargetUrl> resolve_location(const TargetUrl& base, std::string_view location) {
    CurlUrl handle(curl_url());
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, base.url.c_str(), 0) != CURLUE_OK) return std::nullopt;
    const std::string normalised = normalise_address(location);
    if (curl_url_set(handle.get(), CURLUPART_URL, normalised.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    return read_target(handle.get());
}

bool same_origin(const TargetUrl& a, const TargetUrl& b) {
    return a.scheme == b.scheme && lower_ascii(a.host) == lower_ascii(b.host) && a.port == b.port;
}

std::optional<PublicTarget> resolve_public_target(const TargetUrl& target, const Resolver& resolve,
                                                  const AddressPolicy& allowed) {
    if (!target.is_http() || target.has_credentials) return std::nullopt;
    // Trailing dots are removed before the checks, so "localhost." and "x.local." are refused like
    // their forms without the dot.
    std::string host = lower_ascii(target.lookup_host);
    while (!host.empty() && host.back() == '.') host.pop_back();
    if (host.empty() || local_name(host)) return std::nullopt;
    // libcurl hands IPv6 literals over in their brackets.
    if (host.front() == '[' && host.back() == ']') {
        auto literal = IpAddress::parse(std::string_view(host).substr(1, host.size() - 2));
        if (!literal || !allowed(*literal)) return std::nullopt;
        // A literal address needs no lookup, so nothing is pinned: the connection can only go to
        // that address.
        return PublicTarget{};
    }
    if (auto literal = IpAddress::parse(host)) {
        if (!allowed(*literal)) return std::nullopt;
        return PublicTarget{};
    }
    // The port is handed to the resolver as well, and any failed or empty lookup refuses the
    // target.
    auto addresses = resolve(host, target.port);
    if (!addresses || addresses->empty()) return std::nullopt;
    // Every resolved address must pass, not just the one that is pinned; a name with even one
    // refused address is turned away.
    for (const auto& address : *addresses)
        if (!allowed(address)) return std::nullopt;
    return PublicTarget{addresses->front()};
}

std::string connect_to_entry(const IpAddress& address, uint16_t port) {
    const std::string host = address.v6 ? "[" + address.text() + "]" : address.text();
    return "::" + host + ":" + std::to_string(port);
}

}  // namespace ulvo::forwarder

/*
 * Decides whether a URL is one the radio command may fetch, by parsing it with libcurl's URL API
 * and checking its parts in turn. The scheme must be https, with no user, password or fragment,
 * and the port absent or 443. The host must then be the broadcast host with one of its two paths,
 * or a one-label subdomain of the directory's api host with one of its JSON paths.
 */
#include "commands/radio/radio_directory_url.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>

namespace ulvo {

namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// Returns nullopt both when the part is absent and on any other getter error, so a missing port or
// user counts as not given. The libcurl copy is freed once it has been copied into the string.
std::optional<std::string> part(CURLU* url, CURLUPart which) {
    char* text = nullptr;
    if (curl_url_get(url, which, &text, 0) != CURLUE_OK || !text) return std::nullopt;
    std::string value(text);
    curl_free(text);
    return value;
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool is_label_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; }

bool is_directory_host(const std::string& host) {
    const std::string suffix = std::string(".api.") + std::string(kRadioDirectoryDomain);
    // The host must be longer than the suffix, so the label in front is never empty. For example,
    // "de1.api.radio-browser.info" leaves the label "de1".
    if (host.size() <= suffix.size() || !host.ends_with(suffix)) return false;
    const auto label = std::string_view(host).substr(0, host.size() - suffix.size());
    // Only letters, digits and "-" are allowed, so a label with a dot, such as "a.b", is refused
    // and only one level below "api" is accepted.
    return std::all_of(label.begin(), label.end(), is_label_char);
}

bool is_uuid(std::string_view text) {
    if (text.size() != 36) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        // The 8-4-4-4-12 layout: hyphens at offsets 8, 13, 18 and 23, and hex digits of either
        // case everywhere else.
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    return true;
}

bool is_directory_path(std::string_view path) {
    static constexpr std::array<std::string_view, 4> kExact = {"/json/countries", "/json/languages", "/json/servers",
                                                               "/json/stations/search"};
    if (std::find(kExact.begin(), kExact.end(), path) != kExact.end()) return true;
    constexpr std::string_view kByUuid = "/json/stations/byuuid/";
    return path.starts_with(kByUuid) && is_uuid(path.substr(kByUuid.size()));
}

bool is_broadcast_path(std::string_view path) {
    return path == "/api/voice/broadcast/channel/list" || path == "/api/voice/broadcast/channel/currentinfo";
}

}  // namespace

bool radio_directory_url(std::string_view text) {
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (!url) return false;
    const std::string owned(text);
    // Dots and percent escapes stay as written: the path must match the list as it is sent.
    if (curl_url_set(url.get(), CURLUPART_URL, owned.c_str(), CURLU_PATH_AS_IS | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return false;
    if (lower(part(url.get(), CURLUPART_SCHEME).value_or("")) != "https") return false;
    if (part(url.get(), CURLUPART_USER) || part(url.get(), CURLUPART_PASSWORD) || part(url.get(), CURLUPART_FRAGMENT))
        return false;
    // An explicit ":443" is accepted. Any other port is refused.
    if (auto port = part(url.get(), CURLUPART_PORT); port && *port != "443") return false;
    const std::string host = lower(part(url.get(), CURLUPART_HOST).value_or(""));
    // The host is compared lower-cased, but the path is compared exactly, so "/JSON/servers" is
    // refused.
    const std::string path = part(url.get(), CURLUPART_PATH).value_or("");
    if (host == kBroadcastApiHost) return is_broadcast_path(path);
    return is_directory_host(host) && is_directory_path(path);
}

}  // namespace ulvo

#include "commands/radio/radio_fetch.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "commands/network/http_proxy.hpp"
#include "lib/manifest.hpp"
#include "lib/utf8_repair.hpp"

namespace ulvo {

namespace {

constexpr std::string_view kProjectPage = "https://github.com/tovrek/UlvoPlayer";
constexpr std::string_view kConnectFailed = "电台接口连接失败";
constexpr std::string_view kTooLarge = "电台响应超出容量";
constexpr std::string_view kUnreadable = "无法读取电台响应";
constexpr std::string_view kBadEncoding = "电台响应编码无效";
constexpr std::string_view kNoClient = "无法初始化电台网络服务";
constexpr long kMinTimeoutMs = 500;
constexpr long kMaxTimeoutMs = 8000;
constexpr long kMaxConnectMs = 3000;

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

enum class Stop { None, Status, TooLarge };

// Shared by both callbacks through the HEADERDATA and WRITEDATA pointers. It lives on
// fetch_radio_json's stack for the whole transfer.
struct Exchange {
    long status = 0;
    std::map<std::string, std::vector<std::string>> kept;  // "cache-control", "pragma"
    std::string body;
    Stop stop = Stop::None;
};

std::string trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::optional<uint64_t> number(std::string_view text) {
    // Nineteen digits is the most allowed, so the value cannot overflow uint64:
    // 9999999999999999999 is below 2^64.
    if (text.empty() || text.size() > 19) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + uint64_t(c - '0');
    }
    return value;
}

// The head is judged when its blank line arrives: an answer that is not a success, or one that
// announces too much, ends the transfer before any body byte is read.
size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto& exchange = *static_cast<Exchange*>(user);
    const size_t length = size * count;
    const std::string_view line(data, length);
    if (line.starts_with("HTTP/")) {
        // Each status line starts a new response, for example after a 1xx answer, so headers kept
        // from an earlier one are dropped.
        exchange.kept.clear();
        const auto space = line.find(' ');
        exchange.status =
            space == std::string_view::npos ? 0 : std::atol(std::string(line.substr(space + 1, 3)).c_str());
        return length;
    }
    const auto colon = line.find(':');
    if (colon != std::string_view::npos) {
        const std::string name = lower(trim(line.substr(0, colon)));
        const std::string value = trim(line.substr(colon + 1));
        if (name == "cache-control" || name == "pragma") exchange.kept[name].push_back(value);
        // Only a success announces a body worth measuring. For example, a declared 2000000 exceeds
        // the 1048576 limit and aborts.
        if (name == "content-length" && exchange.status >= 200 && exchange.status <= 299) {
            if (auto declared = number(value); declared && *declared > kRadioBodyLimit) {
                exchange.stop = Stop::TooLarge;
                return 0;
            }
        }
        return length;
    }
    // A 1xx head passes on, since its status is below 300.
    if (trim(line).empty() && exchange.status >= 300) {
        exchange.stop = Stop::Status;
        return 0;
    }
    return length;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto& exchange = *static_cast<Exchange*>(user);
    const size_t length = size * count;
    // A running total bounds bodies that have no Content-Length or understate it. Returning 0
    // makes libcurl abort the transfer.
    if (exchange.body.size() + length > kRadioBodyLimit) {
        exchange.stop = Stop::TooLarge;
        return 0;
    }
    exchange.body.append(data, length);
    return length;
}

// Errors raised while resolving, connecting, negotiating TLS or sending mean no answer was read.
// They are reported as a connection failure.
bool is_send_failure(CURLcode code) {
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
        case CURLE_OPERATION_TIMEDOUT:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SEND_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
            return true;
        default:
            return false;
    }
}

Json kept_headers(const Exchange& exchange) {
    Json headers = Json::object();
    for (const auto& [name, values] : exchange.kept) {
        std::string joined;
        // Repeated headers are joined, so "no-cache" and "max-age=0" become "no-cache, max-age=0".
        for (const auto& value : values) joined += (joined.empty() ? "" : ", ") + value;
        headers[name] = joined;
    }
    return headers;
}

}  // namespace

// Of the form "UlvoPlayer/<version> (+<project page>)".
std::string radio_user_agent() {
    return "UlvoPlayer/" + std::string(kAppVersion) + " (+" + std::string(kProjectPage) + ")";
}

CommandResult fetch_radio_json(const RadioFetch& request) {
    std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
    std::unique_ptr<curl_slist, ListDeleter> headers(curl_slist_append(nullptr, "Accept: application/json"));
    if (!handle || !headers) return CommandResult::failure(std::string(kNoClient));
    // The min is taken in uint64 first, so the cast to long cannot overflow, and then the clamp
    // raises small values: 100 gives 500, 20000 gives 8000, and 3000 stays 3000.
    const long total = std::clamp(static_cast<long>(std::min<uint64_t>(request.timeout_ms, kMaxTimeoutMs)),
                                  kMinTimeoutMs, kMaxTimeoutMs);
    Exchange exchange;
    CURL* h = handle.get();
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    // Needed in a threaded host, so that libcurl does not use signals for its timeouts.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, total);
    // The connect phase gets at most 3000 ms, and never more than the total.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, std::min(total, kMaxConnectMs));
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_USERAGENT, request.user_agent.c_str());
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &exchange);
    apply_proxy_settings_to_curl(h, request.proxy);

    const CURLcode code = curl_easy_perform(h);
    // A non-success status is a successful command with an empty body, so the caller sees the code
    // itself.
    if (exchange.stop == Stop::Status)
        return CommandResult::success({{"statusCode", exchange.status}, {"headers", Json::object()}, {"body", ""}});
    if (exchange.stop == Stop::TooLarge) return CommandResult::failure(std::string(kTooLarge));
    if (code != CURLE_OK) {
        // A status of 0 means no status line ever arrived.
        const bool before_answer = exchange.status == 0;
        return CommandResult::failure(
            std::string(before_answer || is_send_failure(code) ? kConnectFailed : kUnreadable));
    }
    // A body that repair_utf8 would change is refused rather than returned altered.
    if (repair_utf8(exchange.body) != exchange.body) return CommandResult::failure(std::string(kBadEncoding));
    return CommandResult::success(
        {{"statusCode", exchange.status}, {"headers", kept_headers(exchange)}, {"body", std::move(exchange.body)}});
}

}  // namespace ulvo

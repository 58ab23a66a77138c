/*
 * Sends one call to the service over libcurl and follows its redirect chain by hand, one request
 * per hop. send_service_call parses the origin and the first URL, then loops: each hop goes
 * through send_hop with whatever time is left of one overall deadline. send_hop builds a fresh
 * easy handle, applies the caller's setup, adds the headers and collects the body under a size
 * cap. An answer that is not a usable redirect is decoded and returned. Otherwise the next address
 * is checked before the method, body and cookie flag carry over to the next hop.
 */
#include "commands/account/netease_request.hpp"

#include <curl/curl.h>

#include <chrono>
#include <memory>

#include "commands/network/network.hpp"
#include "lib/net_target.hpp"

namespace ulvo {

namespace {

constexpr const char* kUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 "
    "Safari/537.36";

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

struct Collected {
    std::string bytes;
    bool too_large = false;
};

// libcurl write callback. Returning fewer bytes than offered makes curl_easy_perform fail, so the
// transfer stops once the cap would be passed. too_large lets send_hop report the size instead of
// a write error. Example: with 10 bytes below the cap held, a 16-byte chunk is refused whole.
size_t collect(char* data, size_t size, size_t count, void* user) {
    auto* collected = static_cast<Collected*>(user);
    const size_t length = size * count;
    if (collected->bytes.size() + length > kServiceBodyCap) {
        collected->too_large = true;
        return 0;
    }
    collected->bytes.append(data, length);
    return length;
}

bool is_redirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

struct Hop {
    std::string method;
    std::string url;
    std::optional<std::string> body;
    // Whether this hop may carry the session cookie; once false it stays false for the rest of the
    // chain.
    bool with_cookie;
};

struct HopAnswer {
    long status = 0;
    std::string content_type;
    std::string location;  // resolved by libcurl; empty when none
    std::string body;
};

std::variant<HopAnswer, std::string> send_hop(const ServiceCall& call, const Hop& hop, long remaining_ms,
                                              const std::function<void(CURL*)>& setup) {
    std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
    if (!handle) return std::string("cannot create an HTTP client");
    CURL* h = handle.get();
    // The caller's setup runs first, so the options set below override any it sets for the same
    // keys.
    setup(h);
    curl_easy_setopt(h, CURLOPT_URL, hop.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are never followed by libcurl, so send_service_call can check each hop and drop
    // the cookie itself.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, remaining_ms);
    // An empty string asks libcurl to offer every encoding it supports and to decode the answer
    // itself.
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    // libcurl's own cookie engine stays off: the session lives in the login window's store only.
    curl_slist* raw = nullptr;
    const bool post = hop.method == "POST";
    if (post) {
        raw = curl_slist_append(raw, "Content-Type: application/x-www-form-urlencoded");
        raw = curl_slist_append(raw, ("Origin: " + call.origin).c_str());
    }
    raw = curl_slist_append(raw, ("Referer: " + call.origin + "/").c_str());
    raw = curl_slist_append(raw, (std::string("User-Agent: ") + kUserAgent).c_str());
    if (hop.with_cookie && !call.cookie.empty()) raw = curl_slist_append(raw, ("Cookie: " + call.cookie).c_str());
    std::unique_ptr<curl_slist, ListDeleter> headers(raw);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    // Kept alive until curl_easy_perform returns, since CURLOPT_POSTFIELDS holds only the pointer.
    const std::string body = hop.body.value_or("");
    if (post) {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
    } else {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }
    Collected collected;
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &collected);
    const CURLcode code = curl_easy_perform(h);
    // Checked before the result code, because the refused chunk makes curl_easy_perform report a
    // write error.
    if (collected.too_large) return std::string("服务器返回的内容过大（response body too large）");
    if (code != CURLE_OK) return transport_failure_text(code);
    HopAnswer answer;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &answer.status);
    char* text = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &text) == CURLE_OK && text) answer.content_type = text;
    text = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &text) == CURLE_OK && text) answer.location = text;
    answer.body = std::move(collected.bytes);
    return answer;
}

}  // namespace

std::variant<ServiceAnswer, std::string> send_service_call(const ServiceCall& call,
                                                           const std::function<void(CURL*)>& setup) {
    const auto service = forwarder::parse_target(call.origin);
    const auto first = forwarder::parse_target(call.url);
    if (!service || !first) return std::string("invalid path");
    // A body is kept only for POST. The first hop carries the cookie only when its URL shares the
    // service's origin.
    Hop hop{call.method, first->url, call.method == "POST" ? call.body : std::nullopt,
            forwarder::same_origin(*first, *service)};
    // One deadline for the whole chain: each hop gets only what is left, so redirects cannot
    // stretch the call past 8000 ms.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kServiceTimeoutMs);
    for (long redirects = 0;; ++redirects) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return transport_failure_text(CURLE_OPERATION_TIMEDOUT);
        auto sent = send_hop(call, hop, long(left.count()), setup);
        if (auto* error = std::get_if<std::string>(&sent)) return *error;
        auto& answer = std::get<HopAnswer>(sent);
        if (!is_redirect(answer.status) || answer.location.empty())
            return ServiceAnswer{uint16_t(answer.status),
                                 decode_http_text(std::move(answer.body), answer.content_type)};
        // redirects counts hops already followed. With the limit of 10, ten redirects are followed
        // and an eleventh redirect answer ends the call.
        if (redirects >= kServiceMaxRedirects) return transport_failure_text(CURLE_TOO_MANY_REDIRECTS);
        auto next = forwarder::parse_target(answer.location);
        if (!next || !next->is_http()) return transport_failure_text(CURLE_UNSUPPORTED_PROTOCOL);
        // An answer that points elsewhere (this machine, the local network, another site) is
        // never fetched on the service's behalf, and its body never reaches the page.
        if (call.may_follow && !call.may_follow(next->url)) return std::string(kServiceRedirectRefused);
        // As browsers do: 303, and 301/302 after a POST, go on as a GET without the body.
        if (answer.status == 303 || ((answer.status == 301 || answer.status == 302) && hop.method == "POST")) {
            hop.method = "GET";
            hop.body.reset();
        }
        hop.with_cookie = hop.with_cookie && forwarder::same_origin(*next, *service);
        hop.url = next->url;
    }
}

}  // namespace ulvo

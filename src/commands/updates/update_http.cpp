#include "commands/updates/update_http.hpp"

#include <curl/curl.h>

#include <memory>

#include "commands/network/http_proxy.hpp"
#include "lib/manifest.hpp"

namespace ulvo {

namespace {

constexpr long kMaxRedirects = 10;

struct Transfer {
    CURL* handle = nullptr;
    const UpdateRequest* request = nullptr;
    const std::function<void(const UpdateResponseHead&)>* on_head = nullptr;
    const std::function<void(std::string_view)>* on_piece = nullptr;
    bool started = false;
    long status = 0;
    std::string reason;
    uint64_t received = 0;
    std::optional<UpdateFetchError> stopped;
};

size_t header_line(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    // Each response of a redirect chain starts with its status line; the last one counts.
    if (line.substr(0, 5) == "HTTP/") {
        const size_t code = line.find(' ');
        const size_t reason = code == std::string_view::npos ? code : line.find(' ', code + 1);
        std::string_view text = reason == std::string_view::npos ? std::string_view() : line.substr(reason + 1);
        while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
        transfer->reason = std::string(text);
    }
    return size * count;
}

bool start_body(Transfer& transfer) {
    transfer.started = true;
    curl_easy_getinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &transfer.status);
    if (transfer.status < 200 || transfer.status > 299) return false;
    curl_off_t length = -1;
    curl_easy_getinfo(transfer.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    UpdateResponseHead head;
    if (length >= 0) head.content_length = uint64_t(length);
    const uint64_t cap = transfer.request->max_body_bytes;
    if (cap && head.content_length && *head.content_length > cap) {
        transfer.stopped =
            UpdateFetchError{UpdateFetchError::Kind::TooLarge,
                             "the body is larger than the limit of " + std::to_string(cap) +
                                 " bytes (the server announced " + std::to_string(*head.content_length) + ")"};
        return false;
    }
    (*transfer.on_head)(head);
    return true;
}

size_t body_piece(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t length = size * count;
    if (!transfer->started && !start_body(*transfer)) return CURL_WRITEFUNC_ERROR;
    transfer->received += length;
    const uint64_t cap = transfer->request->max_body_bytes;
    if (cap && transfer->received > cap) {
        transfer->stopped = UpdateFetchError{UpdateFetchError::Kind::TooLarge,
                                             "the body is larger than the limit of " + std::to_string(cap) + " bytes"};
        return CURL_WRITEFUNC_ERROR;
    }
    (*transfer->on_piece)(std::string_view(data, length));
    return length;
}

std::string status_text(long status, const std::string& reason) {
    std::string text = std::to_string(status);
    if (!reason.empty()) text += " " + reason;
    return "`Download request failed with status: " + text + "`";
}

}  // namespace

std::string updater_user_agent() { return std::string(kProductName) + "-updater/" + std::string(kAppVersion); }

std::optional<UpdateFetchError> fetch_for_update(const UpdateRequest& request,
                                                 const std::function<void(const UpdateResponseHead&)>& on_head,
                                                 const std::function<void(std::string_view)>& on_piece) {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), curl_easy_cleanup);
    if (!handle) return UpdateFetchError{UpdateFetchError::Kind::Transport, "could not start an HTTP request"};
    CURL* h = handle.get();
    Transfer transfer{h, &request, &on_head, &on_piece};
    curl_slist* headers = nullptr;
    for (const auto& header : request.headers) headers = curl_slist_append(headers, header.c_str());
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(headers, curl_slist_free_all);
    const char* protocols = request.plain_http_allowed ? "http,https" : "https";
    curl_easy_setopt(h, CURLOPT_URL, request.address.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, updater_user_agent().c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_list.get());
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, long(request.connect_timeout.count()));
    // Below one byte a second for the whole silence limit: nothing arrived in that time.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, long(request.silence_timeout.count()));
    curl_easy_setopt(h, CURLOPT_TIMEOUT, long(request.total_timeout.count()));
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, header_line);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, body_piece);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    if (request.proxy) {
        curl_easy_setopt(h, CURLOPT_PROXY, request.proxy->c_str());
        curl_easy_setopt(h, CURLOPT_PROXYTYPE, long(CURLPROXY_HTTP));
        curl_easy_setopt(h, CURLOPT_NOPROXY, kProxyBypassList);
    } else {
        curl_easy_setopt(h, CURLOPT_PROXY, "");
    }
    const CURLcode code = curl_easy_perform(h);
    if (transfer.stopped) return transfer.stopped;
    if (!transfer.started) curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &transfer.status);
    if (transfer.status != 0 && (transfer.status < 200 || transfer.status > 299))
        return UpdateFetchError{UpdateFetchError::Kind::Status, status_text(transfer.status, transfer.reason)};
    if (code != CURLE_OK) return UpdateFetchError{UpdateFetchError::Kind::Transport, curl_easy_strerror(code)};
    if (!transfer.started && !start_body(transfer)) {
        if (transfer.stopped) return transfer.stopped;
        return UpdateFetchError{UpdateFetchError::Kind::Status, status_text(transfer.status, transfer.reason)};
    }
    return std::nullopt;
}

}  // namespace ulvo

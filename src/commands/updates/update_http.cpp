/*
 * Runs one blocking libcurl GET for the updater and reports nullopt or the UpdateFetchError that
 * ended it. A Transfer on the stack is shared by two callbacks: header_line keeps the reason
 * phrase of each status line, and body_piece calls start_body on the first piece, which reads the
 * status and length, applies the body cap and calls on_head before on_piece sees data. After
 * curl_easy_perform returns, a recorded stop is reported first, then a non-2xx status, then a
 * libcurl failure; a 2xx response with no body still passes through start_body.
 */
#include "commands/updates/update_http.hpp"

#include <curl/curl.h>

#include <memory>

#include "commands/network/http_proxy.hpp"
#include "lib/manifest.hpp"

namespace ulvo {

namespace {

constexpr long kMaxRedirects = 10;

// Shared by both callbacks through the user pointer; it borrows the caller's request and
// callbacks, which outlive curl_easy_perform. `stopped` holds a cap violation that a callback
// turned into a write error.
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
        // The phrase follows the second space: "HTTP/1.1 404 Not Found\r\n" gives "Not Found". A
        // status line with no phrase sets it empty, clearing the phrase of an earlier redirect.
        const size_t reason = code == std::string_view::npos ? code : line.find(' ', code + 1);
        std::string_view text = reason == std::string_view::npos ? std::string_view() : line.substr(reason + 1);
        while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
        transfer->reason = std::string(text);
    }
    return size * count;
}

bool start_body(Transfer& transfer) {
    transfer.started = true;
    // Read at the first body piece, after redirects, so it is the final response's code.
    curl_easy_getinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &transfer.status);
    // No stop is recorded for a bad status; fetch_for_update builds that error from `status` and
    // `reason`.
    if (transfer.status < 200 || transfer.status > 299) return false;
    curl_off_t length = -1;
    curl_easy_getinfo(transfer.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    UpdateResponseHead head;
    if (length >= 0) head.content_length = uint64_t(length);
    const uint64_t cap = transfer.request->max_body_bytes;
    // A cap of zero means none; an announced length over the cap refuses the body before on_head
    // runs.
    if (cap && head.content_length && *head.content_length > cap) {
        transfer.stopped =
            UpdateFetchError{UpdateFetchError::Kind::TooLarge,
                             {"下载内容超过了 " + std::to_string(cap) + " 字节的上限",
                              "the body is larger than the limit of " + std::to_string(cap) +
                                  " bytes (the server announced " + std::to_string(*head.content_length) + ")"}};
        return false;
    }
    (*transfer.on_head)(head);
    return true;
}

size_t body_piece(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t length = size * count;
    // Returning CURL_WRITEFUNC_ERROR makes curl_easy_perform fail; the recorded status or stop
    // then decides which error is reported.
    if (!transfer->started && !start_body(*transfer)) return CURL_WRITEFUNC_ERROR;
    transfer->received += length;
    const uint64_t cap = transfer->request->max_body_bytes;
    // The running total is checked even when the announced length fit, and the piece that crosses
    // the cap is never passed to on_piece.
    if (cap && transfer->received > cap) {
        transfer->stopped =
            UpdateFetchError{UpdateFetchError::Kind::TooLarge,
                             {"下载内容超过了 " + std::to_string(cap) + " 字节的上限",
                              "the body is larger than the limit of " + std::to_string(cap) + " bytes"}};
        return CURL_WRITEFUNC_ERROR;
    }
    (*transfer->on_piece)(std::string_view(data, length));
    return length;
}

UpdateFetchError status_error(long status, const std::string& reason) {
    std::string text = std::to_string(status);
    if (!reason.empty()) text += " " + reason;
    return {UpdateFetchError::Kind::Status,
            {"服务器拒绝了请求（HTTP " + text + "）", "`Download request failed with status: " + text + "`"}};
}

// What the common transfer failures mean to a user; the library's own words go to the log.
std::string transport_reading(CURLcode code) {
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
            return "无法解析服务器地址";
        case CURLE_COULDNT_RESOLVE_PROXY:
            return "无法解析代理服务器地址";
        case CURLE_COULDNT_CONNECT:
            return "无法连接到服务器";
        case CURLE_OPERATION_TIMEDOUT:
            return "网络请求超时";
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CERTPROBLEM:
            return "无法建立安全连接（HTTPS 证书或握手失败）";
        case CURLE_UNSUPPORTED_PROTOCOL:
            return "地址使用了不允许的协议（只允许 HTTPS）";
        case CURLE_TOO_MANY_REDIRECTS:
            return "重定向次数过多";
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE:
            return "连接中断，数据没有收完";
        default:
            return "网络请求失败";
    }
}

}  // namespace

std::string updater_user_agent() { return std::string(kProductName) + "-updater/" + std::string(kAppVersion); }

std::optional<UpdateFetchError> fetch_for_update(const UpdateRequest& request,
                                                 const std::function<void(const UpdateResponseHead&)>& on_head,
                                                 const std::function<void(std::string_view)>& on_piece) {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), curl_easy_cleanup);
    if (!handle)
        return UpdateFetchError{UpdateFetchError::Kind::Transport,
                                {"无法发起网络请求", "could not start an HTTP request"}};
    CURL* h = handle.get();
    Transfer transfer{h, &request, &on_head, &on_piece};
    curl_slist* headers = nullptr;
    for (const auto& header : request.headers) headers = curl_slist_append(headers, header.c_str());
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(headers, curl_slist_free_all);
    // Redirects get the same list, so an HTTPS-only request cannot be redirected to plain http.
    const char* protocols = request.plain_http_allowed ? "http,https" : "https";
    curl_easy_setopt(h, CURLOPT_URL, request.address.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
    // check_for_update runs several fetches at once on threads, and this keeps libcurl from using
    // signals for its timeouts.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // libcurl copies string options, so the temporary may end with this statement; the header list
    // is not copied and lives in header_list until return.
    curl_easy_setopt(h, CURLOPT_USERAGENT, updater_user_agent().c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_list.get());
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, long(request.connect_timeout.count()));
    // Below one byte a second for the whole silence limit: nothing arrived in that time.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // With a silence limit of 30, averaging under one byte a second for 30 seconds aborts the
    // transfer with a timeout.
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
        // An empty proxy string makes libcurl use no proxy, ignoring proxy environment variables.
        curl_easy_setopt(h, CURLOPT_PROXY, "");
    }
    const CURLcode code = curl_easy_perform(h);
    // A recorded cap violation is reported before the write error libcurl returns for it.
    if (transfer.stopped) return transfer.stopped;
    if (!transfer.started) curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &transfer.status);
    // A non-2xx status comes before the libcurl code, which may only be the write error from
    // start_body refusing the body.
    if (transfer.status != 0 && (transfer.status < 200 || transfer.status > 299))
        return status_error(transfer.status, transfer.reason);
    if (code != CURLE_OK)
        return UpdateFetchError{UpdateFetchError::Kind::Transport, {transport_reading(code), curl_easy_strerror(code)}};
    // A 2xx response with an empty body never reached body_piece, so start_body runs here to apply
    // the cap and call on_head.
    if (!transfer.started && !start_body(transfer)) {
        if (transfer.stopped) return transfer.stopped;
        return status_error(transfer.status, transfer.reason);
    }
    return std::nullopt;
}

}  // namespace ulvo

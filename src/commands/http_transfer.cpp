#include "commands/http_transfer.hpp"

#include "commands/active_http.hpp"

namespace ulvo {

namespace {

constexpr int kPollMs = 1000;

}  // namespace

TransferOutcome run_transfer(CURL* handle, CancelSignal* signal) {
    CURLM* multi = curl_multi_init();
    // Without a multi handle nothing runs; this is reported as out of memory, which
    // classify_http_error maps to invalid-request.
    if (!multi) return {CURLE_OUT_OF_MEMORY, false};
    curl_multi_add_handle(multi, handle);
    if (signal) signal->attach(multi);
    TransferOutcome outcome;
    int running = 1;
    while (true) {
        if (signal && signal->fired()) {
            outcome.cancelled = true;
            break;
        }
        // A multi-level failure has no per-transfer result, so it is reported as a send error,
        // which classifies as network.
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            outcome.code = CURLE_SEND_ERROR;
            break;
        }
        if (running == 0) {
            int left = 0;
            // Drains every queued message; only the DONE message for this handle sets the result.
            while (CURLMsg* message = curl_multi_info_read(multi, &left))
                if (message->msg == CURLMSG_DONE && message->easy_handle == handle) outcome.code = message->data.result;
            break;
        }
        // Waits up to kPollMs for socket activity, so a fired signal is noticed at the latest
        // after one such wait.
        curl_multi_poll(multi, nullptr, 0, kPollMs, nullptr);
    }
    // Detach before the multi handle goes, so a late cancel never wakes a freed handle.
    if (signal) signal->attach(nullptr);
    curl_multi_remove_handle(multi, handle);
    curl_multi_cleanup(multi);
    return outcome;
}

// Maps libcurl results to short labels: timeout, invalid-request, redirect, tls and
// response-too-large, with every other code, success included, falling to network.
std::string classify_http_error(CURLcode code) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return "timeout";
        case CURLE_BAD_FUNCTION_ARGUMENT:
        case CURLE_OUT_OF_MEMORY:
            return "invalid-request";
        // The first address passed the same parser, so an unusable address came from a Location.
        case CURLE_TOO_MANY_REDIRECTS:
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
            return "redirect";
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_CLIENTCERT:
        case CURLE_USE_SSL_FAILED:
            return "tls";
        case CURLE_FILESIZE_EXCEEDED:
            return "response-too-large";
        default:
            return "network";
    }
}

}  // namespace ulvo

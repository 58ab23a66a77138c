/*
 * Performs one upstream GET with a libcurl easy handle, turning its callbacks into a ReplySink's
 * on_reply and on_data calls. fetch_hop builds the header list and an optional connect-to pin,
 * points every callback at a stack Exchange, runs curl_easy_perform synchronously, then reads the
 * Exchange's flags to pick a HopOutcome. on_header gathers each reply head, and at its blank line
 * finish_head skips 1xx, stops on a redirect with Location, or delivers the reply. on_progress
 * enforces the idle timeout and the stop flag, and on_connected can veto the connected peer.
 */
#include "commands/playback/forwarder_upstream.hpp"

#include <curl/curl.h>

#include <charconv>
#include <memory>

#include "commands/playback/forwarder_http.hpp"

namespace ulvo::forwarder {

namespace {

using Clock = std::chrono::steady_clock;

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Lives on fetch_hop's stack for the single perform() call and reaches every callback through its
// user pointer; the flags set there are read afterwards to choose the outcome.
struct Exchange {
    const HopSettings& settings;
    ReplySink& sink;
    CURL* handle = nullptr;
    HeaderList headers;
    std::optional<std::string> location;
    bool reply_delivered = false;
    bool redirected = false;
    bool stopped = false;
    bool timed_out = false;
    bool address_refused = false;
    Clock::time_point last_activity = Clock::now();
};

std::string_view trim_line(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    return line;
}

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Called at the blank line that ends a reply head: decides between following, relaying and
// waiting for the next head (1xx).
bool finish_head(Exchange& exchange) {
    long status = 0;
    curl_easy_getinfo(exchange.handle, CURLINFO_RESPONSE_CODE, &status);
    // A 1xx head such as 100 Continue is skipped; the next status line clears its headers.
    if (status < 200) return true;
    // Returning false makes on_header return 0, which aborts the transfer; redirected marks that
    // abort as intended. A redirect status without Location is relayed like any other reply.
    if (is_redirect_status(status) && exchange.location) {
        exchange.redirected = true;
        return false;
    }
    UpstreamReply reply{status, exchange.headers, declared_length(exchange.headers)};
    // Set before on_reply, so a reply the sink declines still ends as Streamed with stopped set.
    exchange.reply_delivered = true;
    if (!exchange.sink.on_reply(reply)) {
        exchange.stopped = true;
        return false;
    }
    exchange.last_activity = Clock::now();
    return true;
}

size_t on_header(char* buffer, size_t size, size_t count, void* user) {
    auto& exchange = *static_cast<Exchange*>(user);
    const size_t length = size * count;
    const std::string_view line = trim_line(std::string_view(buffer, length));
    exchange.last_activity = Clock::now();
    // Each status line starts a fresh head, so headers of an interim or earlier head never reach
    // the next.
    if (line.starts_with("HTTP/")) {
        exchange.headers.clear();
        exchange.location.reset();
        return length;
    }
    if (line.empty()) return finish_head(exchange) ? length : 0;
    const auto colon = line.find(':');
    // Lines without a colon and folded continuation lines are skipped, not joined.
    if (colon == std::string_view::npos || line.front() == ' ' || line.front() == '\t') return length;
    std::string name(line.substr(0, colon));
    std::string value(trim_blanks(line.substr(colon + 1)));
    if (lower_ascii(name) == "location" && !exchange.location) exchange.location = value;
    exchange.headers.emplace_back(std::move(name), std::move(value));
    return length;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto& exchange = *static_cast<Exchange*>(user);
    const size_t length = size * count;
    // Body bytes arriving before a reply has been delivered are accepted and dropped.
    if (!exchange.reply_delivered) return length;
    if (!exchange.sink.on_data(data, length)) {
        exchange.stopped = true;
        return 0;
    }
    exchange.last_activity = Clock::now();
    return length;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& exchange = *static_cast<Exchange*>(user);
    // A nonzero return aborts the transfer; the flag tells fetch_hop and classify_failure which
    // cause it was.
    if (exchange.settings.stopping && exchange.settings.stopping->load()) {
        exchange.stopped = true;
        return 1;
    }
    // With idle_timeout 30000 ms, more than 30 s without any header or body data aborts, even in
    // the middle of a body.
    if (Clock::now() - exchange.last_activity > exchange.settings.idle_timeout) {
        exchange.timed_out = true;
        return 1;
    }
    return 0;
}

int on_connected(void* user, char* peer_ip, char*, int, int) {
    auto& exchange = *static_cast<Exchange*>(user);
    // A missing peer address is passed as an empty string; whatever fails to parse or fails the
    // policy aborts before the request is sent.
    const auto peer = IpAddress::parse(peer_ip ? peer_ip : "");
    if (!peer || !(*exchange.settings.connected_check)(*peer)) {
        exchange.address_refused = true;
        return CURL_PREREQFUNC_ABORT;
    }
    return CURL_PREREQFUNC_OK;
}

bool configure(CURL* handle, Exchange& exchange, curl_slist* header_list, char* error_buffer) {
    const HopSettings& settings = exchange.settings;
    bool ok = true;
    // Each failed option clears ok, but later ones are still set. Redirects are not followed,
    // protocols are limited to http and https, and a proxy's CONNECT reply is kept out of
    // on_header.
    const auto set = [&ok](CURLcode code) { ok = ok && code == CURLE_OK; };
    set(curl_easy_setopt(handle, CURLOPT_URL, settings.target->url.c_str()));
    set(curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https"));
    set(curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"));
    set(curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L));
    set(curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L));
    set(curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L));
    set(curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer));
    set(curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, long(settings.connect_timeout.count())));
    set(curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, kRelayChunkBytes));
    set(curl_easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L));
    set(curl_easy_setopt(handle, CURLOPT_HTTPHEADER, header_list));
    set(curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header));
    set(curl_easy_setopt(handle, CURLOPT_HEADERDATA, &exchange));
    set(curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body));
    set(curl_easy_setopt(handle, CURLOPT_WRITEDATA, &exchange));
    set(curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L));
    set(curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, on_progress));
    set(curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &exchange));
    if (settings.connected_check) {
        set(curl_easy_setopt(handle, CURLOPT_PREREQFUNCTION, on_connected));
        set(curl_easy_setopt(handle, CURLOPT_PREREQDATA, &exchange));
    }
    // The proxy hook runs after every other option, and what it sets is not counted in ok.
    if (settings.apply_proxy) settings.apply_proxy(handle);
    return ok;
}

std::string failure_text(CURLcode code, const char* error_buffer) {
    // fetch_hop zeroes the buffer, so an empty one means libcurl wrote no detail.
    if (error_buffer[0] != '\0') return error_buffer;
    return curl_easy_strerror(code);
}

UpstreamFailure classify_failure(const Exchange& exchange, CURLcode code, const char* error_buffer) {
    UpstreamFailure failure;
    if (exchange.timed_out) {
        // Integer seconds: 30000 ms gives "no reply within 30 s", and 1500 ms gives 1 s.
        failure.text = "no reply within " + std::to_string(exchange.settings.idle_timeout.count() / 1000) + " s";
        failure.timeout = true;
        return failure;
    }
    failure.text = failure_text(code, error_buffer);
    failure.timeout = code == CURLE_OPERATION_TIMEDOUT;
    // An operation timeout counts both as a timeout and as a connect failure.
    failure.connect = code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST ||
                      code == CURLE_COULDNT_RESOLVE_PROXY || code == CURLE_SSL_CONNECT_ERROR ||
                      code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_OPERATION_TIMEDOUT;
    failure.body = code == CURLE_PARTIAL_FILE;
    failure.decode = code == CURLE_BAD_CONTENT_ENCODING;
    return failure;
}

std::string read_error_kind(const Exchange& exchange, CURLcode code) {
    if (exchange.timed_out || code == CURLE_OPERATION_TIMEDOUT) return "TimedOut";
    if (code == CURLE_PARTIAL_FILE) return "UnexpectedEof";
    long os_error = 0;
    curl_easy_getinfo(exchange.handle, CURLINFO_OS_ERRNO, &os_error);
    // The OS error of the failed read is mapped to a name; 0 gives "Other".
    return os_error != 0 ? error_kind_name(int(os_error)) : "Other";
}

}  // namespace

// Every Content-Length must parse fully as a decimal and agree: "10" twice gives 10, while "10"
// with "12" gives none, and so does "12abc".
std::optional<uint64_t> declared_length(const HeaderList& headers) {
    std::optional<uint64_t> length;
    for (const auto& [name, value] : headers) {
        const std::string lower = lower_ascii(name);
        // A transfer coding decides the body's end, whatever length is also given.
        if (lower == "transfer-encoding") return std::nullopt;
        if (lower != "content-length") continue;
        uint64_t parsed = 0;
        auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), parsed);
        if (error != std::errc() || end != value.data() + value.size() || value.empty()) return std::nullopt;
        if (length && *length != parsed) return std::nullopt;
        length = parsed;
    }
    return length;
}

HopOutcome fetch_hop(const HopSettings& settings, ReplySink& sink) {
    HopOutcome outcome;
    std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
    std::unique_ptr<curl_slist, ListDeleter> header_list;
    for (const auto& line : *settings.header_lines) {
        curl_slist* grown = curl_slist_append(header_list.get(), line.c_str());
        if (!grown) break;
        // release() comes first because reset(grown) would otherwise free the list that grown
        // extends; after a failed append the lines so far are kept and the rest are dropped.
        header_list.release();
        header_list.reset(grown);
    }
    std::unique_ptr<curl_slist, ListDeleter> connect_to;
    // CONNECT_TO sends the connection to the pinned address while the URL keeps its host name.
    if (settings.pinned)
        connect_to.reset(curl_slist_append(nullptr, connect_to_entry(*settings.pinned, settings.target->port).c_str()));
    Exchange exchange{settings, sink};
    char error_buffer[CURL_ERROR_SIZE] = {};
    exchange.handle = handle.get();
    // A pin whose connect-to entry could not be built fails the setup rather than connecting
    // unpinned.
    const bool configured = handle && configure(handle.get(), exchange, header_list.get(), error_buffer) &&
                            (!settings.pinned || (connect_to && curl_easy_setopt(handle.get(), CURLOPT_CONNECT_TO,
                                                                                 connect_to.get()) == CURLE_OK));
    if (!configured) {
        outcome.kind = HopOutcome::Kind::ClientBuildFailed;
        outcome.client_error = handle ? "libcurl refused an option" : "libcurl could not start a transfer";
        return outcome;
    }
    const CURLcode code = curl_easy_perform(handle.get());
    // A refused address is checked first, then a redirect, since both end the transfer early
    // through a callback abort.
    if (exchange.address_refused) {
        outcome.kind = HopOutcome::Kind::RefusedAddress;
    } else if (exchange.redirected) {
        outcome.kind = HopOutcome::Kind::Redirect;
        outcome.location = *exchange.location;
    } else if (!exchange.reply_delivered) {
        outcome.kind = HopOutcome::Kind::Failed;
        outcome.failure = classify_failure(exchange, code, error_buffer);
    } else {
        outcome.kind = HopOutcome::Kind::Streamed;
        outcome.completed = code == CURLE_OK;
        outcome.stopped = exchange.stopped;
        if (!outcome.completed && !outcome.stopped) outcome.read_error_kind = read_error_kind(exchange, code);
    }
    return outcome;
}

}  // namespace ulvo::forwarder

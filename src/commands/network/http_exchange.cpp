/*
 * Runs one HTTP request or one media probe through a shared client and turns the result into a
 * JSON payload or an error code string. perform_http_request checks the method and URL, picks a
 * client, holds script requests with an AddressGuard, and builds the body and the header list. It
 * then wires the header and body callbacks, runs the transfer, and shapes the status, headers and
 * body. probe_media sends a ranged request and stops once the final answer's headers are in, to
 * read only its status and content type. Handles, header lists and forms are owned by unique_ptr
 * deleters, so every early return frees them.
 */
#include "commands/network/http_exchange.hpp"

#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <memory>

#include "commands/network/address_guard.hpp"
#include "commands/network/http_transfer.hpp"
#include "commands/network/text_decoding.hpp"
#include "lib/net_target.hpp"

namespace ulvo {

namespace {

// Deleters that let unique_ptr free libcurl's objects on every return path.
struct EasyHandle {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct HeaderList {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct MimeForm {
    void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};

// Header names are lowered in ASCII only, independent of the locale.
std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Tab is allowed; any other control byte, or any byte above '~' such as part of a UTF-8 sequence,
// fails the check.
bool is_visible_ascii(const std::string& value) {
    for (unsigned char c : value)
        if ((c < 32 && c != '\t') || c > 126) return false;
    return true;
}

// The headers of the last response only (redirects and interim answers start afresh).
struct ResponseHeaders {
    Json map = Json::object();
    bool location_seen = false;
    AddressGuard* guard = nullptr;
    bool stop = false;

    // libcurl hands over one header line per call, with its line ending still attached.
    void add_line(std::string line) {
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        // A status line starts a new response, such as a redirect hop or a 100 Continue, so the
        // headers gathered so far are dropped.
        if (line.rfind("HTTP/", 0) == 0) {
            map = Json::object();
            location_seen = false;
            return;
        }
        auto colon = line.find(':');
        // Lines without a name, such as the blank line that ends the headers, are skipped.
        if (colon == std::string::npos || colon == 0) return;
        std::string name = lower(line.substr(0, colon));
        auto start = line.find_first_not_of(" \t", colon + 1);
        std::string value = start == std::string::npos ? "" : line.substr(start);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
        if (name == "location") {
            // The Location check runs before the visible-ASCII filter, so even a value left out of
            // the map is judged; setting stop makes on_header return 0, which aborts the transfer.
            location_seen = true;
            if (guard && !guard->allows_redirect(value)) stop = true;
        }
        // Values with control or non-ASCII bytes are left out of the map rather than passed on.
        if (!is_visible_ascii(value)) return;
        add(name, value);
    }

    void add(const std::string& name, const std::string& value) {
        auto found = map.find(name);
        if (found == map.end()) {
            map[name] = value;
        } else if (name == "cache-control" || name == "pragma") {
            *found = found->get<std::string>() + ", " + value;
        } else if (name == "set-cookie") {
            // One text per header keeps every cookie; a line break cannot occur inside a value.
            *found = found->get<std::string>() + "\n" + value;
        } else {
            *found = value;
        }
    }
};

// Collects the body up to kBodyCap; too_large tells the caller why the transfer stopped.
struct BodySink {
    CURL* handle = nullptr;
    std::string bytes;
    bool too_large = false;
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* headers = static_cast<ResponseHeaders*>(user);
    headers->add_line(std::string(data, size * count));
    // Returning less than the size given makes libcurl abort the transfer with a write error.
    return headers->stop ? 0 : size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<BodySink*>(user);
    size_t length = size * count;
    // The cap is checked before appending, so the stored body never exceeds kBodyCap.
    if (sink->bytes.size() + length > kBodyCap) {
        sink->too_large = true;
        return 0;
    }
    // Memory is reserved once, on the first chunk, from the declared Content-Length, capped so
    // that a false length cannot force a large allocation.
    if (sink->bytes.empty()) {
        curl_off_t declared = -1;
        curl_easy_getinfo(sink->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
        if (declared > 0) sink->bytes.reserve(std::min<size_t>(static_cast<size_t>(declared), kBodyCap));
    }
    sink->bytes.append(data, length);
    return length;
}

bool has_header(const std::vector<std::pair<std::string, std::string>>& headers, const std::string& name) {
    for (const auto& [key, value] : headers)
        if (lower(key) == name) return true;
    return false;
}

curl_slist* append(curl_slist* list, const std::string& line) {
    curl_slist* grown = curl_slist_append(list, line.c_str());
    // If the append fails, the list built so far is kept: that one header is dropped rather than
    // the whole list lost.
    return grown ? grown : list;
}

// Builds the multipart form; false when a value cannot be sent.
bool build_multipart(CURL* handle, const Json& fields, std::unique_ptr<curl_mime, MimeForm>& mime) {
    // Each array field is sent as raw bytes, one integer from 0 to 255 per item; [104, 105] sends
    // "hi", while 256 or -1 makes the whole form invalid.
    mime.reset(curl_mime_init(handle));
    for (const auto& [key, value] : fields.items()) {
        if (value.is_array()) {
            std::string bytes;
            for (const auto& item : value) {
                bool byte = item.is_number_integer() && item.get<int64_t>() >= 0 && item.get<int64_t>() <= 255;
                if (!byte) return false;
                bytes += static_cast<char>(item.get<int64_t>());
            }
            curl_mimepart* part = curl_mime_addpart(mime.get());
            curl_mime_name(part, key.c_str());
            curl_mime_data(part, bytes.data(), bytes.size());
            continue;
        }
        auto text = form_value(value);
        if (std::holds_alternative<InvalidBody>(text)) return false;
        const auto& field = std::get<std::optional<std::string>>(text);
        // A value for which form_value gives no text leaves the field out of the form.
        if (!field) continue;
        curl_mimepart* part = curl_mime_addpart(mime.get());
        curl_mime_name(part, key.c_str());
        curl_mime_data(part, field->data(), field->size());
    }
    curl_easy_setopt(handle, CURLOPT_MIMEPOST, mime.get());
    return true;
}

struct PreparedBody {
    std::optional<std::string> bytes;                 // a plain body
    std::optional<std::string> default_content_type;  // added unless the caller gave one
    bool multipart = false;
};

std::variant<PreparedBody, std::string> prepare_body(CURL* handle, const HttpOptions& options,
                                                     std::unique_ptr<curl_mime, MimeForm>& mime) {
    PreparedBody body;
    // Only one body kind is used, in this order of priority: multipart form, url-encoded form,
    // binary, then body; a null body means no body.
    if (options.form_data) {
        if (!build_multipart(handle, *options.form_data, mime)) return std::string("invalid-body");
        body.multipart = true;
    } else if (options.form) {
        auto encoded = encode_form(*options.form);
        if (!encoded) return std::string("invalid-body");
        body.bytes = std::move(*encoded);
        body.default_content_type = "application/x-www-form-urlencoded";
    } else if (options.binary) {
        body.bytes = std::string(options.binary->begin(), options.binary->end());
    } else if (options.body && !options.body->is_null()) {
        if (options.body->is_string()) {
            body.bytes = options.body->get<std::string>();
        } else {
            body.bytes = options.body->dump();
            body.default_content_type = "application/json";
        }
    }
    return body;
}

// POST stays libcurl's own so that a 301/302/303 turns into GET as browsers do; setting
// CURLOPT_POST after a multipart body would switch the body off, so it is set only when bare.
void set_method(CURL* handle, const std::string& method, bool has_body) {
    if (method == "HEAD") {
        curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
    } else if (method == "POST") {
        if (!has_body) curl_easy_setopt(handle, CURLOPT_POST, 1L);
    } else if (method != "GET" || has_body) {
        curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
}

}  // namespace

// Zero or absent means the default; any other value is used as given, capped at kMaxTimeoutMs.
uint64_t request_time_limit(std::optional<uint64_t> timeout_ms) {
    if (!timeout_ms || *timeout_ms == 0) return kDefaultTimeoutMs;
    return std::min(*timeout_ms, kMaxTimeoutMs);
}

// Probes accept only a shorter limit: 0, absent, or any value at or above kProbeTimeoutMs gives
// kProbeTimeoutMs.
uint64_t probe_time_limit(std::optional<uint64_t> timeout_ms) {
    if (timeout_ms && *timeout_ms >= 1 && *timeout_ms < kProbeTimeoutMs) return *timeout_ms;
    return kProbeTimeoutMs;
}

ExchangeResult perform_http_request(const std::string& url, const HttpOptions& options, const ClientSource& clients,
                                    CancelSignal* signal, std::string* body_out) {
    auto method = parse_http_method(options.method);
    if (!method) return std::string("invalid-method");
    auto address = parse_http_url(url);
    if (!address) return std::string("invalid-url");
    // An address rule marks a script request, which gets the Script client and an AddressGuard.
    const bool restricted = static_cast<bool>(options.address_allowed);
    auto client = clients(restricted ? ClientKind::Script : ClientKind::General);
    if (!client) return std::string("client-unavailable");
    std::unique_ptr<CURL, EasyHandle> handle(client->new_handle());
    if (!handle) return std::string("client-unavailable");
    CURL* h = handle.get();

    AddressGuard guard{.handle = h, .allowed = options.address_allowed};
    if (restricted && !guard.hold(*client, *address)) return std::string(kPrivateAddressRefusal);

    auto headers = request_headers(options.headers);
    // The caller's content type is dropped for multipart forms, because libcurl writes its own
    // with the boundary.
    if (options.form_data)
        std::erase_if(headers, [](const auto& header) { return lower(header.first) == "content-type"; });

    std::unique_ptr<curl_mime, MimeForm> mime;
    auto prepared = prepare_body(h, options, mime);
    if (auto* code = std::get_if<std::string>(&prepared)) return *code;
    auto& body = std::get<PreparedBody>(prepared);

    std::unique_ptr<curl_slist, HeaderList> header_list;
    curl_slist* list = nullptr;
    // An empty value is sent as "Name;", libcurl's form for a header with no value.
    // Accept-Encoding is left out here and set through its own option below.
    for (const auto& [name, value] : headers)
        if (lower(name) != "accept-encoding") list = append(list, value.empty() ? name + ";" : name + ": " + value);
    // An empty "Content-Type:" keeps libcurl from labelling plain bodies as a form.
    if (!body.multipart && !has_header(headers, "content-type"))
        list =
            append(list, body.default_content_type ? "Content-Type: " + *body.default_content_type : "Content-Type:");
    // An empty Expect header stops libcurl from sending "Expect: 100-continue" and waiting for the
    // server before a large body.
    if (!has_header(headers, "expect")) list = append(list, "Expect:");
    header_list.reset(list);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, list);

    curl_easy_setopt(h, CURLOPT_URL, address->c_str());
    if (body.bytes) {
        // The size is set explicitly so that a body containing zero bytes is sent whole rather
        // than cut at the first one.
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.bytes->size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.bytes->data());
    }
    set_method(h, *method, body.bytes || body.multipart);
    // A bare POST gets an empty body, so libcurl does not try to read one through its default read
    // callback.
    if (*method == "POST" && !body.bytes && !body.multipart) {
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, 0L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, "");
    }
    if (!options.follow_redirects) curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request_time_limit(options.timeout_ms)));
    // This lets libcurl refuse a body whose declared length is too large before downloading it;
    // on_body still guards bodies of unknown length.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kBodyCap));
    // A caller that asks for compressed answers gets them decoded: the header goes out through
    // libcurl's own option, which also turns on the matching decoder.
    for (const auto& [name, value] : headers)
        if (lower(name) == "accept-encoding") curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, value.c_str());
    // A 256 KiB receive buffer means fewer, larger calls into on_body.
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 256L * 1024);
    // Headers from a proxy's CONNECT answer are kept out of on_header, so they are not taken for
    // the response's own.
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

    ResponseHeaders response_headers;
    if (restricted) response_headers.guard = &guard;
    BodySink sink;
    sink.handle = h;
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &response_headers);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);

    auto outcome = client->run(h, signal);
    // The order matters: a cancel, an address refusal or the size cap also surfaces as a libcurl
    // error, and each needs its own code ahead of classify_http_error.
    if (outcome.cancelled) return std::string("cancelled");
    if (guard.refused) return std::string(kPrivateAddressRefusal);
    if (sink.too_large) return std::string("response-too-large");
    if (outcome.code != CURLE_OK) return classify_http_error(outcome.code);

    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    Json payload = Json::object();
    payload["statusCode"] = status;
    payload["headers"] = response_headers.map;
    // Binary answers go out of band when the caller allows it; otherwise they go as a JSON array
    // of byte values, so "AB" becomes [65, 66].
    const bool binary = options.response_type == "binary" || options.response_type == "arraybuffer";
    const bool apart = options.body_apart && body_out;
    if (binary && apart) {
        payload["body"] = "";
        payload["bodyKind"] = "binary";
        *body_out = std::move(sink.bytes);
    } else if (binary) {
        payload["body"] = "";
        Json::array_t numbers;
        numbers.reserve(sink.bytes.size());
        for (char byte : sink.bytes) numbers.emplace_back(static_cast<uint8_t>(byte));
        payload["bytes"] = std::move(numbers);
    } else {
        auto type = response_headers.map.find("content-type");
        auto text =
            decode_http_text(std::move(sink.bytes), type == response_headers.map.end() ? "" : type->get<std::string>());
        // Text is moved out of band only when it is longer than kInlineTextCap; shorter text stays
        // in the payload.
        if (apart && text.size() > kInlineTextCap) {
            payload["body"] = "";
            payload["bodyKind"] = "text";
            *body_out = std::move(text);
        } else {
            payload["body"] = std::move(text);
        }
    }
    return payload;
}

namespace {

// Shared by the probe callbacks; answered marks that the final response's headers arrived, so the
// abort that follows is not treated as an error.
struct ProbeState {
    ResponseHeaders headers;
    CURL* handle = nullptr;
    bool answered = false;
};

// Stops the transfer at the end of the final answer's headers, before any body byte is taken.
size_t on_probe_header(char* data, size_t size, size_t count, void* user) {
    auto* state = static_cast<ProbeState*>(user);
    std::string line(data, size * count);
    if (line != "\r\n" && line != "\n") {
        state->headers.add_line(std::move(line));
        return state->headers.stop ? 0 : size * count;
    }
    long status = 0;
    curl_easy_getinfo(state->handle, CURLINFO_RESPONSE_CODE, &status);
    // Interim 1xx answers, and 3xx answers with a Location, let libcurl go on; a 304 or a 3xx
    // without a Location counts as the final answer.
    if (status / 100 == 1 || (status / 100 == 3 && state->headers.location_seen)) return size * count;
    state->answered = true;
    return 0;
}

// Any body byte means the headers are complete, and returning 0 stops the transfer before the body
// is read.
size_t on_probe_body(char*, size_t, size_t, void* user) {
    static_cast<ProbeState*>(user)->answered = true;
    return 0;
}

}  // namespace

ExchangeResult probe_media(const std::string& url, const std::vector<std::pair<std::string, std::string>>& headers,
                           std::optional<uint64_t> timeout_ms, const ClientSource& clients,
                           const AddressRule& allowed) {
    auto address = parse_http_url(url);
    if (!address) return std::string("invalid-url");
    auto kept = request_headers(headers);
    // The caller's Range headers are removed, so that only the probe's own 2 KiB range is sent.
    std::erase_if(kept, [](const auto& header) { return lower(header.first) == "range"; });
    auto client = clients(allowed ? ClientKind::Script : ClientKind::Probe);
    if (!client) return std::string("client-unavailable");
    std::unique_ptr<CURL, EasyHandle> handle(client->new_handle());
    if (!handle) return std::string("client-unavailable");
    CURL* h = handle.get();
    AddressGuard guard{.handle = h, .allowed = allowed};
    if (allowed && !guard.hold(*client, *address)) return std::string(kPrivateAddressRefusal);

    curl_slist* list = nullptr;
    for (const auto& [name, value] : kept) list = append(list, value.empty() ? name + ";" : name + ": " + value);
    list = append(list, "Range: bytes=0-2047");
    std::unique_ptr<curl_slist, HeaderList> header_list(list);

    ProbeState state;
    state.handle = h;
    if (allowed) state.headers.guard = &guard;
    curl_easy_setopt(h, CURLOPT_URL, address->c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(probe_time_limit(timeout_ms)));
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_probe_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &state);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_probe_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &state);

    // No cancel signal is passed: probes end within their own short time limit.
    auto outcome = client->run(h, nullptr);
    if (guard.refused) return std::string(kPrivateAddressRefusal);
    // The callbacks' abort after the answer shows up as a write error, which is ignored once
    // answered is set.
    if (!state.answered && outcome.code != CURLE_OK) return classify_http_error(outcome.code);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    auto type = state.headers.map.find("content-type");
    // contentType is empty when the final answer had no Content-Type header.
    return Json{{"statusCode", status},
                {"contentType", type == state.headers.map.end() ? "" : type->get<std::string>()}};
}

}  // namespace ulvo

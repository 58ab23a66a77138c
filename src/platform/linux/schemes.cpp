#include "platform/linux/schemes.hpp"

#include <gio/gunixinputstream.h>
#include <libsoup/soup.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "lib/byte_path.hpp"
#include "lib/file_range.hpp"
#include "platform/linux/ready_probe.hpp"
#include "platform/linux/reply_envelope.hpp"

namespace ulvo::platform::linux_gtk {

namespace {

struct SchemeContext {
    GtkShell* shell;
    const EmbeddedTable* files;
    std::string policy;
    bool first_page_served = false;
};

// Source scripts run in a worker inside this frame. Sandboxed without same-origin, the frame and
// its worker have an opaque origin; the policy lets scripts use eval and connect nowhere: their
// fetch, XMLHttpRequest and lx.request all go through the host, which checks every address.
constexpr const char* kWorkerFramePath = "/lxWorkerFrame.html";
constexpr const char* kWorkerAssetPrefix = "/assets/lxWorker";
constexpr const char* kWorkerFramePolicy =
    "default-src 'none'; script-src ulvo://localhost 'unsafe-eval' blob:; worker-src blob:; "
    "connect-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors ulvo://localhost";

// Requests from a sandbox arrive with "Origin: null"; the app's own pages send none.
bool from_sandbox(WebKitURISchemeRequest* request) {
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
    return origin && std::strcmp(origin, "null") == 0;
}

bool sandbox_may_load(std::string_view path) {
    return path == kWorkerFramePath || (path.starts_with(kWorkerAssetPrefix) && path.ends_with(".js"));
}

void finish_status(WebKitURISchemeRequest* request, guint status, const char* reason,
                   SoupMessageHeaders* headers = nullptr) {
    GInputStream* empty = g_memory_input_stream_new();
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(empty, 0);
    webkit_uri_scheme_response_set_status(response, status, reason);
    if (headers) webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(empty);
}

// The content type must travel as a header: fetch() does not see the response's own type field.
SoupMessageHeaders* response_headers(const char* content_type) {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_set_content_type(headers, content_type, nullptr);
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    return headers;
}

// ---- commands whose content travels as a request body -------------------------------------
//
// POST ulvo://localhost/__body carries one part of a call's content as raw bytes (see
// BodyUploads): the X-Ulvo-Ticket header names the call, X-Ulvo-Part says which part it is, as
// "<index>/<count>". A part that leaves the call waiting for others is answered 202; the part
// that completes it gets the command's reply, the same JSON envelope as through the bridge. Any
// Origin header is refused: the app's own pages send none to their own origin, a sandboxed
// frame sends "null" and a remote one its own. The command table then applies the same checks
// as to any call, and only rows made for a body accept one.
constexpr std::string_view kBodyPath = "/__body";
constexpr gsize kBodyChunk = 1 << 20;

struct PartRead {
    WebKitURISchemeRequest* request;
    GInputStream* stream;
    GtkShell* shell;
    std::string caller;
    std::string ticket;
    size_t index;
    size_t count;
    std::string bytes;

    ~PartRead() {
        g_object_unref(stream);
        g_object_unref(request);
    }
};

void finish_text(WebKitURISchemeRequest* request, guint status, const char* reason, const std::string& text,
                 const char* content_type) {
    GBytes* bytes = g_bytes_new(text.data(), text.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(text.size()));
    webkit_uri_scheme_response_set_status(response, status, reason);
    SoupMessageHeaders* headers = response_headers(content_type);
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

void finish_refused(WebKitURISchemeRequest* request, guint status, const char* reason, const std::string& why) {
    finish_text(request, status, reason, why, "text/plain; charset=utf-8");
}

void finish_envelope(WebKitURISchemeRequest* request, CommandReply reply) {
    finish_text(request, 200, "OK", reply_envelope_text(std::move(reply)), "application/json");
}

void part_received(std::unique_ptr<PartRead> read) {
    auto outcome = read->shell->body_uploads().add_part(read->ticket, read->caller, read->index, read->count,
                                                        std::move(read->bytes), g_get_monotonic_time());
    if (auto* refused = std::get_if<BodyUploads::Refused>(&outcome)) {
        finish_refused(read->request, 403, "Forbidden", refused->reason);
        return;
    }
    if (std::holds_alternative<BodyUploads::NeedMore>(outcome)) {
        finish_text(read->request, 202, "Accepted", "", "text/plain; charset=utf-8");
        return;
    }
    auto& complete = std::get<BodyUploads::Complete>(outcome);
    WebKitURISchemeRequest* request = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(read->request));
    read->shell->on_body_call(std::move(complete.caller), std::move(complete.name), std::move(complete.args),
                              std::move(complete.body), [request](CommandReply reply) {
                                  finish_envelope(request, std::move(reply));
                                  g_object_unref(request);
                              });
}

void on_body_chunk(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<PartRead> read(static_cast<PartRead*>(data));
    GError* error = nullptr;
    GBytes* chunk = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
    if (!chunk) {
        finish_refused(read->request, 400, "Bad Request", error ? error->message : "unreadable request body");
        if (error) g_error_free(error);
        return;
    }
    gsize size = 0;
    const auto* bytes = static_cast<const char*>(g_bytes_get_data(chunk, &size));
    if (size == 0) {
        g_bytes_unref(chunk);
        part_received(std::move(read));
        return;
    }
    if (read->bytes.size() + size > read->shell->body_uploads().max_bytes()) {
        g_bytes_unref(chunk);
        finish_refused(read->request, 413, "Content Too Large", "request body too large");
        return;
    }
    read->bytes.append(bytes, size);
    g_bytes_unref(chunk);
    GInputStream* stream = read->stream;
    g_input_stream_read_bytes_async(stream, kBodyChunk, G_PRIORITY_DEFAULT, nullptr, on_body_chunk, read.release());
}

void serve_body_part(WebKitURISchemeRequest* request, SchemeContext* scheme) {
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    auto header = [headers](const char* name) {
        return headers ? soup_message_headers_get_one(headers, name) : nullptr;
    };
    const char* ticket = header("X-Ulvo-Ticket");
    const auto caller = scheme->shell->label_of(webkit_uri_scheme_request_get_web_view(request));
    // Checked before a byte of the body is read: nobody else makes the host hold a large body.
    if (header("Origin") || !ticket || !caller ||
        !scheme->shell->body_uploads().admit(ticket, *caller, g_get_monotonic_time())) {
        finish_refused(request, 403, "Forbidden", "forbidden");
        return;
    }
    const char* part_header = header("X-Ulvo-Part");
    const auto part = BodyUploads::parse_part(part_header ? part_header : "");
    if (!part) {
        finish_refused(request, 400, "Bad Request", "invalid part");
        return;
    }
    GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
    if (!stream) stream = g_memory_input_stream_new();
    auto* read = new PartRead{WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)),
                              stream,
                              scheme->shell,
                              *caller,
                              ticket,
                              part->first,
                              part->second,
                              {}};
    g_input_stream_read_bytes_async(stream, kBodyChunk, G_PRIORITY_DEFAULT, nullptr, on_body_chunk, read);
}

// GET ulvo://localhost/__answer hands the page a reply's raw content once (see AnswerBodies): the
// X-Ulvo-Ticket header names it, and only the window that made the call gets it. As for the
// request bodies, any Origin header is refused.
constexpr std::string_view kAnswerPath = "/__answer";

void release_answer(gpointer held) { delete static_cast<std::shared_ptr<const std::string>*>(held); }

void serve_answer_body(WebKitURISchemeRequest* request, SchemeContext* scheme) {
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* ticket = headers ? soup_message_headers_get_one(headers, "X-Ulvo-Ticket") : nullptr;
    const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
    const auto caller = scheme->shell->label_of(webkit_uri_scheme_request_get_web_view(request));
    auto body = origin || !ticket || !caller
                    ? nullptr
                    : scheme->shell->answer_bodies().take(ticket, *caller, g_get_monotonic_time());
    if (!body) {
        finish_refused(request, 403, "Forbidden", "forbidden");
        return;
    }
    // The bytes are served where they lie: the stream keeps the held content alive until it ends.
    auto* kept = new std::shared_ptr<const std::string>(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func((*kept)->data(), (*kept)->size(), release_answer, kept);
    const gsize length = g_bytes_get_size(bytes);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(length));
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    SoupMessageHeaders* out = response_headers("application/octet-stream");
    soup_message_headers_append(out, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(response, out);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// GET ulvo://localhost/__picture?token=<run's picture token>&url=<http(s) address> shows a
// picture from the web: the host fetches it under its own address rules and answers only with
// the bytes of a raster picture. The pages' image policy names no address outside the app, so this
// route is how covers, avatars and theme previews reach them; a theme's style sheet does not know
// the token and reaches nothing through it.
constexpr std::string_view kPicturePath = "/__picture";
constexpr const char* kPictureCommand = "picture_fetch";
// Never a document: the bytes are a picture, and nothing in them may run or load.
constexpr const char* kPicturePolicy = "default-src 'none'; sandbox";

bool same_secret(std::string_view given, std::string_view expected) {
    if (expected.empty() || given.size() != expected.size()) return false;
    unsigned char differ = 0;
    for (size_t i = 0; i < expected.size(); ++i) differ |= static_cast<unsigned char>(given[i] ^ expected[i]);
    return differ == 0;
}

std::optional<std::string> query_value(GHashTable* params, const char* name) {
    const char* value = params ? static_cast<const char*>(g_hash_table_lookup(params, name)) : nullptr;
    if (!value) return std::nullopt;
    return std::string(value);
}

void finish_picture(WebKitURISchemeRequest* request, const CommandReply& reply) {
    const auto type = reply.ok && reply.value.is_object() && reply.value.contains("contentType") &&
                              reply.value["contentType"].is_string()
                          ? reply.value["contentType"].get<std::string>()
                          : std::string();
    if (!reply.ok || !reply.body || type.empty()) {
        finish_refused(request, 502, "Bad Gateway", reply.ok ? "not a picture" : reply.error);
        return;
    }
    auto* kept = new std::shared_ptr<const std::string>(reply.body);
    GBytes* bytes = g_bytes_new_with_free_func((*kept)->data(), (*kept)->size(), release_answer, kept);
    const gsize length = g_bytes_get_size(bytes);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(length));
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    SoupMessageHeaders* headers = response_headers(type.c_str());
    soup_message_headers_append(headers, "Content-Security-Policy", kPicturePolicy);
    soup_message_headers_append(headers, "Cache-Control", "private, max-age=86400");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

void serve_picture(WebKitURISchemeRequest* request, SchemeContext* scheme) {
    const auto caller = scheme->shell->label_of(webkit_uri_scheme_request_get_web_view(request));
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    GUri* parsed = uri ? g_uri_parse(uri, G_URI_FLAGS_ENCODED_QUERY, nullptr) : nullptr;
    const char* query = parsed ? g_uri_get_query(parsed) : nullptr;
    GHashTable* params = query ? g_uri_parse_params(query, -1, "&", G_URI_PARAMS_NONE, nullptr) : nullptr;
    const auto token = query_value(params, "token");
    const auto address = query_value(params, "url");
    if (params) g_hash_table_unref(params);
    if (parsed) g_uri_unref(parsed);
    if (!caller || !token || !same_secret(*token, scheme->shell->picture_token())) {
        finish_refused(request, 403, "Forbidden", "forbidden");
        return;
    }
    if (!address || address->empty()) {
        finish_refused(request, 400, "Bad Request", "missing url");
        return;
    }
    WebKitURISchemeRequest* held = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
    scheme->shell->on_scheme_call(*caller, kPictureCommand, Json{{"url", *address}}, [held](CommandReply reply) {
        finish_picture(held, reply);
        g_object_unref(held);
    });
}

void serve_ui_file(WebKitURISchemeRequest* request, gpointer data) {
    auto* scheme = static_cast<SchemeContext*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    if (!uri || std::strncmp(uri, "ulvo://localhost/", 17) != 0 || !path) {
        finish_status(request, 404, "Not Found");
        return;
    }
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    if (std::string_view(path) == kBodyPath) {
        if (method && std::strcmp(method, "POST") == 0)
            serve_body_part(request, scheme);
        else
            finish_status(request, 405, "Method Not Allowed");
        return;
    }
    if (std::string_view(path) == kAnswerPath) {
        if (method && std::strcmp(method, "GET") == 0)
            serve_answer_body(request, scheme);
        else
            finish_status(request, 405, "Method Not Allowed");
        return;
    }
    const bool sandboxed = from_sandbox(request);
    if (sandboxed && !sandbox_may_load(path)) {
        finish_status(request, 403, "Forbidden");
        return;
    }
    if (std::string_view(path) == kPicturePath) {
        if (method && std::strcmp(method, "GET") == 0)
            serve_picture(request, scheme);
        else
            finish_status(request, 405, "Method Not Allowed");
        return;
    }
    const EmbeddedFile* file = scheme->files->find(path);
    // The first page asked for is the main window's: the time its web process took to start.
    if (file && file->path.ends_with(".html") && !std::exchange(scheme->first_page_served, true))
        note_host_stage("page-served");
    auto body = file ? decompress(*file) : std::nullopt;
    if (!body) {
        finish_status(request, 404, "Not Found");
        return;
    }
    const std::string type(mime_type_for(file->path));
    const gsize length = body->size();
    GBytes* bytes = g_bytes_new(body->data(), length);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(length));
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    SoupMessageHeaders* headers = response_headers(type.c_str());
    soup_message_headers_append(headers, "Cache-Control", "no-cache");
    if (std::string_view(path) == kWorkerFramePath)
        soup_message_headers_append(headers, "Content-Security-Policy", kWorkerFramePolicy);
    else if (file->path.ends_with(".html"))
        soup_message_headers_append(headers, "Content-Security-Policy", scheme->policy.c_str());
    // The frame loads its module script as a CORS request from its opaque origin.
    if (sandboxed) soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// Ranges that end before the file does are read into memory, up to this much; longer ones are
// answered with a shorter part, which media players simply continue from.
constexpr uint64_t kMaxClosedRange = 16 * 1024 * 1024;

GInputStream* stream_for_range(ulvo::OpenedRange& opened) {
    const bool to_end = opened.start + opened.length == opened.total;
    if (to_end) return g_unix_input_stream_new(opened.release(), TRUE);
    opened.length = std::min(opened.length, kMaxClosedRange);
    std::string buffer(opened.length, '\0');
    uint64_t done = 0;
    while (done < opened.length) {
        ssize_t n = ::pread(opened.fd, buffer.data() + done, opened.length - done, off_t(opened.start + done));
        if (n <= 0) break;
        done += uint64_t(n);
    }
    opened.length = done;
    buffer.resize(done);
    GBytes* bytes = g_bytes_new(buffer.data(), buffer.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    return stream;
}

// asset://localhost/<percent-encoded absolute path>, for the app's own views only. A page the app
// did not make only ever sits in a child frame, whose loads of this scheme the frame rules refuse
// before they reach here (frame_rules.hpp): a picture's load carries neither Origin nor Referer,
// so this handler could not tell it from the app's own.
void serve_local_file(WebKitURISchemeRequest* request, gpointer data) {
    auto* scheme = static_cast<SchemeContext*>(data);
    if (!scheme->shell->is_app_view(webkit_uri_scheme_request_get_web_view(request)) || from_sandbox(request)) {
        finish_status(request, 403, "Forbidden");
        return;
    }
    const char* raw_path = webkit_uri_scheme_request_get_path(request);
    std::string encoded = raw_path ? raw_path : "";
    while (!encoded.empty() && encoded.front() == '/') encoded.erase(0, 1);
    char* decoded = g_uri_unescape_string(encoded.c_str(), nullptr);
    std::string path = decoded ? decoded : "";
    g_free(decoded);
    if (path.empty() || path.front() != '/') {
        finish_status(request, 404, "Not Found");
        return;
    }
    // A name that is not UTF-8 reaches the pages with its bytes escaped (a file the user picked,
    // a playlist to import); the address names the escaped text.
    path = resolve_text_path(path);
    SoupMessageHeaders* request_headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* range_header = request_headers ? soup_message_headers_get_one(request_headers, "Range") : nullptr;

    auto opened = open_file_range(path, range_header ? std::optional<std::string>(range_header) : std::nullopt);
    SoupMessageHeaders* headers = response_headers(media_type_for_file(path));
    soup_message_headers_append(headers, "Accept-Ranges", "bytes");
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", "ulvo://localhost");
    soup_message_headers_append(headers, "Access-Control-Expose-Headers",
                                "Content-Range, Accept-Ranges, Content-Length, Content-Type");
    if (opened.status == 404) {
        soup_message_headers_unref(headers);
        finish_status(request, 404, "Not Found");
        return;
    }
    if (opened.status == 416) {
        const std::string range = "bytes */" + std::to_string(opened.total);
        soup_message_headers_append(headers, "Content-Range", range.c_str());
        finish_status(request, 416, "Range Not Satisfiable", headers);
        return;
    }
    GInputStream* stream = stream_for_range(opened);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(opened.length));
    webkit_uri_scheme_response_set_content_type(response, media_type_for_file(path));
    soup_message_headers_set_content_length(headers, goffset(opened.length));
    if (opened.status == 206) {
        soup_message_headers_set_content_range(headers, goffset(opened.start),
                                               goffset(opened.start + opened.length - 1), goffset(opened.total));
        webkit_uri_scheme_response_set_status(response, 206, "Partial Content");
    } else {
        webkit_uri_scheme_response_set_status(response, 200, "OK");
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

}  // namespace

std::string page_security_policy(const EmbeddedTable& files) {
    std::string scripts = "'self'";
    if (!files.inline_script_sources().empty()) scripts += " " + std::string(files.inline_script_sources());
    return "default-src 'self'; script-src " + scripts +
           // Theme packs inject style sheets, and a style sheet loads pictures: the app's own
           // files, local files and inline data only. Pictures from the web come through the
           // app's picture route (serve_picture), whose token a style sheet does not know.
           "; style-src 'self' 'unsafe-inline'; img-src 'self' asset: data: blob:; "
           "media-src 'self' blob: http://127.0.0.1:*; "
           // ws://127.0.0.1: the answer socket (see answer_socket.hpp).
           "connect-src 'self' asset: http://127.0.0.1:* ws://127.0.0.1:* https:; "
           "worker-src 'self' blob:; font-src 'self' data:; object-src 'none'; base-uri 'none'; "
           // A theme pack's background page may live on the web; its frame is sandboxed without
           // same-origin, so it reaches neither the bridge nor the app's storage, and the frame
           // rules keep it from this machine and the local network (frame_rules.hpp).
           "frame-src 'self' http: https:; frame-ancestors 'none'";
}

void register_schemes(GtkShell& shell, WebKitWebContext* context, const EmbeddedTable& files) {
    auto* scheme = new SchemeContext{&shell, &files, page_security_policy(files)};
    webkit_web_context_register_uri_scheme(context, "ulvo", serve_ui_file, scheme, nullptr);
    webkit_web_context_register_uri_scheme(context, "asset", serve_local_file, scheme, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    for (const char* name : {"ulvo", "asset"}) {
        // Secure: Web Crypto and the clipboard need a secure context. CORS: module scripts and
        // fetch() across the two schemes.
        webkit_security_manager_register_uri_scheme_as_secure(security, name);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name);
    }
}

}  // namespace ulvo::platform::linux_gtk

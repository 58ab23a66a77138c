#include "commands/library/webdav.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <variant>

#include "commands/network/http_proxy.hpp"
#include "commands/network/network.hpp"
#include "lib/host_state.hpp"
#include "lib/net_target.hpp"

namespace ulvo {

namespace {

constexpr long kConnectTimeoutSeconds = 15;
// A server that stops sending altogether ends here; one that trickles ends at the exchange's
// overall deadline (webdav_deadline).
constexpr long kStallBytesPerSecond = 1;
constexpr long kStallSeconds = 60;
constexpr long kMaxRedirects = 5;
// A backup is sheets of track records; anything larger is not ours.
constexpr size_t kMaxBodyBytes = 64u << 20;
// What a collection, lock or status answer may hold: a few small XML elements.
constexpr size_t kMaxReplyBytes = 1u << 20;
constexpr const char* kNoClient = "构建直连 HTTP 客户端失败";
constexpr const char* kTooLarge = "服务器返回的内容过大（WebDAV response too large）";
constexpr const char* kCancelled = "已取消";
constexpr const char* kEmptyAnswer = "服务器对备份文件的回答是空的，而文件并不为空；未做任何改动，请稍后再试";
// Long enough for a slow sync; a lock left by a device that went away ends on its own after it.
constexpr int kLockSeconds = 60;
const std::string kLockBody =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<D:lockinfo xmlns:D=\"DAV:\"><D:lockscope><D:exclusive/>"
    "</D:lockscope><D:locktype><D:write/></D:locktype><D:owner>UlvoPlayer</D:owner></D:lockinfo>";

std::string lower_ascii(std::string text) {
    for (auto& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

bool is_loopback_host(std::string host) {
    host = lower_ascii(std::move(host));
    while (!host.empty() && host.back() == '.') host.pop_back();
    if (host == "localhost") return true;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    auto address = forwarder::IpAddress::parse(host);
    if (!address) return false;
    if (!address->v6) return address->bytes[0] == 127;
    static const std::array<uint8_t, 16> kLoopback6{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return address->bytes == kLoopback6;
}

struct Exchange {
    long status = 0;
    std::string body;
    size_t body_cap = kMaxReplyBytes;
    std::optional<std::string> etag;
    std::optional<std::string> lock_token;
    bool too_large = false;
};

size_t on_body(char* data, size_t size, size_t count, void* self) {
    auto* exchange = static_cast<Exchange*>(self);
    const size_t bytes = size * count;
    if (exchange->body.size() + bytes > exchange->body_cap) {
        exchange->too_large = true;
        return 0;
    }
    exchange->body.append(data, bytes);
    return bytes;
}

// Only the final answer's headers count: a redirect's own come first and are dropped with the
// status line that starts the next answer.
size_t on_header(char* data, size_t size, size_t count, void* self) {
    auto* exchange = static_cast<Exchange*>(self);
    const size_t bytes = size * count;
    std::string line(data, bytes);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.rfind("HTTP/", 0) == 0) {
        exchange->etag.reset();
        exchange->lock_token.reset();
        return bytes;
    }
    const auto colon = line.find(':');
    if (colon == std::string::npos) return bytes;
    const std::string name = lower_ascii(line.substr(0, colon));
    std::string value = line.substr(colon + 1);
    const auto first = value.find_first_not_of(" \t");
    value = first == std::string::npos ? std::string() : value.substr(first);
    if (name == "etag")
        exchange->etag = std::move(value);
    else if (name == "lock-token")
        exchange->lock_token = std::move(value);
    return bytes;
}

struct CurlHeaders {
    curl_slist* list = nullptr;
    CurlHeaders() = default;
    CurlHeaders(const CurlHeaders&) = delete;
    CurlHeaders& operator=(const CurlHeaders&) = delete;
    ~CurlHeaders() { curl_slist_free_all(list); }
    void add(const std::string& line) { list = curl_slist_append(list, line.c_str()); }
};

struct Credentials {
    std::string url;
    std::string username;
    std::string password;
};

struct Request {
    std::string method;
    std::string url;
    std::vector<std::string> headers;
    const std::string* upload = nullptr;
    size_t answer_cap = kMaxReplyBytes;
};

// What one command's exchanges share: its client, its pace and the signal that cancels it.
struct Session {
    HttpClient& client;
    const Credentials& credentials;
    WebdavPace pace;
    CancelSignal* signal = nullptr;
};

WebdavPace pace_of(const HostState& host) { return host.has<WebdavPace>() ? host.get<WebdavPace>() : WebdavPace{}; }

// Each call builds its own client with the user's proxy; when that cannot be built, a direct one.
std::unique_ptr<HttpClient> build_client(const HostState& host) {
    auto client = std::make_unique<HttpClient>(current_proxy_settings(host), kMaxRedirects);
    if (client->usable()) return client;
    client = std::make_unique<HttpClient>(ProxySettings{}, kMaxRedirects);
    return client->usable() ? std::move(client) : nullptr;
}

// The answer, or the transport failure's text.
std::variant<Exchange, std::string> perform(const Session& session, const Request& request) {
    const Credentials& credentials = session.credentials;
    CURL* handle = session.client.new_handle();
    if (!handle) return std::string(kNoClient);
    Exchange exchange;
    exchange.body_cap = request.answer_cap;
    const size_t upload_bytes = request.upload ? request.upload->size() : 0;
    const auto deadline = webdav_deadline(std::max(upload_bytes, request.answer_cap), session.pace);
    CurlHeaders headers;
    for (const auto& line : request.headers) headers.add(line);
    curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    // libcurl sends Basic credentials only to the host the request started at: a redirect to
    // another host (or port) goes without them, and from https nowhere but https.
    curl_easy_setopt(handle, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    curl_easy_setopt(handle, CURLOPT_USERNAME, credentials.username.c_str());
    curl_easy_setopt(handle, CURLOPT_PASSWORD, credentials.password.c_str());
    curl_easy_setopt(handle, CURLOPT_UNRESTRICTED_AUTH, 0L);
    if (lower_ascii(request.url.substr(0, 6)) == "https:")
        curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, kStallBytesPerSecond);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(deadline.count()));
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &exchange);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &exchange);
    if (request.upload) {
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.upload->data());
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.upload->size()));
        headers.add("Expect:");
    }
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.list);
    // A request with a body is sent once, where it was addressed: a 301, 302 or 303 would repeat it
    // elsewhere without its body (an upload there empties the file), and a move is for the user
    // to take into the address.
    if (request.upload) curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    auto outcome = session.client.run(handle, session.signal);
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &exchange.status);
    curl_easy_cleanup(handle);
    if (outcome.cancelled) return std::string(kCancelled);
    if (exchange.too_large) return std::string(kTooLarge);
    if (outcome.code != CURLE_OK) return transport_failure_text(outcome.code);
    return exchange;
}

Credentials read_credentials(const Args& args) {
    return {args.text("url"), args.text("username"), args.text("password")};
}

bool success_status(long status) { return status >= 200 && status <= 299; }

// The common refusals in the user's words, with the request's own text beside them.
std::optional<std::string> status_reason(long status) {
    if (status == 401 || status == 403) return "账号或密码错误";
    if (status == 404 || status == 409) return "服务器上没有这个位置，请检查地址";
    if (status == 405 || status == 501) return "服务器不支持 WebDAV，请检查地址";
    if (status == 423) return "备份文件正被其他设备锁定，请稍后再试";
    if (status == 507) return "服务器空间不足";
    if (status >= 500 && status <= 599) return "服务器出错";
    return std::nullopt;
}

bool redirect_status(long status) { return status >= 300 && status <= 399; }

std::string status_failure(const std::string& method, long status) {
    if (redirect_status(status))
        return "服务器表示备份文件已移到其他地址，未上传；请检查 WebDAV 地址（WebDAV " + method + " failed: HTTP " +
               std::to_string(status) + "）";
    const std::string text = "WebDAV " + method + " failed: HTTP " + std::to_string(status);
    auto reason = status_reason(status);
    return reason ? *reason + "（" + text + "）" : text;
}

// One command's exchanges after the address check, with a fresh client and, when the caller
// named the request, a registration that lets it cancel them; the failure text otherwise.
template <class Work>
CommandResult with_session(const Args& args, const CommandContext& ctx, Work work) {
    const auto credentials = read_credentials(args);
    if (auto refusal = webdav_address_refusal(credentials.url)) return CommandResult::failure(*refusal);
    auto client = build_client(ctx.host);
    if (!client) return CommandResult::failure(kNoClient);
    Session session{*client, credentials, pace_of(ctx.host)};
    std::unique_ptr<ActiveHttpRequest> guard;
    if (auto id = args.optional_text("requestId"); id && ctx.host.has<HttpBridgeState>()) {
        auto registered = ctx.host.get<HttpBridgeState>().requests.register_request(ctx.caller, *id);
        if (auto* code = std::get_if<std::string>(&registered)) return CommandResult::failure(*code);
        guard = std::move(std::get<std::unique_ptr<ActiveHttpRequest>>(registered));
        session.signal = &guard->signal();
    }
    return work(session);
}

// The collection usually exists already: what MKCOL answers changes nothing.
void make_parent(const Session& session, const std::string& path) {
    if (auto parent = webdav_parent(path))
        (void)perform(session, {"MKCOL", webdav_join(session.credentials.url, *parent), {}});
}

CommandResult test_answer(const Args& args, long status) {
    const bool ok = status == 200 || status == 204 || status == 207;
    if (!args.optional_boolean("withReason").value_or(false)) return CommandResult::success(ok);
    if (ok) return CommandResult::success(Json{{"ok", true}});
    const std::string code = "HTTP " + std::to_string(status);
    auto reason = status_reason(status);
    return CommandResult::success(Json{{"ok", false}, {"reason", reason ? *reason + "（" + code + "）" : code}});
}

CommandResult webdav_test(const Args& args, const CommandContext& ctx) {
    return with_session(args, ctx, [&](const Session& session) {
        auto reply = perform(session, {"PROPFIND", session.credentials.url, {"Depth: 0"}});
        if (auto* failure = std::get_if<std::string>(&reply)) return CommandResult::failure(*failure);
        return test_answer(args, std::get<Exchange>(reply).status);
    });
}

CommandResult put_content(const Args& args, const CommandContext& ctx, const std::string& content) {
    const std::string path = args.text("path");
    return with_session(args, ctx, [&](const Session& session) {
        make_parent(session, path);
        Request put{
            "PUT", webdav_join(session.credentials.url, path), {"Content-Type: application/json; charset=utf-8"}};
        put.upload = &content;
        // A sync uploads only over the version it read (or only where nothing is yet), so that
        // an upload another device made in between is never silently replaced.
        if (auto match = args.optional_text("ifMatch")) put.headers.push_back("If-Match: " + *match);
        if (args.optional_boolean("ifNoneExists").value_or(false)) put.headers.emplace_back("If-None-Match: *");
        if (auto token = args.optional_text("lockToken")) put.headers.push_back("If: (" + *token + ")");
        auto reply = perform(session, put);
        if (auto* failure = std::get_if<std::string>(&reply)) return CommandResult::failure(*failure);
        const long status = std::get<Exchange>(reply).status;
        if (!success_status(status)) return CommandResult::failure(status_failure("PUT", status));
        return CommandResult::success();
    });
}

CommandResult webdav_put(const Args& args, const CommandContext& ctx) {
    return put_content(args, ctx, args.text("content"));
}

// The same upload with the content as the call's request body: a backup of tens of megabytes
// inside the call's JSON would be written out on the page's thread, holding the window.
CommandResult webdav_put_body(const Args& args, const CommandContext& ctx) { return put_content(args, ctx, *ctx.body); }

// The size a PROPFIND answer gives the file, when it gives one.
std::optional<uint64_t> listed_length(const std::string& xml) {
    const auto tag = lower_ascii(xml).find("getcontentlength");
    if (tag == std::string::npos) return std::nullopt;
    const auto open_end = xml.find('>', tag);
    if (open_end == std::string::npos || xml[open_end - 1] == '/') return std::nullopt;
    size_t at = xml.find_first_not_of(" \t\r\n", open_end + 1);
    if (at == std::string::npos || xml[at] < '0' || xml[at] > '9') return std::nullopt;
    uint64_t length = 0;
    for (; at < xml.size() && xml[at] >= '0' && xml[at] <= '9' && length < (uint64_t(1) << 60); ++at)
        length = length * 10 + uint64_t(xml[at] - '0');
    return length;
}

// An empty answer is the empty file a LOCK leaves where none was, or an answer cut before its
// first byte (a front that sends the headers and closes): only the file's own listing tells which.
bool listed_empty(const Session& session, const std::string& url) {
    auto reply = perform(session, {"PROPFIND", url, {"Depth: 0"}});
    auto* exchange = std::get_if<Exchange>(&reply);
    if (!exchange || exchange->status != 207) return false;
    return listed_length(exchange->body) == uint64_t(0);
}

CommandResult webdav_get(const Args& args, const CommandContext& ctx) {
    return with_session(args, ctx, [&](const Session& session) {
        const std::string url = webdav_join(session.credentials.url, args.text("path"));
        Request get{"GET", url, {}};
        get.answer_cap = kMaxBodyBytes;
        auto reply = perform(session, get);
        if (auto* failure = std::get_if<std::string>(&reply)) return CommandResult::failure(*failure);
        auto& exchange = std::get<Exchange>(reply);
        if (exchange.status == 404) return CommandResult::success();
        if (!success_status(exchange.status)) return CommandResult::failure(status_failure("GET", exchange.status));
        if (exchange.body.empty() && !listed_empty(session, url)) return CommandResult::failure(kEmptyAnswer);
        // A backup runs to tens of megabytes: as JSON text in the reply it would be parsed on the
        // page's thread, holding the window. Apart, it goes to the page as bytes it hands on unread.
        if (args.optional_boolean("bodyApart").value_or(false)) {
            Json head{{"etag", exchange.etag ? Json(*exchange.etag) : Json(nullptr)}};
            return CommandResult::success_with_body(std::move(head),
                                                    std::make_shared<const std::string>(std::move(exchange.body)));
        }
        if (!args.optional_boolean("withEtag").value_or(false)) return CommandResult::success(std::move(exchange.body));
        return CommandResult::success(Json{{"content", std::move(exchange.body)},
                                           {"etag", exchange.etag ? Json(*exchange.etag) : Json(nullptr)}});
    });
}

CommandResult lock_answer(const Exchange& exchange) {
    if (exchange.status == 423) return CommandResult::success(Json{{"busy", true}});
    if (!success_status(exchange.status) || !exchange.lock_token || exchange.lock_token->empty() ||
        exchange.lock_token->find_first_of("\r\n") != std::string::npos)
        return CommandResult::success();
    return CommandResult::success(Json{{"token", *exchange.lock_token}});
}

// An exclusive write lock on the backup file for one sync: another device's LOCK or PUT is refused
// until this one unlocks, so two syncs never both upload over the same version (a conditional PUT
// alone is not enough: some servers check the condition and write as two separate steps). The
// answer is {"token"}, {"busy": true} while another holds the lock, or null from a server that
// does not lock, which then syncs with conditional uploads alone (and refusals such as a wrong
// password come from the read that follows, in its own words).
CommandResult webdav_lock(const Args& args, const CommandContext& ctx) {
    const std::string path = args.text("path");
    return with_session(args, ctx, [&](const Session& session) {
        make_parent(session, path);
        Request lock{"LOCK",
                     webdav_join(session.credentials.url, path),
                     {"Content-Type: application/xml; charset=utf-8", "Depth: 0",
                      "Timeout: Second-" + std::to_string(kLockSeconds)}};
        lock.upload = &kLockBody;
        auto reply = perform(session, lock);
        if (auto* failure = std::get_if<std::string>(&reply)) return CommandResult::failure(*failure);
        return lock_answer(std::get<Exchange>(reply));
    });
}

CommandResult webdav_unlock(const Args& args, const CommandContext& ctx) {
    return with_session(args, ctx, [&](const Session& session) {
        auto reply = perform(
            session,
            {"UNLOCK", webdav_join(session.credentials.url, args.text("path")), {"Lock-Token: " + args.text("token")}});
        if (auto* failure = std::get_if<std::string>(&reply)) return CommandResult::failure(*failure);
        return CommandResult::success(success_status(std::get<Exchange>(reply).status));
    });
}

// Header values go into the request as lines: a line break would add a header of the caller's.
std::optional<std::string> single_line(const Json& value) {
    const auto text = value.get<std::string>();
    if (text.find_first_of("\r\n") != std::string::npos || text.empty()) return std::string("must be one line");
    return std::nullopt;
}

}  // namespace

std::optional<std::string> webdav_address_refusal(const std::string& url) {
    auto target = forwarder::parse_target(url);
    if (!target || !target->is_http() || target->host.empty())
        return std::string("WebDAV 地址须以 http:// 或 https:// 开头");
    if (target->has_credentials) return std::string("WebDAV 地址不能包含账号或密码");
    if (target->scheme == "http" && !is_loopback_host(target->host))
        return std::string("WebDAV 地址须使用 https（本机地址除外），以免密码以明文发送");
    return std::nullopt;
}

std::chrono::milliseconds webdav_deadline(uint64_t body_bytes, const WebdavPace& pace) {
    const uint64_t per_second = std::max<uint64_t>(pace.bytes_per_second, 1);
    return pace.allowance + std::chrono::milliseconds(body_bytes * 1000 / per_second);
}

std::string webdav_join(const std::string& url, const std::string& path) {
    size_t end = url.size();
    while (end > 0 && url[end - 1] == '/') --end;
    size_t start = 0;
    while (start < path.size() && path[start] == '/') ++start;
    return url.substr(0, end) + "/" + path.substr(start);
}

std::optional<std::string> webdav_parent(const std::string& path) {
    size_t start = 0;
    while (start < path.size() && path[start] == '/') ++start;
    const std::string trimmed = path.substr(start);
    const auto slash = trimmed.rfind('/');
    if (slash == std::string::npos || slash == 0) return std::nullopt;
    return trimmed.substr(0, slash);
}

std::vector<CommandRow> webdav_commands() {
    return {
        {.name = "webdav_test",
         .args = {required_arg("url", ArgType::Text), required_arg("username", ArgType::Text),
                  required_arg("password", ArgType::Text), optional_arg("requestId", ArgType::Text),
                  optional_arg("withReason", ArgType::Boolean)},
         .runs = Runs::Task,
         .handler = webdav_test},
        {.name = "webdav_put",
         .args = {required_arg("url", ArgType::Text), required_arg("username", ArgType::Text),
                  required_arg("password", ArgType::Text), required_arg("path", ArgType::Text),
                  required_arg("content", ArgType::Text), optional_arg("ifMatch", ArgType::Text, single_line),
                  optional_arg("ifNoneExists", ArgType::Boolean), optional_arg("lockToken", ArgType::Text, single_line),
                  optional_arg("requestId", ArgType::Text)},
         .runs = Runs::Task,
         .handler = webdav_put},
        {.name = "webdav_put_body",
         .args = {required_arg("url", ArgType::Text), required_arg("username", ArgType::Text),
                  required_arg("password", ArgType::Text), required_arg("path", ArgType::Text),
                  optional_arg("ifMatch", ArgType::Text, single_line), optional_arg("ifNoneExists", ArgType::Boolean),
                  optional_arg("lockToken", ArgType::Text, single_line), optional_arg("requestId", ArgType::Text)},
         .runs = Runs::Task,
         .handler = webdav_put_body,
         .takes_body = true},
        {.name = "webdav_get",
         .args = {required_arg("url", ArgType::Text), required_arg("username", ArgType::Text),
                  required_arg("password", ArgType::Text), required_arg("path", ArgType::Text),
                  optional_arg("withEtag", ArgType::Boolean), optional_arg("bodyApart", ArgType::Boolean),
                  optional_arg("requestId", ArgType::Text)},
         .runs = Runs::Task,
         .handler = webdav_get},
        {.name = "webdav_lock",
         .args = {required_arg("url", ArgType::Text), required_arg("username", ArgType::Text),
                  required_arg("password", ArgType::Text), required_arg("path", ArgType::Text),
                  optional_arg("requestId", ArgType::Text)},
         .runs = Runs::Task,
         .handler = webdav_lock},
        {.name = "webdav_unlock",
         .args = {required_arg("url", ArgType::Text), required_arg("username", ArgType::Text),
                  required_arg("password", ArgType::Text), required_arg("path", ArgType::Text),
                  required_arg("token", ArgType::Text, single_line), optional_arg("requestId", ArgType::Text)},
         .runs = Runs::Task,
         .handler = webdav_unlock},
    };
}

}  // namespace ulvo

#include "commands/library/webdav.hpp"

#include <curl/curl.h>

#include <array>
#include <cstdint>
#include <memory>
#include <variant>

#include "commands/network/http_proxy.hpp"
#include "commands/network/network.hpp"
#include "lib/net_target.hpp"

namespace ulvo {

namespace {

constexpr long kConnectTimeoutSeconds = 15;
// No overall time-out (a large backup on a slow line may take long), but a server that stops
// sending altogether must not hold the call for ever.
constexpr long kStallBytesPerSecond = 1;
constexpr long kStallSeconds = 60;
constexpr long kMaxRedirects = 5;
// A backup is sheets of track records; anything larger is not ours.
constexpr size_t kMaxBodyBytes = 64u << 20;
constexpr const char* kNoClient = "构建直连 HTTP 客户端失败";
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
    std::optional<std::string> etag;
    std::optional<std::string> lock_token;
    bool too_large = false;
};

size_t on_body(char* data, size_t size, size_t count, void* self) {
    auto* exchange = static_cast<Exchange*>(self);
    const size_t bytes = size * count;
    if (exchange->body.size() + bytes > kMaxBodyBytes) {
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
};

// Each call builds its own client with the user's proxy; when that cannot be built, a direct one.
std::unique_ptr<HttpClient> build_client(const HostState& host) {
    auto client = std::make_unique<HttpClient>(current_proxy_settings(host), kMaxRedirects);
    if (client->usable()) return client;
    client = std::make_unique<HttpClient>(ProxySettings{}, kMaxRedirects);
    return client->usable() ? std::move(client) : nullptr;
}

// The answer, or the transport failure's text.
std::variant<Exchange, std::string> perform(HttpClient& client, const Credentials& credentials,
                                            const Request& request) {
    CURL* handle = client.new_handle();
    if (!handle) return std::string(kNoClient);
    Exchange exchange;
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
    auto outcome = client.run(handle, nullptr);
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &exchange.status);
    curl_easy_cleanup(handle);
    if (exchange.too_large) return std::string("WebDAV response too large");
    if (outcome.code != CURLE_OK) return std::string(curl_easy_strerror(outcome.code));
    return exchange;
}

Credentials read_credentials(const Args& args) {
    return {args.text("url"), args.text("username"), args.text("password")};
}

// Runs the request with a fresh client after the address check; the failure text otherwise.
std::variant<Exchange, std::string> run(const CommandContext& ctx, const Credentials& credentials,
                                        const Request& request) {
    if (auto refusal = webdav_address_refusal(credentials.url)) return *refusal;
    auto client = build_client(ctx.host);
    if (!client) return std::string(kNoClient);
    return perform(*client, credentials, request);
}

bool success_status(long status) { return status >= 200 && status <= 299; }

// A client for a request that writes below `path`, after the address check and with the path's
// collection made; the failure text otherwise. The collection usually exists already: what MKCOL
// answers changes nothing.
std::variant<std::unique_ptr<HttpClient>, std::string> writing_client(const CommandContext& ctx,
                                                                      const Credentials& credentials,
                                                                      const std::string& path) {
    if (auto refusal = webdav_address_refusal(credentials.url)) return *refusal;
    auto client = build_client(ctx.host);
    if (!client) return std::string(kNoClient);
    if (auto parent = webdav_parent(path))
        (void)perform(*client, credentials, {"MKCOL", webdav_join(credentials.url, *parent), {}});
    return client;
}

CommandResult webdav_test(const Args& args, const CommandContext& ctx) {
    const auto credentials = read_credentials(args);
    auto reply = run(ctx, credentials, {"PROPFIND", credentials.url, {"Depth: 0"}});
    if (auto* failure = std::get_if<std::string>(&reply)) return CommandResult::failure(*failure);
    const long status = std::get<Exchange>(reply).status;
    return CommandResult::success(status == 200 || status == 204 || status == 207);
}

CommandResult webdav_put(const Args& args, const CommandContext& ctx) {
    const auto credentials = read_credentials(args);
    const std::string path = args.text("path");
    const std::string content = args.text("content");
    auto client = writing_client(ctx, credentials, path);
    if (auto* failure = std::get_if<std::string>(&client)) return CommandResult::failure(*failure);
    Request put{"PUT", webdav_join(credentials.url, path), {"Content-Type: application/json; charset=utf-8"}};
    put.upload = &content;
    // A sync uploads only over the version it read (or only where nothing is yet), so that an
    // upload another device made in between is never silently replaced.
    if (auto match = args.optional_text("ifMatch")) put.headers.push_back("If-Match: " + *match);
    if (args.optional_boolean("ifNoneExists").value_or(false)) put.headers.emplace_back("If-None-Match: *");
    if (auto token = args.optional_text("lockToken")) put.headers.push_back("If: (" + *token + ")");
    auto reply = perform(*std::get<0>(client), credentials, put);
    if (auto* failure = std::get_if<std::string>(&reply)) return CommandResult::failure(*failure);
    const long status = std::get<Exchange>(reply).status;
    if (!success_status(status)) return CommandResult::failure("WebDAV PUT failed: HTTP " + std::to_string(status));
    return CommandResult::success();
}

CommandResult webdav_get(const Args& args, const CommandContext& ctx) {
    const auto credentials = read_credentials(args);
    auto reply = run(ctx, credentials, {"GET", webdav_join(credentials.url, args.text("path")), {}});
    if (auto* failure = std::get_if<std::string>(&reply)) return CommandResult::failure(*failure);
    auto& exchange = std::get<Exchange>(reply);
    if (exchange.status == 404) return CommandResult::success();
    if (!success_status(exchange.status))
        return CommandResult::failure("WebDAV GET failed: HTTP " + std::to_string(exchange.status));
    if (!args.optional_boolean("withEtag").value_or(false)) return CommandResult::success(std::move(exchange.body));
    return CommandResult::success(
        Json{{"content", std::move(exchange.body)}, {"etag", exchange.etag ? Json(*exchange.etag) : Json(nullptr)}});
}

// An exclusive write lock on the backup file for one sync: another device's LOCK or PUT is refused
// until this one unlocks, so two syncs never both upload over the same version (a conditional PUT
// alone is not enough: some servers check the condition and write as two separate steps). The
// answer is {"token"}, {"busy": true} while another holds the lock, or null from a server that
// does not lock, which then syncs with conditional uploads alone (and refusals such as a wrong
// password come from the read that follows, in its own words).
CommandResult webdav_lock(const Args& args, const CommandContext& ctx) {
    const auto credentials = read_credentials(args);
    const std::string path = args.text("path");
    auto client = writing_client(ctx, credentials, path);
    if (auto* failure = std::get_if<std::string>(&client)) return CommandResult::failure(*failure);
    Request lock{"LOCK",
                 webdav_join(credentials.url, path),
                 {"Content-Type: application/xml; charset=utf-8", "Depth: 0",
                  "Timeout: Second-" + std::to_string(kLockSeconds)}};
    lock.upload = &kLockBody;
    auto reply = perform(*std::get<0>(client), credentials, lock);
    if (auto* failure = std::get_if<std::string>(&reply)) return CommandResult::failure(*failure);
    const auto& exchange = std::get<Exchange>(reply);
    if (exchange.status == 423) return CommandResult::success(Json{{"busy", true}});
    if (!success_status(exchange.status) || !exchange.lock_token || exchange.lock_token->empty() ||
        exchange.lock_token->find_first_of("\r\n") != std::string::npos)
        return CommandResult::success();
    return CommandResult::success(Json{{"token", *exchange.lock_token}});
}

CommandResult webdav_unlock(const Args& args, const CommandContext& ctx) {
    const auto credentials = read_credentials(args);
    auto reply =
        run(ctx, credentials,
            {"UNLOCK", webdav_join(credentials.url, args.text("path")), {"Lock-Token: " + args.text("token")}});
    if (auto* failure = std::get_if<std::string>(&reply)) return CommandResult::failure(*failure);
    return CommandResult::success(success_status(std::get<Exchange>(reply).status));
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
                  required_arg("password", ArgType::Text)},
         .runs = Runs::Task,
         .handler = webdav_test},
        {.name = "webdav_put",
         .args = {required_arg("url", ArgType::Text), required_arg("username", ArgType::Text),
                  required_arg("password", ArgType::Text), required_arg("path", ArgType::Text),
                  required_arg("content", ArgType::Text), optional_arg("ifMatch", ArgType::Text, single_line),
                  optional_arg("ifNoneExists", ArgType::Boolean),
                  optional_arg("lockToken", ArgType::Text, single_line)},
         .runs = Runs::Task,
         .handler = webdav_put},
        {.name = "webdav_get",
         .args = {required_arg("url", ArgType::Text), required_arg("username", ArgType::Text),
                  required_arg("password", ArgType::Text), required_arg("path", ArgType::Text),
                  optional_arg("withEtag", ArgType::Boolean)},
         .runs = Runs::Task,
         .handler = webdav_get},
        {.name = "webdav_lock",
         .args = {required_arg("url", ArgType::Text), required_arg("username", ArgType::Text),
                  required_arg("password", ArgType::Text), required_arg("path", ArgType::Text)},
         .runs = Runs::Task,
         .handler = webdav_lock},
        {.name = "webdav_unlock",
         .args = {required_arg("url", ArgType::Text), required_arg("username", ArgType::Text),
                  required_arg("password", ArgType::Text), required_arg("path", ArgType::Text),
                  required_arg("token", ArgType::Text, single_line)},
         .runs = Runs::Task,
         .handler = webdav_unlock},
    };
}

}  // namespace ulvo

#include "commands/library/download.hpp"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "commands/network/http_proxy.hpp"
#include "commands/network/network.hpp"
#include "lib/byte_path.hpp"
#include "lib/host_state.hpp"
#include "platform/shell.hpp"

namespace ulvo {

DownloadCancelState::Registration DownloadCancelState::register_call(const std::string& task, uint64_t generation) {
    std::lock_guard guard(mutex_);
    auto signal = std::make_shared<CancelSignal>();
    auto tombstone = cancelled_through_.find(task);
    if (tombstone != cancelled_through_.end() && tombstone->second >= generation) {
        signal->fire();
    } else {
        if (tombstone != cancelled_through_.end()) cancelled_through_.erase(tombstone);
        auto running = active_.find(task);
        if (running != active_.end()) running->second.signal->fire();
        active_[task] = Entry{generation, signal};
    }
    auto& writer = writers_[task];
    if (!writer) writer = std::make_shared<std::mutex>();
    return {signal, writer};
}

void DownloadCancelState::cancel(const std::string& task, std::optional<uint64_t> generation) {
    std::lock_guard guard(mutex_);
    auto running = active_.find(task);
    if (running != active_.end() && (!generation || running->second.generation <= *generation))
        running->second.signal->fire();
    if (generation && (running == active_.end() || running->second.generation < *generation)) {
        auto& through = cancelled_through_[task];
        through = std::max(through, *generation);
    }
}

void DownloadCancelState::release(const std::string& task, const Registration& registration) {
    std::lock_guard guard(mutex_);
    auto running = active_.find(task);
    if (running != active_.end() && running->second.signal == registration.signal) active_.erase(running);
    auto writer = writers_.find(task);
    // The map's reference and the caller's: nobody else is waiting for this file.
    if (writer != writers_.end() && writer->second == registration.writer && writer->second.use_count() == 2)
        writers_.erase(writer);
}

namespace {

constexpr long kConnectTimeoutSeconds = 30;
constexpr auto kProgressInterval = std::chrono::milliseconds(500);
constexpr const char* kValidatorAttribute = "user.ulvo.download-validator";

using Clock = std::chrono::steady_clock;

bool is_http_url(const std::string& url) {
    auto starts = [&url](std::string_view prefix) {
        if (url.size() < prefix.size()) return false;
        for (size_t i = 0; i < prefix.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(url[i])) != prefix[i]) return false;
        return true;
    };
    return starts("http://") || starts("https://");
}

bool valid_header_name(const std::string& name) {
    if (name.empty()) return false;
    static constexpr std::string_view kTokenSymbols = "!#$%&'*+-.^_`|~";
    for (unsigned char c : name)
        if (!std::isalnum(c) && kTokenSymbols.find(char(c)) == std::string_view::npos) return false;
    return true;
}

bool valid_header_value(const std::string& value) {
    for (unsigned char c : value)
        if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
    return true;
}

bool visible_ascii(const std::string& value) {
    for (unsigned char c : value)
        if (!(c == '\t' || (c >= 0x20 && c < 0x7F))) return false;
    return true;
}

std::string trim(std::string text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

std::optional<uint64_t> parse_number(std::string_view text) {
    uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// "bytes start-end/total" or "bytes */total"; the unknown parts stay empty.
struct ContentRange {
    std::optional<uint64_t> start, end, total;
};

std::optional<ContentRange> parse_content_range(const std::string& value) {
    if (value.rfind("bytes ", 0) != 0) return std::nullopt;
    const std::string spec = trim(value.substr(6));
    const auto slash = spec.find('/');
    if (slash == std::string::npos) return std::nullopt;
    ContentRange range;
    range.total = parse_number(std::string_view(spec).substr(slash + 1));
    const std::string span = spec.substr(0, slash);
    if (span == "*") return range;
    const auto dash = span.find('-');
    if (dash == std::string::npos) return std::nullopt;
    range.start = parse_number(std::string_view(span).substr(0, dash));
    range.end = parse_number(std::string_view(span).substr(dash + 1));
    if (!range.start || !range.end || *range.end < *range.start) return std::nullopt;
    return range;
}

uint64_t regular_file_size(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
    return uint64_t(info.st_size);
}

// The validator of the reply the partial file came from, kept with the file so that a resume
// can ask the server to send the rest only when it is still the same file.
std::optional<std::string> stored_validator(const std::string& path) {
    char buffer[512];
    const ssize_t length = ::getxattr(path.c_str(), kValidatorAttribute, buffer, sizeof buffer);
    if (length <= 0) return std::nullopt;
    return std::string(buffer, size_t(length));
}

void store_validator(const std::string& path, const std::optional<std::string>& validator) {
    if (validator)
        ::setxattr(path.c_str(), kValidatorAttribute, validator->data(), validator->size(), 0);
    else
        ::removexattr(path.c_str(), kValidatorAttribute);
}

// How the reply to one request is taken: decided once its final head has arrived.
enum class Plan { Undecided, Write, AlreadyComplete, Restart, Fail };

struct Transfer {
    // Inputs.
    HostState* host = nullptr;
    std::string task;
    std::string path;
    uint64_t offset = 0;

    // The final reply's head (a redirect's head is replaced by the next one).
    long status = 0;
    std::optional<std::string> content_type, content_range, content_length, etag, last_modified;

    Plan plan = Plan::Undecided;
    std::string failure;
    AddressGuard* guard = nullptr;  // set while a script's address is held to allowed hosts
    FILE* file = nullptr;
    uint64_t count = 0;
    std::optional<uint64_t> total;
    Clock::time_point last_event = Clock::now();
    uint64_t bytes_at_last_event = 0;

    void reset_head() {
        status = 0;
        content_type.reset();
        content_range.reset();
        content_length.reset();
        etag.reset();
        last_modified.reset();
    }

    void emit_progress(double speed) {
        Json payload{{"taskId", task}, {"downloadedBytes", count}, {"speed", speed}};
        payload["totalBytes"] = total ? Json(*total) : Json(nullptr);
        host->shell().emit("tauri-download-progress", payload);
    }

    void decide() {
        if (status == 416 && offset > 0) {
            auto range = content_range ? parse_content_range(*content_range) : std::nullopt;
            plan = range && !range->start && range->total == offset ? Plan::AlreadyComplete : Plan::Restart;
            return;
        }
        if (status < 200 || status > 299) {
            plan = Plan::Fail;
            failure = "HTTP " + std::to_string(status);
            return;
        }
        uint64_t length = 0;
        const bool has_length = content_length && parse_number(trim(*content_length)).has_value();
        if (has_length) length = *parse_number(trim(*content_length));
        const bool appending = status == 206 && offset > 0;
        if (status == 206) {
            auto range = content_range ? parse_content_range(*content_range) : std::nullopt;
            const bool fits = range && range->start == offset && range->total && *range->end + 1 == *range->total &&
                              (!has_length || length == *range->end + 1 - offset);
            if (!fits) {
                plan = offset > 0 ? Plan::Restart : Plan::Fail;
                failure = "unexpected Content-Range";
                return;
            }
        }
        count = appending ? offset : 0;
        if (has_length) total = length + (status == 206 ? offset : 0);
        if (!open_file(appending)) return;
        plan = Plan::Write;
    }

    bool open_file(bool appending) {
        std::error_code error;
        const auto parent = std::filesystem::path(path).parent_path();
        if (!parent.empty()) std::filesystem::create_directories(parent, error);
        if (error) {
            plan = Plan::Fail;
            failure = "Failed to create download directory: " + error.message();
            return false;
        }
        file = std::fopen(path.c_str(), appending ? "ab" : "wb");
        if (!file) {
            plan = Plan::Fail;
            failure = std::strerror(errno);
            return false;
        }
        if (!appending) store_validator(path, etag && etag->rfind("W/", 0) != 0 ? etag : last_modified);
        return true;
    }

    size_t on_header(const char* data, size_t size) {
        std::string line(data, size);
        if (line.rfind("HTTP/", 0) == 0) {
            reset_head();
            const auto space = line.find(' ');
            if (space != std::string::npos) status = std::strtol(line.c_str() + space + 1, nullptr, 10);
            return size;
        }
        if (trim(line).empty()) {
            const bool interim = status < 200 || (status >= 300 && status < 400 && status != 304);
            if (!interim && plan == Plan::Undecided) decide();
            // Handing libcurl fewer bytes than it gave ends the transfer at once.
            return plan == Plan::Write || plan == Plan::Undecided ? size : 0;
        }
        const auto colon = line.find(':');
        if (colon == std::string::npos) return size;
        std::string name = line.substr(0, colon);
        for (auto& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
        std::string value = trim(line.substr(colon + 1));
        // Through a proxy the connections are not ours to check: each redirect's host is.
        if (name == "location" && guard && !guard->allows_redirect(value)) return 0;
        if (name == "content-type") content_type = value;
        if (name == "content-range") content_range = value;
        if (name == "content-length") content_length = value;
        if (name == "etag") etag = value;
        if (name == "last-modified") last_modified = value;
        return size;
    }

    size_t on_body(const char* data, size_t size) {
        if (plan != Plan::Write) return 0;
        if (std::fwrite(data, 1, size, file) != size) {
            failure = std::strerror(errno);
            plan = Plan::Fail;
            return 0;
        }
        count += size;
        const auto now = Clock::now();
        if (now - last_event >= kProgressInterval) {
            const double seconds = std::chrono::duration<double>(now - last_event).count();
            emit_progress(double(count - bytes_at_last_event) / seconds);
            last_event = now;
            bytes_at_last_event = count;
        }
        return size;
    }

    // Flushes and closes; the failure text of a flush that lost data, or empty.
    std::string close_file() {
        if (!file) return {};
        const bool flushed = std::fflush(file) == 0;
        const int error = errno;
        std::fclose(file);
        file = nullptr;
        return flushed ? std::string() : std::strerror(error);
    }
};

size_t header_callback(char* data, size_t size, size_t count, void* self) {
    return static_cast<Transfer*>(self)->on_header(data, size * count);
}

size_t body_callback(char* data, size_t size, size_t count, void* self) {
    return static_cast<Transfer*>(self)->on_body(data, size * count);
}

struct CurlHeaders {
    curl_slist* list = nullptr;
    ~CurlHeaders() { curl_slist_free_all(list); }
    void add(const std::string& line) { list = curl_slist_append(list, line.c_str()); }
};

struct Request {
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    AddressRule allowed;  // where the address (a source script's) may lead; empty: anywhere
};

// One GET from `offset`; the transfer's plan says how it ended.
TransferOutcome run_request(HttpClient& client, const Request& request, Transfer& transfer, CancelSignal& signal,
                            const DownloadCancelState& limits) {
    CURL* handle = client.new_handle();
    if (!handle) {
        transfer.plan = Plan::Fail;
        transfer.failure = "failed to create an HTTP handle";
        return {};
    }
    AddressGuard guard{.handle = handle, .allowed = request.allowed};
    if (request.allowed && !guard.hold(client, request.url)) {
        curl_easy_cleanup(handle);
        transfer.plan = Plan::Fail;
        transfer.failure = kPrivateAddressRefusal;
        return {};
    }
    if (request.allowed) transfer.guard = &guard;
    CurlHeaders headers;
    for (const auto& [name, value] : request.headers)
        if (valid_header_name(name) && valid_header_value(value)) headers.add(name + ": " + value);
    if (transfer.offset > 0) {
        headers.add("Range: bytes=" + std::to_string(transfer.offset) + "-");
        if (auto validator = stored_validator(transfer.path)) headers.add("If-Range: " + *validator);
    }
    curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.list);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, limits.stall_bytes_per_second);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, long(limits.stall_time.count()));
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, header_callback);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, body_callback);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    auto outcome = client.run(handle, &signal);
    curl_easy_cleanup(handle);
    transfer.guard = nullptr;
    if (guard.refused && !outcome.cancelled) {
        transfer.plan = Plan::Fail;
        transfer.failure = kPrivateAddressRefusal;
    }
    return outcome;
}

Json result_json(const Transfer& transfer) {
    Json result{{"downloadedBytes", transfer.count}};
    result["contentType"] =
        transfer.content_type && visible_ascii(*transfer.content_type) ? Json(*transfer.content_type) : Json(nullptr);
    result["totalBytes"] = transfer.total ? Json(*transfer.total) : Json(nullptr);
    return result;
}

CommandResult download(const Request& request, const std::string& task, const std::string& path, bool resume,
                       HostState& host, CancelSignal& signal) {
    auto client = host.get<HttpBridgeState>().clients.get(request.allowed ? ClientKind::Script : ClientKind::General,
                                                          current_proxy_settings(host));
    if (!client) return CommandResult::failure("failed to build the HTTP client");
    const auto& limits = host.get<DownloadCancelState>();

    Transfer transfer;
    transfer.host = &host;
    transfer.task = task;
    transfer.path = path;
    transfer.offset = resume ? regular_file_size(path) : 0;
    auto outcome = run_request(*client, request, transfer, signal, limits);
    if (transfer.plan == Plan::Restart && !outcome.cancelled) {
        transfer = Transfer{.host = &host, .task = task, .path = path};
        outcome = run_request(*client, request, transfer, signal, limits);
    }
    const std::string flush_failure = transfer.close_file();
    if (outcome.cancelled || signal.fired()) return CommandResult::failure("cancelled");
    if (transfer.plan == Plan::AlreadyComplete) {
        transfer.count = transfer.offset;
        transfer.total = transfer.offset;
        transfer.content_type.reset();
        transfer.emit_progress(0);
        return CommandResult::success(result_json(transfer));
    }
    if (transfer.plan == Plan::Fail || transfer.plan == Plan::Restart) return CommandResult::failure(transfer.failure);
    if (outcome.code == CURLE_OPERATION_TIMEDOUT)
        return CommandResult::failure("stalled: below " + std::to_string(limits.stall_bytes_per_second) +
                                      " bytes/s for " + std::to_string(limits.stall_time.count()) + " s");
    const bool cut_short = outcome.code == CURLE_PARTIAL_FILE && transfer.total;
    if (outcome.code != CURLE_OK && !cut_short) return CommandResult::failure(curl_easy_strerror(outcome.code));
    if (!flush_failure.empty()) return CommandResult::failure(flush_failure);
    if (transfer.plan == Plan::Undecided) return CommandResult::failure("no reply");
    transfer.emit_progress(0);
    if (transfer.total && transfer.count < *transfer.total)
        return CommandResult::failure("incomplete: " + std::to_string(transfer.count) + "/" +
                                      std::to_string(*transfer.total));
    return CommandResult::success(result_json(transfer));
}

CommandResult download_file(const Args& args, const CommandContext& ctx) {
    // Every download's address comes from a source script.
    Request request{args.text("url"), {}, script_address_rule(ctx.host)};
    if (!is_http_url(request.url)) return CommandResult::failure("only http and https addresses are downloaded");
    if (args.has("headers"))
        for (const auto& [name, value] : args.raw("headers").items())
            request.headers.emplace_back(name, value.get<std::string>());
    const std::string task = args.text("taskId");
    auto& state = ctx.host.get<DownloadCancelState>();
    auto registration = state.register_call(task, args.optional_number("generation").value_or(0));
    CommandResult result = CommandResult::failure("cancelled");
    if (!registration.signal->fired()) {
        // An older run of this task that was told to stop lets go of the file first.
        std::lock_guard writing(*registration.writer);
        if (!registration.signal->fired())
            result = download(request, task, resolve_text_path(args.text("path")),
                              args.optional_boolean("resume").value_or(false), ctx.host, *registration.signal);
    }
    state.release(task, registration);
    return result;
}

CommandResult download_cancel(const Args& args, const CommandContext& ctx) {
    ctx.host.get<DownloadCancelState>().cancel(args.text("taskId"), args.optional_number("generation"));
    return CommandResult::success();
}

}  // namespace

std::vector<CommandRow> download_commands() {
    return {
        {.name = "download_file",
         .args = {required_arg("taskId", ArgType::Text), required_arg("url", ArgType::Text),
                  required_arg("path", ArgType::Text), optional_arg("headers", ArgType::TextMap),
                  optional_arg("resume", ArgType::Boolean), optional_arg("generation", ArgType::UnsignedInt)},
         .runs = Runs::Task,
         .handler = download_file},
        {.name = "download_cancel",
         .args = {required_arg("taskId", ArgType::Text), optional_arg("generation", ArgType::UnsignedInt)},
         .handler = download_cancel},
    };
}

}  // namespace ulvo

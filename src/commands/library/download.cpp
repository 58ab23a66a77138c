/*
 * Downloads one URL into a file for a task, resuming a partial file when asked and when a
 * validator allows it, and lets later calls cancel the run. Per task, DownloadCancelState keeps
 * three things: the running call's generation and cancel signal, a mark of the highest generation
 * cancelled before its run registered, and a mutex shared by runs writing the same file.
 * download_file registers and takes that mutex, then goes through download and fetch to
 * run_request. There, libcurl callbacks feed a Transfer that settles a Plan once the final reply
 * head is in, then writes the body or aborts. fetch retries once from zero on Restart, closes the
 * file, and turns the outcome into a stable failure code or a JSON result.
 */
#include "commands/library/download.hpp"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <variant>

#include "commands/diagnostics/diagnostics.hpp"
#include "commands/library/download_validator.hpp"
#include "commands/network/http_proxy.hpp"
#include "commands/network/network.hpp"
#include "lib/byte_path.hpp"
#include "lib/host_state.hpp"
#include "platform/shell.hpp"

namespace ulvo {

// A generation at or below the cancellation mark starts with its signal already fired and leaves
// the running entry alone. Otherwise the mark is dropped, and any call running for the task is
// fired and replaced. With cancel(t, 5) before register_call(t, 5), the run starts cancelled; a
// later register_call(t, 6) runs and clears the mark.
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
    // The writer mutex is created on first use and handed to every registration of the task,
    // pre-cancelled ones included, so release can count its holders.
    auto& writer = writers_[task];
    if (!writer) writer = std::make_shared<std::mutex>();
    return {signal, writer};
}

// Without a generation, the running call is fired unconditionally. With one, a running call is
// fired only if its generation is not newer, and the mark is raised when nothing runs or the
// running call is older. With 3 running, cancel 3 fires it and leaves no mark; cancel 4 fires it
// and marks 4, so a later register of 4 starts fired.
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
    // Only this registration's entry is removed; a newer call that already replaced it stays.
    if (running != active_.end() && running->second.signal == registration.signal) active_.erase(running);
    auto writer = writers_.find(task);
    // The map's reference and the caller's: nobody else is waiting for this file.
    if (writer != writers_.end() && writer->second == registration.writer && writer->second.use_count() == 2)
        writers_.erase(writer);
    // Wakes stop_all, which waits for active_ to empty.
    released_.notify_all();
}

// Fires every running call, then waits on the same mutex. Returns true only if every call released
// within the wait.
bool DownloadCancelState::stop_all(std::chrono::milliseconds wait) {
    std::unique_lock guard(mutex_);
    for (auto& [task, entry] : active_) entry.signal->fire();
    return released_.wait_for(guard, wait, [this] { return active_.empty(); });
}

namespace {

constexpr long kConnectTimeoutSeconds = 30;
constexpr auto kProgressInterval = std::chrono::milliseconds(500);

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

// Only HTTP token characters are allowed, so a name cannot carry a colon or a space.
bool valid_header_name(const std::string& name) {
    if (name.empty()) return false;
    static constexpr std::string_view kTokenSymbols = "!#$%&'*+-.^_`|~";
    for (unsigned char c : name)
        if (!std::isalnum(c) && kTokenSymbols.find(char(c)) == std::string_view::npos) return false;
    return true;
}

// CR and LF are refused along with every other control except tab, so one value cannot become
// several header lines. run_request drops an invalid pair without reporting it.
bool valid_header_value(const std::string& value) {
    for (unsigned char c : value)
        if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
    return true;
}

// Used for contentType in the result; any value outside printable ASCII and tab is reported as
// null.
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

// Accepts whole decimal text only: "", "12x", "-1" and values above 2^64−1 all give nothing.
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

// A missing path or a non-regular file counts as empty, so choose_start starts from zero.
uint64_t regular_file_size(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
    return uint64_t(info.st_size);
}

// The file's operating-system failure as the code the page words for the user.
std::string file_failure_code(int error) {
    switch (error) {
        case ENOSPC:
        case EDQUOT:
            return "disk-full";
        // The process's file-size limit ("ulimit -f"), not the disk: the disk may have room to spare.
        case EFBIG:
            return "file-too-large";
        case EACCES:
        case EPERM:
        case EROFS:
            return "file-access";
        default:
            return "file-error";
    }
}

// How the reply to one request is taken: decided once its final head has arrived.
enum class Plan { Undecided, Write, AlreadyComplete, Restart, Fail };

// One per request attempt. fetch replaces it wholesale before a restart, so nothing from the first
// reply's head or plan carries over.
struct Transfer {
    // Inputs.
    HostState* host = nullptr;
    std::string task;
    std::string path;
    uint64_t offset = 0;
    std::optional<std::string> validator;  // the partial file's, sent as If-Range when resuming

    // The final reply's head (a redirect's head is replaced by the next one).
    long status = 0;
    std::optional<std::string> content_type, content_range, content_length, etag, last_modified, date;

    Plan plan = Plan::Undecided;
    std::string failure;            // the code the page words for the user
    std::string detail;             // what happened, in the words of the library that saw it, for the log
    AddressGuard* guard = nullptr;  // set while a script's address is held to allowed hosts
    FILE* file = nullptr;
    uint64_t count = 0;
    std::optional<uint64_t> total;
    Clock::time_point last_event = Clock::now();
    // The speed in progress events is measured from these two, which are reset at each event.
    uint64_t bytes_at_last_event = 0;

    // Cleared at every status line, so a redirect's headers never mix into the final reply's.
    void reset_head() {
        status = 0;
        content_type.reset();
        content_range.reset();
        content_length.reset();
        etag.reset();
        last_modified.reset();
        date.reset();
    }

    void fail(std::string code, std::string what) {
        plan = Plan::Fail;
        failure = std::move(code);
        detail = std::move(what);
    }

    // False when no validator was sent; otherwise the reply's ETag or Last-Modified must carry the
    // stored one.
    bool same_file() const { return validator && carries_validator(*validator, etag, last_modified); }

    void emit_progress(double speed) {
        Json payload{{"taskId", task}, {"downloadedBytes", count}, {"speed", speed}};
        payload["totalBytes"] = total ? Json(*total) : Json(nullptr);
        host->shell().emit("tauri-download-progress", payload);
    }

    // Runs once per request, at the end of the first non-interim head, and leaves plan at anything
    // but Undecided.
    void decide() {
        if (status == 416 && offset > 0) {
            auto range = content_range ? parse_content_range(*content_range) : std::nullopt;
            const bool done = range && !range->start && range->total == offset && same_file();
            plan = done ? Plan::AlreadyComplete : Plan::Restart;
            return;
        }
        if (status < 200 || status > 299) {
            fail("http-status:" + std::to_string(status), "HTTP " + std::to_string(status));
            return;
        }
        // A server that ignores If-Range sends the rest of whatever it holds now: appended to the
        // partial file, that would make one file out of two versions.
        if (status == 206 && offset > 0 && !same_file()) {
            plan = Plan::Restart;
            return;
        }
        uint64_t length = 0;
        const bool has_length = content_length && parse_number(trim(*content_length)).has_value();
        if (has_length) length = *parse_number(trim(*content_length));
        const bool appending = status == 206 && offset > 0;
        std::optional<ContentRange> range;
        // A 206 must start at the offset, run to the last byte of a known total, and agree with
        // any Content-Length. Offset 1000 with "bytes 1000-4999/5000" and a length of 4000 fits,
        // giving count 1000 and total 5000.
        if (status == 206) {
            range = content_range ? parse_content_range(*content_range) : std::nullopt;
            const bool fits = range && range->start == offset && range->total && *range->end + 1 == *range->total &&
                              (!has_length || length == *range->end + 1 - offset);
            if (!fits) {
                // A resume whose range doesn't fit starts over; a fresh request with a bad range
                // has nothing to fall back on.
                if (offset > 0)
                    plan = Plan::Restart;
                else
                    fail("invalid-response", "unexpected Content-Range");
                return;
            }
        }
        // A 200 to a resumed request carries the whole file. It is counted from 0, and the "wb"
        // open truncates the partial file.
        count = appending ? offset : 0;
        // A ranged reply names the whole file's size, with or without a length of its own: a body
        // that ends before it is cut short, however the connection closed.
        if (range)
            total = range->total;
        else if (has_length)
            total = length;
        if (!open_file(appending)) return;
        plan = Plan::Write;
        // The queue keeps the size from here on, even when the run ends before its first interval.
        emit_progress(0);
    }

    // Appending keeps the partial file's stored validator. A fresh file stores one taken from the
    // new head, and a later resume sends that as If-Range.
    bool open_file(bool appending) {
        std::error_code error;
        const auto parent = std::filesystem::path(path).parent_path();
        if (!parent.empty()) std::filesystem::create_directories(parent, error);
        if (error) {
            fail(file_failure_code(error.value()), "Failed to create download directory: " + error.message());
            return false;
        }
        file = std::fopen(path.c_str(), appending ? "ab" : "wb");
        if (!file) {
            const int cause = errno;
            fail(file_failure_code(cause), std::strerror(cause));
            return false;
        }
        if (!appending) store_validator(path, strong_validator(etag, last_modified, date));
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
            // A blank line ends a head. A 1xx or a redirect other than 304 is followed by another
            // head and is not decided on. A 304 is final and fails as a non-2xx status.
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
        if (name == "date") date = value;
        return size;
    }

    size_t on_body(const char* data, size_t size) {
        // Bytes that arrive under any plan but Write end the transfer.
        if (plan != Plan::Write) return 0;
        // A short fwrite records the file error as the failure, and returning 0 stops libcurl.
        if (std::fwrite(data, 1, size, file) != size) {
            const int cause = errno;
            fail(file_failure_code(cause), std::strerror(cause));
            return 0;
        }
        count += size;
        const auto now = Clock::now();
        // Events are at least 500 ms apart, and the speed is the bytes since the last event over
        // the elapsed seconds. 1,000,000 bytes in 0.5 s report 2,000,000 bytes/s.
        if (now - last_event >= kProgressInterval) {
            const double seconds = std::chrono::duration<double>(now - last_event).count();
            emit_progress(double(count - bytes_at_last_event) / seconds);
            last_event = now;
            bytes_at_last_event = count;
        }
        return size;
    }

    // Flushes and closes; the errno of a flush that lost data, or 0.
    int close_file() {
        if (!file) return 0;
        // errno is taken right after fflush, before fclose can change it.
        const bool flushed = std::fflush(file) == 0;
        const int error = errno;
        std::fclose(file);
        file = nullptr;
        // Runs once the file is closed, whether or not the flush succeeded.
        record_partial_extent(path);
        return flushed ? 0 : error;
    }
};

size_t header_callback(char* data, size_t size, size_t count, void* self) {
    return static_cast<Transfer*>(self)->on_header(data, size * count);
}

size_t body_callback(char* data, size_t size, size_t count, void* self) {
    return static_cast<Transfer*>(self)->on_body(data, size * count);
}

// Owns the header list. In run_request it is declared after the handle and destroyed on return,
// after curl_easy_cleanup has already run.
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
    // Every early return leaves the Transfer in Fail with a default, non-cancelled outcome, which
    // fetch then reports as that failure.
    CURL* handle = client.new_handle();
    if (!handle) {
        transfer.fail("client-unavailable", "failed to create an HTTP handle");
        return {};
    }
    AddressGuard guard{.handle = handle, .allowed = request.allowed};
    // With an address rule, the first address is checked before anything is sent.
    if (request.allowed && !guard.hold(client, request.url)) {
        curl_easy_cleanup(handle);
        transfer.fail(kPrivateAddressRefusal, "the address leads to this machine or the local network");
        return {};
    }
    // The guard lives on this stack frame, so the pointer is cleared below before the Transfer
    // outlives it.
    if (request.allowed) transfer.guard = &guard;
    CurlHeaders headers;
    for (const auto& [name, value] : request.headers)
        if (valid_header_name(name) && valid_header_value(value)) headers.add(name + ": " + value);
    // choose_start keeps a nonzero offset only when a validator exists, so the dereference below
    // has a value.
    if (transfer.offset > 0) {
        headers.add("Range: bytes=" + std::to_string(transfer.offset) + "-");
        headers.add("If-Range: " + *transfer.validator);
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
    // Blocks until the transfer ends; the signal is handed to the client's run to stop it early.
    auto outcome = client.run(handle, &signal);
    curl_easy_cleanup(handle);
    transfer.guard = nullptr;
    // A refusal recorded by the guard overrides whatever plan the head produced, unless the run
    // was cancelled.
    if (guard.refused && !outcome.cancelled)
        transfer.fail(kPrivateAddressRefusal, "a redirect leads to this machine or the local network");
    return outcome;
}

Json result_json(const Transfer& transfer) {
    Json result{{"downloadedBytes", transfer.count}};
    result["contentType"] =
        transfer.content_type && visible_ascii(*transfer.content_type) ? Json(*transfer.content_type) : Json(nullptr);
    result["totalBytes"] = transfer.total ? Json(*transfer.total) : Json(nullptr);
    return result;
}

struct Failure {
    std::string code;
    std::string detail;
};

using Outcome = std::variant<Json, Failure>;

// The partial file is continued only where a validator was stored with it: without one nothing
// could prove that the server still holds the file its bytes came from.
void choose_start(Transfer& transfer, bool resume) {
    // A 3000-byte partial file with a stored validator resumes at 3000. The same file without one
    // is downloaded from 0 and overwritten.
    transfer.offset = resume ? regular_file_size(transfer.path) : 0;
    if (transfer.offset > 0) transfer.validator = stored_validator(transfer.path);
    if (!transfer.validator) transfer.offset = 0;
}

// A CURLE_OPERATION_TIMEDOUT that arrives before any plan is reported as a timeout. Once a plan is
// set, it is reported as a stall, using the limits configured on the handle.
Outcome transport_failure(const Transfer& transfer, CURLcode code, const DownloadCancelState& limits) {
    if (code != CURLE_OPERATION_TIMEDOUT) return Failure{classify_http_error(code), curl_easy_strerror(code)};
    if (transfer.plan == Plan::Undecided) return Failure{"timeout", curl_easy_strerror(code)};
    return Failure{"stalled", "stalled: below " + std::to_string(limits.stall_bytes_per_second) + " bytes/s for " +
                                  std::to_string(limits.stall_time.count()) + " s"};
}

Outcome fetch(const Request& request, const std::string& task, const std::string& path, bool resume, HostState& host,
              CancelSignal& signal) {
    // Requests bound by an address rule use the script client, the rest the general one.
    auto client = host.get<HttpBridgeState>().clients.get(request.allowed ? ClientKind::Script : ClientKind::General,
                                                          current_proxy_settings(host));
    if (!client) return Failure{"client-unavailable", "failed to build the HTTP client"};
    const auto& limits = host.get<DownloadCancelState>();

    Transfer transfer;
    transfer.host = &host;
    transfer.task = task;
    transfer.path = path;
    choose_start(transfer, resume);
    auto outcome = run_request(*client, request, transfer, signal, limits);
    // Restart is tried once with a fresh Transfer: offset 0 and no validator, so no Range or
    // If-Range is sent. A second Restart ends as invalid-response below.
    if (transfer.plan == Plan::Restart && !outcome.cancelled) {
        transfer = Transfer{.host = &host, .task = task, .path = path};
        outcome = run_request(*client, request, transfer, signal, limits);
    }
    // Closed before any result is chosen, so every path out leaves the file closed with its flush
    // error at hand.
    const int flush_error = transfer.close_file();
    // A signal that fired after the transfer finished still reports cancelled.
    if (outcome.cancelled || signal.fired()) return Failure{"cancelled", "cancelled"};
    // Nothing was written; the partial file's size is reported as both the downloaded and the
    // total bytes.
    if (transfer.plan == Plan::AlreadyComplete) {
        transfer.count = transfer.offset;
        transfer.total = transfer.offset;
        transfer.content_type.reset();
        transfer.emit_progress(0);
        return result_json(transfer);
    }
    if (transfer.plan == Plan::Fail) return Failure{transfer.failure, transfer.detail};
    if (transfer.plan == Plan::Restart) return Failure{"invalid-response", "the server did not send the file again"};
    // A connection that closes early with a known total is passed on, so the counts can be
    // reported. A total of 5000 with 3200 received gives incomplete:3200/5000.
    const bool cut_short = outcome.code == CURLE_PARTIAL_FILE && transfer.total;
    if (outcome.code != CURLE_OK && !cut_short) return transport_failure(transfer, outcome.code, limits);
    // Checked after transport errors, so a network failure is reported ahead of a flush failure.
    if (flush_error != 0) return Failure{file_failure_code(flush_error), std::strerror(flush_error)};
    // A transfer that ended cleanly without a final head never opened a file.
    if (transfer.plan == Plan::Undecided) return Failure{"invalid-response", "no reply"};
    transfer.emit_progress(0);
    if (transfer.total && transfer.count < *transfer.total) {
        const std::string counts = std::to_string(transfer.count) + "/" + std::to_string(*transfer.total);
        return Failure{"incomplete:" + counts, "incomplete: " + counts};
    }
    return result_json(transfer);
}

// The caller gets a stable code that the page words in Chinese; what the libraries said goes to
// the diagnostic log, where a report can quote it.
CommandResult download(const Request& request, const std::string& task, const std::string& path, bool resume,
                       HostState& host, CancelSignal& signal) {
    auto outcome = fetch(request, task, path, resume, host, signal);
    if (auto* result = std::get_if<Json>(&outcome)) return CommandResult::success(std::move(*result));
    const auto& failure = std::get<Failure>(outcome);
    // Cancellation is expected and not logged. Every other failure goes to the log with its
    // detail, and only the code reaches the caller.
    if (failure.code != "cancelled")
        record(host, LogLevel::Warn, "download", "download-failed",
               {{"taskId", task}, {"code", failure.code}, {"detail", failure.detail}});
    return CommandResult::failure(failure.code);
}

CommandResult download_file(const Args& args, const CommandContext& ctx) {
    // Every download's address comes from a source script.
    Request request{args.text("url"), {}, script_address_rule(ctx.host)};
    if (!is_http_url(request.url)) return CommandResult::failure("invalid-url");
    if (args.has("headers"))
        for (const auto& [name, value] : args.raw("headers").items())
            request.headers.emplace_back(name, value.get<std::string>());
    const std::string task = args.text("taskId");
    auto& state = ctx.host.get<DownloadCancelState>();
    // A missing generation counts as 0.
    auto registration = state.register_call(task, args.optional_number("generation").value_or(0));
    // Stays cancelled if the signal fires before or while waiting for the writer.
    CommandResult result = CommandResult::failure("cancelled");
    if (!registration.signal->fired()) {
        // An older run of this task that was told to stop lets go of the file first.
        std::lock_guard writing(*registration.writer);
        // Checked again after the lock, since the wait for an older run may last until a newer
        // call or a cancel has fired this one.
        if (!registration.signal->fired())
            result = download(request, task, resolve_text_path(args.text("path")),
                              args.optional_boolean("resume").value_or(false), ctx.host, *registration.signal);
    }
    // Reached after every registration, even one that never ran, so its entry and its writer
    // reference are let go.
    state.release(task, registration);
    return result;
}

CommandResult download_cancel(const Args& args, const CommandContext& ctx) {
    // Returns success whether or not anything was running.
    ctx.host.get<DownloadCancelState>().cancel(args.text("taskId"), args.optional_number("generation"));
    return CommandResult::success();
}

}  // namespace

// download_file runs as a task; download_cancel sets no runs value.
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

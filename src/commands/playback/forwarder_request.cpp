// The upstream route of the relay: check the target, fetch it hop by hop, stream the reply back
// and leave the request's trail in the diagnostic log.
#include <chrono>

#include "commands/playback/forwarder_relay.hpp"
#include "commands/playback/forwarder_upstream.hpp"

namespace ulvo::forwarder {

namespace {

using Clock = std::chrono::steady_clock;

// The check runs after each redirect reply with hops counted from 0. Ten redirects are therefore
// followed, and the eleventh redirect reply fails the request.
constexpr size_t kMaxRedirects = 10;
// The interval is measured only when data arrives, so a stalled body produces no progress records.
constexpr auto kProgressInterval = std::chrono::seconds(30);

// A copy is returned; a parameter given without "=" is present with an empty value.
std::optional<std::string> parameter(const Query& query, const std::string& name) {
    auto found = query.find(name);
    if (found == query.end()) return std::nullopt;
    return found->second;
}

Json optional_json(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }
Json optional_json(const std::optional<uint64_t>& number) { return number ? Json(*number) : Json(nullptr); }

// The request object and clock shared by every record about one request.
class RequestTrail {
  public:
    // The id and diagnostic id are built into one Json object once and attached as "request" to
    // every record. received_ is set at construction, so elapsed times count from when the trail
    // was made.
    RequestTrail(RelayHooks& hooks, uint64_t id, const std::optional<std::string>& diagnostic_id)
        : hooks_(hooks),
          diagnostic_id_(diagnostic_id),
          request_({{"requestId", id}, {"diagnosticId", optional_json(diagnostic_id)}}) {}

    const std::optional<std::string>& diagnostic_id() const { return diagnostic_id_; }

    uint64_t elapsed_ms() const {
        return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - received_).count());
    }

    // fields is taken by value, so adding "request" never changes the caller's object.
    void write(LogLevel level, std::string_view event, Json fields) {
        fields["request"] = request_;
        hooks_.record(level, event, fields);
    }

  private:
    RelayHooks& hooks_;
    std::optional<std::string> diagnostic_id_;
    Json request_;
    Clock::time_point received_ = Clock::now();
};

// Only these upstream headers reach the web view. Content-Length and Transfer-Encoding are left
// out because send_head writes its own framing from the reply's length.
bool is_relayed_header(const std::string& lower_name) {
    static constexpr std::string_view kRelayed[] = {
        "content-type", "content-range", "accept-ranges", "last-modified", "cache-control", "expires", "etag",
    };
    for (auto name : kRelayed)
        if (lower_name == name) return true;
    return false;
}

std::optional<std::string> first_header(const HeaderList& headers, std::string_view lower_name) {
    for (const auto& [name, value] : headers)
        if (lower_ascii(name) == lower_name) return value;
    return std::nullopt;
}

// 1xx, 204 and 304 replies carry no body, so send_head writes no framing for them.
bool status_has_body(long status) { return status >= 200 && status != 204 && status != 304; }

// A 2xx HTML reply is stored under kWebPageStatus instead of its number, so the player can tell a
// page from a failed stream.
bool is_web_page(const UpstreamReply& reply) {
    if (reply.status < 200 || reply.status > 299) return false;
    auto type = first_header(reply.headers, "content-type");
    return type && lower_ascii(*type).starts_with("text/html");
}

// The upstream body as the web view reads it, with its first-byte, progress, error and end records.
class ObservedStream final : public ReplySink {
  public:
    ObservedStream(RequestTrail& trail, ReplyWriter& writer, const RequestContext& context, bool via_proxy)
        : trail_(trail), writer_(writer), context_(context), via_proxy_(via_proxy) {}

    void answered_by(const TargetUrl& target) { answered_ = &target; }

    // Marks the stream as opened, records the response, and stores the status under the diagnostic
    // id. It then writes the head with the allowed upstream headers plus the allowed origin. It
    // returns false when the head fails to send, and also when the framing leaves no body, as for
    // HEAD, 204 or 304.
    bool on_reply(const UpstreamReply& reply) override {
        opened_ = true;
        expected_ = reply.content_length;
        progress_mark_ = Clock::now();
        write_response_record(reply);
        // Only an id that passed checked_diagnostic_id in relay_url and is nonempty gets a status.
        if (const auto& id = trail_.diagnostic_id(); id && !id->empty())
            context_.statuses.remember(*id, is_web_page(reply) ? kWebPageStatus : int(reply.status));
        HeaderList headers{{"Access-Control-Allow-Origin", context_.config.origin}};
        for (const auto& [name, value] : reply.headers)
            if (is_relayed_header(lower_ascii(name)) && valid_header_value(value)) headers.emplace_back(name, value);
        if (!writer_.send_head(int(reply.status), headers, reply.content_length, status_has_body(reply.status))) {
            note_send_failure();
            return false;
        }
        return writer_.wants_body();
    }

    bool on_data(const char* data, size_t size) override {
        if (size == 0) return true;
        // Zero-size chunks return before this point, so the first-byte record fires on the first
        // real data, once.
        if (bytes_read_ == 0)
            trail_.write(LogLevel::Info, "forwarder-first-byte", {{"elapsedMs", trail_.elapsed_ms()}});
        bytes_read_ += size;
        // Example: with data arriving 10, 29 and 31 seconds after on_reply, only the 31-second
        // chunk writes a progress record, and the next can come no sooner than 61 seconds.
        if (Clock::now() - progress_mark_ >= kProgressInterval) {
            progress_mark_ = Clock::now();
            trail_.write(LogLevel::Info, "forwarder-progress",
                         {{"bytesRead", bytes_read_},
                          {"expectedBytes", optional_json(expected_)},
                          {"elapsedMs", trail_.elapsed_ms()}});
        }
        if (writer_.send_body(data, size)) return true;
        note_send_failure();
        return false;
    }

    // The reader is released: the body ended, failed or was abandoned.
    void release(const HopOutcome& outcome) {
        // No records are written when on_reply never ran, for example when the hop ended before
        // any reply.
        if (!opened_) return;
        const bool eof = outcome.completed;
        const bool read_failed = outcome.read_error_kind.has_value();
        if (read_failed) {
            trail_.write(LogLevel::Error, "forwarder-read-error",
                         {{"bytesRead", bytes_read_},
                          {"expectedBytes", optional_json(expected_)},
                          {"elapsedMs", trail_.elapsed_ms()},
                          {"errorKind", *outcome.read_error_kind}});
        }
        // The closing chunk goes out only on a completed read. A failed or abandoned body leaves a
        // chunked reply unterminated, so the web view can see it as incomplete.
        if (eof && !writer_.finish()) note_send_failure();
        // Truncation is judged only with a known length and a completed read. A Content-Length of
        // 1000 with 800 bytes read before the end gives true and a Warn record.
        const bool truncated = eof && expected_ && bytes_read_ < *expected_;
        trail_.write(read_failed || truncated ? LogLevel::Warn : LogLevel::Info, "forwarder-stream-end",
                     {{"bytesRead", bytes_read_},
                      {"expectedBytes", optional_json(expected_)},
                      {"eof", eof},
                      {"readFailed", read_failed},
                      {"truncated", truncated},
                      {"elapsedMs", trail_.elapsed_ms()}});
    }

  private:
    void write_response_record(const UpstreamReply& reply) {
        auto content_range = first_header(reply.headers, "content-range");
        // Upstream range headers are logged only when they look like ranges, and Accept-Ranges
        // only when it is exactly "none" or "bytes".
        if (content_range && !safe_range(*content_range)) content_range.reset();
        auto accept_ranges = first_header(reply.headers, "accept-ranges");
        if (accept_ranges && *accept_ranges != "none" && *accept_ranges != "bytes") accept_ranges.reset();
        trail_.write(reply.status < 400 ? LogLevel::Info : LogLevel::Warn, "forwarder-response",
                     {{"status", reply.status},
                      {"contentLength", optional_json(reply.content_length)},
                      {"elapsedMs", trail_.elapsed_ms()},
                      {"finalProtocol", answered_->scheme},
                      {"finalHost", answered_->host.empty() ? Json(nullptr) : Json(answered_->host)},
                      {"contentRange", optional_json(content_range)},
                      {"acceptRanges", optional_json(accept_ranges)},
                      {"networkProxyEnabled", via_proxy_}});
    }

    void note_send_failure() {
        const int error = writer_.error();
        // No error, or one meaning the web view went away, is not recorded; only other send errors
        // are.
        if (error == 0 || is_peer_gone(error)) return;
        trail_.write(LogLevel::Warn, "forwarder-client-disconnected",
                     {{"errorKind", error_kind_name(error)}, {"elapsedMs", trail_.elapsed_ms()}});
    }

    RequestTrail& trail_;
    ReplyWriter& writer_;
    const RequestContext& context_;
    const bool via_proxy_;
    const TargetUrl* answered_ = nullptr;
    bool opened_ = false;
    std::optional<uint64_t> expected_;
    uint64_t bytes_read_ = 0;
    Clock::time_point progress_mark_;
};

// Credentials meant for one site stay there when a redirect leads elsewhere.
std::vector<std::string> without_credentials(const std::vector<std::string>& lines) {
    std::vector<std::string> kept;
    for (const auto& line : lines) {
        // The name is the text before the first ":" or ";" (the ";" form that
        // upstream_header_lines uses for empty values). A line with neither is taken whole.
        const std::string name = lower_ascii(line.substr(0, line.find_first_of(":;")));
        if (name != "authorization" && name != "cookie" && name != "proxy-authorization") kept.push_back(line);
    }
    return kept;
}

void write_upstream_failure(RequestTrail& trail, const UpstreamFailure& failure) {
    trail.write(LogLevel::Error, "forwarder-upstream-failed",
                {{"elapsedMs", trail.elapsed_ms()},
                 {"timeout", failure.timeout},
                 {"connect", failure.connect},
                 {"body", failure.body},
                 {"decode", failure.decode},
                 {"redirect", failure.redirect},
                 {"status", nullptr}});
}

class UrlRoute {
  public:
    UrlRoute(const RequestContext& context, int fd, const RequestHead& request, RequestTrail& trail)
        : context_(context), fd_(fd), request_(request), trail_(trail) {}

    // The header lines are built once and changed only when credentials are dropped. Each hop's
    // settings point at the current target and those lines, and the loop ends only through one of
    // the returns.
    void run(const TargetUrl& first, bool public_only, const Query& query) {
        std::optional<IpAddress> pinned;
        // With publicOnly, the first target is resolved and checked before any connection, and the
        // address found is pinned for that hop.
        if (public_only) {
            auto checked = resolve_public_target(first, context_.config.resolve, context_.config.address_allowed);
            if (!checked) return reject();
            pinned = checked->pinned;
        }
        const bool via_proxy = context_.hooks.proxy_active();
        auto lines = upstream_header_lines(parse_extra_headers(parameter(query, "headers")), request_.header("range"));
        ReplyWriter writer(fd_, request_);
        ObservedStream stream(trail_, writer, context_, via_proxy);
        TargetUrl current = first;
        for (size_t hop = 0;; ++hop) {
            stream.answered_by(current);
            HopSettings settings{&current,
                                 &lines,
                                 pinned,
                                 public_only && !via_proxy ? &context_.config.address_allowed : nullptr,
                                 [this](CURL* handle) { context_.hooks.apply_proxy(handle); },
                                 context_.config.connect_timeout,
                                 context_.config.idle_timeout,
                                 &context_.stopping};
            const HopOutcome outcome = fetch_hop(settings, stream);
            switch (outcome.kind) {
                case HopOutcome::Kind::ClientBuildFailed:
                    trail_.write(LogLevel::Error, "forwarder-client-failed", Json::object());
                    return respond(500, "client build failed: " + outcome.client_error);
                case HopOutcome::Kind::RefusedAddress:
                    return reject();
                case HopOutcome::Kind::Failed:
                    return fail(outcome.failure);
                case HopOutcome::Kind::Streamed:
                    // A streamed reply already sent its head, so release writes the end records
                    // and nothing else is answered.
                    return stream.release(outcome);
                case HopOutcome::Kind::Redirect:
                    break;
            }
            if (hop == kMaxRedirects) return fail({.text = "too many redirects", .redirect = true});
            // The Location is resolved against the target that sent it, and anything other than
            // HTTP(S) ends the request with a 502.
            auto next = resolve_location(current, outcome.location);
            if (!next || !next->is_http())
                return fail({.text = "redirect to an address that is not HTTP(S)", .redirect = true});
            // Credentials are removed once the origin changes and stay removed for all later hops,
            // even if a redirect leads back to the first origin.
            if (!same_origin(current, *next)) lines = without_credentials(lines);
            // The pin is cleared so each hop is resolved and pinned anew; without publicOnly,
            // later hops run unpinned.
            pinned.reset();
            if (public_only) {
                auto checked = resolve_public_target(*next, context_.config.resolve, context_.config.address_allowed);
                if (!checked) return reject();
                pinned = checked->pinned;
            }
            current = std::move(*next);
        }
    }

  private:
    void respond(int status, std::string_view text) { respond_plain(fd_, status, text, context_.config.origin); }

    // The same refusal is used for a target whose address fails the check before the hop and for
    // one refused during the hop.
    void reject() {
        trail_.write(LogLevel::Warn, "forwarder-rejected", {{"status", 403}, {"stage", "public-address-check"}});
        // The audio element sees only a failed stream; the player asks here why, so that it can
        // say the address was refused rather than blame the network.
        if (const auto& id = trail_.diagnostic_id(); id && !id->empty())
            context_.statuses.remember(*id, kRefusedAddressStatus);
        respond(403, "target url is not a public HTTP(S) address");
    }

    void fail(const UpstreamFailure& failure) {
        // The failure text also becomes the 502 body sent to the web view.
        write_upstream_failure(trail_, failure);
        respond(502, "upstream failed: " + failure.text);
    }

    const RequestContext& context_;
    int fd_;
    const RequestHead& request_;
    RequestTrail& trail_;
};

}  // namespace

void relay_url(const RequestContext& context, int fd, const RequestHead& request, const Query& query) {
    // Relaxed ordering is enough here, because fetch_add still hands each request a distinct id.
    const uint64_t id = context.next_request_id.fetch_add(1, std::memory_order_relaxed);
    RequestTrail trail(context.hooks, id, checked_diagnostic_id(parameter(query, "diagnosticId")));
    const auto url = parameter(query, "url");
    // Bad parameters are answered with 400 before any record is written, though an id is still
    // used up.
    if (!url || url->empty()) return respond_plain(fd, 400, "missing url parameter", context.config.origin);
    const auto target = parse_target(*url);
    if (!target || !target->is_http())
        return respond_plain(fd, 400, "target url must use HTTP(S)", context.config.origin);
    // Only the exact value "1" turns the public address check on; a missing or different value
    // leaves it off.
    const bool public_only = parameter(query, "publicOnly") == "1";
    auto range = request.header("range");
    // The filtered range is used only in this log record. run reads the Range header from the
    // request again for the upstream line.
    if (range && !safe_range(*range)) range.reset();
    trail.write(LogLevel::Info, "forwarder-request",
                {{"protocol", target->scheme},
                 {"host", target->host.empty() ? Json(nullptr) : Json(target->host)},
                 {"range", optional_json(range)},
                 {"publicOnly", public_only}});
    UrlRoute(context, fd, request, trail).run(*target, public_only, query);
}

}  // namespace ulvo::forwarder

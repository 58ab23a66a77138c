/*
 * Connects the main window's player and the desktop's media controls in both directions. The
 * desktop_media_update command, limited to the main window, checks a state record with
 * check_media_state, converts it with now_playing_from and passes it to the controls held in
 * DesktopMediaState. start_media_controls must run first: until it has stored that state, the
 * command reports success and does nothing. In the other direction, collapse_media_requests folds
 * each burst of desktop requests, and each request that remains becomes a desktop-media-command
 * event sent to the main window.
 */
#include "commands/playback/desktop_media.hpp"

#include <algorithm>
#include <cmath>

#include "lib/arg_decoding.hpp"
#include "lib/host_state.hpp"

namespace ulvo {

namespace {

// The media controls, created once by the set-up hook; touched on the main thread only.
struct DesktopMediaState {
    // May be empty, so desktop_media_update checks it before every update.
    std::unique_ptr<platform::MediaControls> controls;
};

// Returned to any caller other than the main window, through the command row in
// desktop_media_commands.
constexpr std::string_view kMediaRefusal = "仅主窗口可以更新系统播放状态";
constexpr const char* kMediaCommandEvent = "desktop-media-command";
// Beyond this the desktop's microsecond counters would overflow; such a time is not shown.
constexpr double kLongestTimeSeconds = 9.2e12;

// Returns the number only when it is finite, not negative and no larger than kLongestTimeSeconds.
// A missing key, a string, NaN, -1 or 1e13 all give nullopt, and the field is then left unset.
std::optional<double> usable_time(const Json& state, const char* key) {
    auto found = state.find(key);
    if (found == state.end() || !found->is_number()) return std::nullopt;
    const double seconds = found->get<double>();
    if (!std::isfinite(seconds) || seconds < 0 || seconds > kLongestTimeSeconds) return std::nullopt;
    return seconds;
}

// A value of any other JSON type is treated as absent rather than as an error; wrong types are
// reported by check_media_state instead.
std::optional<std::string> optional_text(const Json& state, const char* key) {
    auto found = state.find(key);
    if (found == state.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

enum class FieldType { Text, Number, Boolean };

// Returns an error message, not a value. nullopt means the field is acceptable, and that includes
// a missing key or a JSON null. A title of 5, for instance, gives "title: " followed by "invalid
// type: ", describe_value's text and ", expected a string".
std::optional<std::string> check_optional(const Json& state, const char* key, FieldType type) {
    auto found = state.find(key);
    if (found == state.end() || found->is_null()) return std::nullopt;
    if (type == FieldType::Text && !found->is_string())
        return std::string(key) + ": invalid type: " + describe_value(*found) + ", expected a string";
    if (type == FieldType::Number && !found->is_number())
        return std::string(key) + ": invalid type: " + describe_value(*found) + ", expected f64";
    if (type == FieldType::Boolean && !found->is_boolean())
        return std::string(key) + ": invalid type: " + describe_value(*found) + ", expected a boolean";
    return std::nullopt;
}

// Fields are checked in a fixed order and only the first mismatch is returned, so a record with
// both a bad title and a missing status reports the title. status is the only required field, and
// because it bypasses check_optional, a null status is rejected too.
std::optional<std::string> check_media_state(const Json& state) {
    for (const char* key : {"title", "artist", "album"})
        if (auto mismatch = check_optional(state, key, FieldType::Text)) return mismatch;
    if (auto mismatch = check_optional(state, "duration", FieldType::Number)) return mismatch;
    auto status = state.find("status");
    if (status == state.end()) return std::string("missing field `status`");
    if (!status->is_string()) return "status: invalid type: " + describe_value(*status) + ", expected a string";
    for (const char* key : {"position", "volume", "rate"})
        if (auto mismatch = check_optional(state, key, FieldType::Number)) return mismatch;
    for (const char* key : {"canPlay", "canSeek", "canGoNext", "canGoPrevious"})
        if (auto mismatch = check_optional(state, key, FieldType::Boolean)) return mismatch;
    return std::nullopt;
}

// Only a JSON true counts. A missing key, a null or the string "true" all give false.
bool flag(const Json& state, const char* key) {
    auto found = state.find(key);
    return found != state.end() && found->is_boolean() && found->get<bool>();
}

// Succeeds even when nothing is shown: the state is dropped before start_media_controls has run,
// and also while no controls are held.
CommandResult desktop_media_update(const Args& args, const CommandContext& ctx) {
    if (!ctx.host.has<DesktopMediaState>()) return CommandResult::success();
    auto& media = ctx.host.get<DesktopMediaState>();
    if (media.controls) media.controls->update(now_playing_from(args.raw("state")));
    return CommandResult::success();
}

// The "desktop-media-command" payload for a request of the desktop; none for requests the player
// does not act on.
std::optional<Json> media_command_payload(const platform::MediaRequest& request) {
    using Kind = platform::MediaRequestKind;
    const char* action = nullptr;
    switch (request.kind) {
        case Kind::Play:
            action = "play";
            break;
        case Kind::Pause:
        // Stop and Pause produce the same payload.
        case Kind::Stop:
            action = "pause";
            break;
        case Kind::Toggle:
            action = "toggle";
            break;
        case Kind::Next:
            action = "next";
            break;
        case Kind::Previous:
            action = "previous";
            break;
        case Kind::SetPosition:
            // A seek carries its time under position. Every other payload sets position to null,
            // so each event has that key.
            return Json{{"action", "seek"}, {"position", request.position}};
        case Kind::SetVolume:
            // Volume and rate carry their number under value.
            return Json{{"action", "volume"}, {"position", nullptr}, {"value", request.value}};
        case Kind::SetRate:
            return Json{{"action", "rate"}, {"position", nullptr}, {"value", request.value}};
        case Kind::Other:
            // No event results; the handler in start_media_controls skips a request without a
            // payload.
            return std::nullopt;
    }
    return Json{{"action", action}, {"position", nullptr}};
}

}  // namespace

platform::NowPlaying now_playing_from(const Json& state) {
    platform::NowPlaying now;
    now.title = optional_text(state, "title");
    now.artist = optional_text(state, "artist");
    now.album = optional_text(state, "album");
    now.duration = usable_time(state, "duration");
    const std::string status = optional_text(state, "status").value_or("");
    // Any other status text, including a missing status, gives Stopped.
    if (status == "playing")
        now.status = platform::PlaybackStatus::Playing;
    else if (status == "paused")
        now.status = platform::PlaybackStatus::Paused;
    else
        now.status = platform::PlaybackStatus::Stopped;
    // A stopped player shows no position, even when the record carries one.
    if (now.status != platform::PlaybackStatus::Stopped) now.position = usable_time(state, "position");
    now.volume = usable_time(state, "volume");
    // Volume is capped at 1.0, so 1.5 becomes 1.0; usable_time has already turned negatives into
    // nullopt.
    if (now.volume) now.volume = std::min(*now.volume, 1.0);
    now.rate = usable_time(state, "rate");
    // A rate of 0 is left unset rather than passed on. An empty optional never equals 0.0, so an
    // absent rate stays absent.
    if (now.rate == 0.0) now.rate.reset();
    now.can_play = flag(state, "canPlay");
    now.can_seek = flag(state, "canSeek");
    now.can_go_next = flag(state, "canGoNext");
    now.can_go_previous = flag(state, "canGoPrevious");
    return now;
}

std::vector<platform::MediaRequest> collapse_media_requests(const std::vector<platform::MediaRequest>& requests) {
    using Kind = platform::MediaRequestKind;
    std::optional<Kind> transport;  // Play or Pause once one was asked for outright
    int toggles = 0;                // toggles since then (or in all, without one)
    std::vector<Kind> skips;        // every next and previous, in order: each moves one track
    bool skipped = false;           // a skip came, so the player is playing a new track
    std::optional<platform::MediaRequest> seek, volume, rate;
    for (const auto& request : requests) {
        switch (request.kind) {
            case Kind::Play:
                transport = Kind::Play;
                toggles = 0;
                break;
            case Kind::Pause:
            case Kind::Stop:
                transport = Kind::Pause;
                toggles = 0;
                break;
            case Kind::Toggle:
                ++toggles;
                break;
            case Kind::Next:
            case Kind::Previous:
                skips.push_back(request.kind);
                // A skip starts the track it lands on, whatever was asked before it; a pause after
                // it (even while that track still loads) must win, so it goes out after the skip.
                skipped = true;
                transport.reset();
                toggles = 0;
                seek.reset();
                break;
            case Kind::SetPosition:
                seek = request;
                break;
            case Kind::SetVolume:
                volume = request;
                break;
            case Kind::SetRate:
                rate = request;
                break;
            case Kind::Other:
                break;
        }
    }
    std::vector<platform::MediaRequest> out;
    // Each skip is turned into a bare request of its kind, in the order it arrived.
    for (const Kind skip : skips) out.push_back({skip});
    // Skips with nothing asked after them count as Play, and the next step then drops that Play,
    // so a burst of just Next yields only [Next]. A burst of Next then Pause yields [Next, Pause].
    if (skipped && !transport) transport = Kind::Play;
    if (transport) {
        // An odd number of toggles flips the outright request. Play followed by three toggles
        // gives 3 % 2 == 1 and sends Pause; Pause followed by two toggles stays Pause.
        const bool flipped = toggles % 2 == 1;
        const Kind kind = (*transport == Kind::Play) != flipped ? Kind::Play : Kind::Pause;
        // After a skip the new track plays already; only a pause has anything left to do.
        if (!(!skips.empty() && kind == Kind::Play)) out.push_back({kind});
    } else if (toggles % 2 == 1) {
        out.push_back({Kind::Toggle});
    }
    // Seek, volume and rate go last, in that order, and each is the last one asked for in the
    // burst.
    for (const auto& last : {seek, volume, rate})
        if (last) out.push_back(*last);
    return out;
}

void start_media_controls(HostState& host) {
    // Reuses an existing DesktopMediaState, so calling this again replaces the controls instead of
    // adding a second state.
    auto& media = host.has<DesktopMediaState>() ? host.get<DesktopMediaState>() : host.manage<DesktopMediaState>();
    platform::Shell& shell = host.shell();
    // The handler holds a reference to the host's shell, so the shell has to outlive every call of
    // the handler.
    media.controls = shell.create_media_controls([&shell](const std::vector<platform::MediaRequest>& burst) {
        for (const auto& request : collapse_media_requests(burst))
            if (auto payload = media_command_payload(request)) shell.emit_to("main", kMediaCommandEvent, *payload);
    });
}

// The state record is checked with check_media_state, and callers other than the main window are
// refused with kMediaRefusal.
std::vector<CommandRow> desktop_media_commands() {
    return {
        {.name = "desktop_media_update",
         .args = {required_arg("state", ArgType::Record, check_media_state)},
         .caller = Caller::MainOnly,
         .refusal = kMediaRefusal,
         .handler = desktop_media_update},
    };
}

}  // namespace ulvo

#include "commands/aux_windows/lyric_window.hpp"

#include <functional>
#include <future>

#include "commands/config/app_config.hpp"
#include "lib/host_state.hpp"

namespace ulvo {

namespace {

using Clock = std::chrono::steady_clock;

// The placement thread asks the main thread about the window; a main thread stuck this long is
// not waited for any further.
constexpr std::chrono::seconds kMainThreadWait{5};

LyricWindowState& state_of(HostState& host) { return host.get<LyricWindowState>(); }

platform::Window* lyric_window(HostState& host) { return host.shell().window(kLyricWindowLabel); }

// A locked window lets every click through. On Wayland the view never offers the lock (nothing
// there could reach the window again), and the host keeps to the same rule.
bool pass_through_allowed(HostState& host, bool wanted) { return wanted && !host.shell().uses_wayland(); }

void suppress_own_moves(HostState& host) {
    auto& state = state_of(host);
    std::lock_guard lock(state.suppress_lock);
    state.suppress_until = Clock::now() + kHostMoveSuppression;
}

void show_lyric_window(HostState& host, platform::Window& window, const LyricSwitches& switches) {
    auto& shell = host.shell();
    std::optional<Placement> target;
    if (window.is_visible()) target = read_webview_placement(window);
    if (!target) target = read_placement(host);
    const auto primary = shell.primary_monitor();
    const Placement placement = target.value_or(default_placement(primary));
    const auto monitor = clamp_monitor({placement.x, placement.y}, shell.monitors(), primary);
    const WindowGeometry geometry = clamp_placement(placement, monitor);

    suppress_own_moves(host);
    // Every failure below is ignored: the command always answers, and a desktop that refuses one
    // of these (Wayland: position, keep-above) still gets the rest.
    (void)window.set_inner_size(geometry.size);
    (void)window.set_outer_position(geometry.position);
    (void)window.set_always_on_top(switches.always_on_top);
    (void)window.set_ignore_cursor_events(pass_through_allowed(host, switches.locked));
    if (!window.is_visible()) window.show();
}

void hide_lyric_window(HostState& host, platform::Window& window) {
    persist_current(host);
    (void)window.set_ignore_cursor_events(false);
    if (window.is_visible()) window.hide();
}

void note_user_placement(HostState& host) {
    if (is_suppressed(host)) return;
    auto* window = lyric_window(host);
    if (!window || !window->is_visible()) return;
    auto placement = read_webview_placement(*window);
    if (!placement) return;
    auto& state = state_of(host);
    {
        std::lock_guard lock(state.pending_lock);
        state.pending = placement;
    }
    std::lock_guard lock(state.notifier_lock);
    if (state.notifier) state.notifier->send();
}

void refuse_close(HostState& host) {
    persist_current(host);
    if (auto* window = lyric_window(host)) window->hide();
    // The main window hears the change and keeps the window hidden with its next sync; the tray's
    // check item follows the same notice. A failed write leaves the switch as it was.
    (void)patch_config(host, Json{{"lyric.enableDesktopLyric", false}});
}

// The step after a quiet spell, on the main thread: the pending placement, taken out, when the
// window is still shown and the host is not placing it.
std::optional<Placement> take_pending_while_shown(HostState& host) {
    if (is_suppressed(host)) return std::nullopt;
    auto* window = lyric_window(host);
    if (!window || !window->is_visible()) return std::nullopt;
    auto& state = state_of(host);
    std::lock_guard lock(state.pending_lock);
    return std::exchange(state.pending, std::nullopt);
}

std::optional<Placement> ask_main_thread(HostState& host, std::function<std::optional<Placement>()> work) {
    auto& shell = host.shell();
    if (shell.on_main_thread()) return work();
    auto answer = std::make_shared<std::promise<std::optional<Placement>>>();
    auto future = answer->get_future();
    shell.post_to_main([answer, work = std::move(work)] { answer->set_value(work()); });
    if (future.wait_for(kMainThreadWait) != std::future_status::ready) return std::nullopt;
    return future.get();
}

// A drag sends a stream of moves: the placement is saved once, after the last of them. The
// configuration is written from this thread with no lock of this module held, and the main
// thread is only asked (never waited on) while nothing is locked.
void run_placement_thread(HostState& host, std::shared_ptr<PlacementSignal> signal, std::chrono::milliseconds quiet) {
    while (signal->wait()) {
        for (;;) {
            auto arrived = signal->wait_for(quiet);
            if (!arrived) return;
            if (!*arrived) break;
        }
        if (auto placement = ask_main_thread(host, [&host] { return take_pending_while_shown(host); }))
            write_placement(host, *placement);
    }
}

CommandResult sync_lyric_window_command(const Args& args, const CommandContext& ctx) {
    sync_lyric_window(ctx.host, LyricSwitches{
                                    .enabled = args.boolean("enabled"),
                                    .always_on_top = args.boolean("alwaysOnTop"),
                                    .locked = args.boolean("locked"),
                                });
    return CommandResult::success();
}

CommandResult ignore_mouse_event(const Args& args, const CommandContext& ctx) {
    auto* window = ctx.host.shell().window(ctx.caller);
    if (!window) return CommandResult::failure("window not found: " + ctx.caller);
    if (auto error = window->set_ignore_cursor_events(pass_through_allowed(ctx.host, args.boolean("ignore"))))
        return CommandResult::failure(*error);
    return CommandResult::success();
}

}  // namespace

void PlacementSignal::send() {
    {
        std::lock_guard lock(mutex_);
        ++pending_;
    }
    wake_.notify_one();
}

void PlacementSignal::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    wake_.notify_all();
}

bool PlacementSignal::take_locked() {
    if (pending_ == 0) return false;
    pending_ = 0;
    return true;
}

bool PlacementSignal::wait() {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return pending_ > 0 || closed_; });
    if (closed_) return false;
    return take_locked();
}

std::optional<bool> PlacementSignal::wait_for(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, timeout, [this] { return pending_ > 0 || closed_; });
    if (closed_) return std::nullopt;
    return take_locked();
}

LyricWindowState::~LyricWindowState() {
    {
        std::lock_guard lock(notifier_lock);
        if (notifier) notifier->close();
    }
    if (placement_thread.joinable()) placement_thread.join();
}

void init_lyric_window(HostState& host, std::chrono::milliseconds quiet) {
    auto& state = state_of(host);
    auto signal = std::make_shared<PlacementSignal>();
    {
        std::lock_guard lock(state.notifier_lock);
        if (state.notifier) state.notifier->close();
        state.notifier = signal;
    }
    // An earlier thread ends by itself now that its signal is closed.
    if (state.placement_thread.joinable()) state.placement_thread.detach();
    state.placement_thread = std::thread(run_placement_thread, std::ref(host), signal, quiet);
}

void sync_lyric_window(HostState& host, const LyricSwitches& switches) {
    auto* window = lyric_window(host);
    if (!window) return;
    if (switches.enabled)
        show_lyric_window(host, *window, switches);
    else
        hide_lyric_window(host, *window);
}

platform::CloseDecision handle_lyric_window_event(HostState& host, const platform::WindowEvent& event) {
    switch (event.kind) {
        case platform::WindowEventKind::Moved:
        case platform::WindowEventKind::Resized:
            note_user_placement(host);
            break;
        case platform::WindowEventKind::CloseRequested:
            refuse_close(host);
            return platform::CloseDecision::Prevent;
        default:
            break;
    }
    return platform::CloseDecision::Allow;
}

std::optional<Placement> read_webview_placement(const platform::Window& window) {
    const auto position = window.outer_position();
    const auto size = window.inner_size();
    if (!position || !size) return std::nullopt;
    return placement_of(*size, *position, window.scale_factor());
}

std::optional<Placement> read_placement(const HostState& host) {
    return stored_placement(config_snapshot_without_secrets(host));
}

void write_placement(HostState& host, const Placement& placement) {
    auto& state = state_of(host);
    {
        std::lock_guard lock(state.persisted_lock);
        if (state.last_persisted == placement) return;
        // Counted as saved even when the write below fails: the next change tries again.
        state.last_persisted = placement;
    }
    (void)patch_config(host, placement_patch(placement));
}

void persist_current(HostState& host) {
    auto* window = lyric_window(host);
    if (!window || !window->is_visible()) return;
    if (auto placement = read_webview_placement(*window)) write_placement(host, *placement);
}

bool is_suppressed(HostState& host) {
    auto& state = state_of(host);
    std::lock_guard lock(state.suppress_lock);
    return state.suppress_until && Clock::now() < *state.suppress_until;
}

std::vector<CommandRow> lyric_window_commands() {
    return {
        {.name = "ignore_mouse_event",
         .args = {required_arg("ignore", ArgType::Boolean)},
         .handler = ignore_mouse_event},
        {.name = "sync_lyric_window",
         .args = {required_arg("enabled", ArgType::Boolean), required_arg("alwaysOnTop", ArgType::Boolean),
                  required_arg("locked", ArgType::Boolean)},
         .handler = sync_lyric_window_command},
    };
}

}  // namespace ulvo

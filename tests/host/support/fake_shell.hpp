// A shell without a desktop, for host tests: records what commands asked of it.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/shell.hpp"

namespace ulvo::testing {

// Each operation stores its effect in a public field that tests read afterwards. The setters that
// return a ShellError check `window_error` first, and when it is set they return it without
// changing any state.
class FakeWindow final : public platform::Window {
  public:
    explicit FakeWindow(std::string label) : label_(std::move(label)) {}
    const std::string& label() const override { return label_; }
    void show() override { visible = true; }
    void hide() override { visible = false; }
    bool is_visible() const override { return visible; }
    void focus() override { ++focus_count; }
    void minimize() override { minimized = true; }
    void unminimize() override { minimized = false; }
    bool is_minimized() const override { return minimized; }
    void toggle_maximize() override { maximized = !maximized; }
    platform::ShellError set_always_on_top(bool on) override {
        if (window_error) return window_error;
        always_on_top = on;
        return std::nullopt;
    }
    void set_skip_taskbar(bool skip) override { skip_taskbar = skip; }
    platform::ShellError set_ignore_cursor_events(bool ignore) override {
        if (window_error) return window_error;
        ignore_cursor = ignore;
        return std::nullopt;
    }
    std::optional<platform::Position> outer_position() const override { return at; }
    std::optional<platform::Size> inner_size() const override { return extent; }
    double scale_factor() const override { return scale; }
    // "position" is appended to `calls` only when the move succeeds, so a failing window leaves
    // `calls` unchanged. A test can compare `calls` with {"position", "size"} to check that the
    // move came before the resize.
    platform::ShellError set_outer_position(platform::Position to) override {
        if (window_error) return window_error;
        at = to;
        calls.push_back("position");
        return std::nullopt;
    }
    platform::ShellError set_inner_size(platform::Size to) override {
        if (window_error) return window_error;
        extent = to;
        calls.push_back("size");
        return std::nullopt;
    }
    void begin_move_drag() override { ++drags; }
    void navigate(const std::string& address) override { navigations.push_back(address); }
    void destroy() override { destroyed = true; }
    void clear_web_cache() override { ++cache_clears; }
    // A refusal returns its text and neither stores the proxy nor counts in `proxy_sets`. A
    // successful call with no proxy clears `network_proxy` and still counts as one set.
    std::optional<std::string> set_network_proxy(std::optional<platform::WebViewProxy> proxy) override {
        if (proxy_refusal) return proxy_refusal;
        network_proxy = std::move(proxy);
        ++proxy_sets;
        return std::nullopt;
    }

    std::vector<std::string> navigations;
    bool destroyed = false;  // a destroyed window no longer counts as one of the shell's
    bool visible = false, minimized = false, maximized = false, always_on_top = false, skip_taskbar = false,
         ignore_cursor = false;
    int focus_count = 0, cache_clears = 0, proxy_sets = 0, drags = 0;
    std::optional<platform::WebViewProxy> network_proxy;
    std::optional<std::string> proxy_refusal;                     // set by a test to make the hand-over fail
    platform::ShellError window_error;                            // set by a test to make window operations fail
    std::optional<platform::Position> at = platform::Position{};  // physical; none: unreadable
    std::optional<platform::Size> extent = platform::Size{800, 160};
    double scale = 1;
    std::vector<std::string> calls;  // geometry changes in the order they were asked for

  private:
    std::string label_;
};

class FakeMediaControls final : public platform::MediaControls {
  public:
    // Holds a reference to the shell's `media_updates`, so it must not outlive the FakeShell that
    // made it. Each update appends a copy of the state.
    explicit FakeMediaControls(std::vector<platform::NowPlaying>& updates) : updates_(updates) {}
    void update(const platform::NowPlaying& state) override { updates_.push_back(state); }

  private:
    std::vector<platform::NowPlaying>& updates_;
};

class FakeShell final : public platform::Shell {
  public:
    // Only these three labels exist at first. Any other label is unknown until
    // `create_remote_window` adds it.
    FakeShell() {
        for (const char* label : {"main", "lyric", "minimode"}) windows[label] = std::make_unique<FakeWindow>(label);
    }
    // This setter and the ones below it discard what they get, so no handler the host registers
    // through them is ever called. `run` returns 0 without running any loop.
    void set_command_sink(platform::CommandSink) override {}
    void set_setup_hook(std::function<std::optional<std::string>()>) override {}
    void set_window_event_handler(std::function<platform::CloseDecision(const platform::WindowEvent&)>) override {}
    void set_second_launch_handler(std::function<void()>) override {}
    void set_launch_option_handler(std::function<void(const std::string&)>) override {}
    void set_notice_handler(std::function<void(const std::string&, const Json&)>) override {}
    void set_writes_under_way(std::function<size_t()>) override {}
    int run(const platform::AppContext&) override { return 0; }
    // Runs posted work at once, unless a test plays the main thread itself (`main_thread`): then
    // work from other threads waits in `posted` until the test runs it.
    void post_to_main(std::function<void()> work) override {
        // `on_main_thread` is true whenever `main_thread` is unset, so by default every post runs
        // at once on the posting thread.
        if (on_main_thread()) return work();
        std::lock_guard lock(posted_lock);
        posted.push_back(std::move(work));
    }
    bool on_main_thread() const override { return !main_thread || *main_thread == std::this_thread::get_id(); }
    size_t waiting_posts() {
        std::lock_guard lock(posted_lock);
        return posted.size();
    }
    // The queue is swapped out under the lock and its items run outside it, so work that posts
    // more work does not deadlock. Items posted from other threads while these run wait for the
    // next call. Returns how many items ran.
    size_t run_posted() {
        std::deque<std::function<void()>> work;
        {
            std::lock_guard lock(posted_lock);
            work.swap(posted);
        }
        for (auto& item : work) item();
        return work.size();
    }
    // Only records the code; the test process keeps running.
    void exit(int code) override { exit_code = code; }
    void restart() override { ++restarts; }
    // The event is recorded before any listener runs, so `emitted` already holds it when a
    // listener looks.
    void emit(const std::string& event, const Json& payload) override {
        emitted.emplace_back(event, payload);
        // A copy, as the real shell takes: a listener may remove itself.
        const auto current = listeners;
        // Because the loop walks a copy, a listener removed by an earlier listener during this
        // emit still runs for this event. One added during it does not run.
        for (const auto& [id, listener] : current)
            if (listener.first == event) listener.second(payload);
    }
    // Only recorded: nothing in `listeners` hears a targeted event.
    void emit_to(const std::string& label, const std::string& event, const Json& payload) override {
        emitted_to.push_back({label, event, payload});
    }
    // Recorded as an `emit` of the trusted payload, plus what every other window got.
    void emit_trusted(const std::string& event, const Json& payload, const std::string& trusted_label,
                      const Json& for_others) override {
        // Going through `emit` means local listeners receive the full payload, not `for_others`.
        emit(event, payload);
        trusted_emits.push_back({trusted_label, event, for_others});
    }
    platform::ListenerId listen(const std::string& event, std::function<void(const Json&)> cb) override {
        // Ids start at 1 because `next_id` begins at 0 and is incremented first. Ids are never
        // reused.
        listeners[++next_id] = {event, std::move(cb)};
        return next_id;
    }
    // Removing an unknown or already removed id does nothing.
    void unlisten(platform::ListenerId id) override { listeners.erase(id); }
    platform::Window* window(const std::string& label) override {
        auto found = windows.find(label);
        // A destroyed window stays in `windows`, so `fake()` still reaches it while the shell
        // itself reports it as gone.
        return found == windows.end() || found->second->destroyed ? nullptr : found->second.get();
    }
    std::vector<std::string> window_labels() const override {
        std::vector<std::string> labels;
        for (const auto& [label, w] : windows)
            if (!w->destroyed) labels.push_back(label);
        return labels;
    }
    bool under_automation() const override { return automation; }
    platform::ShellError show_background_page(std::optional<std::string> address) override {
        if (background_page_error) return background_page_error;
        background_pages.push_back(std::move(address));
        return std::nullopt;
    }
    platform::ShellError create_remote_window(platform::RemoteWindowSpec spec) override {
        if (remote_window_error) return remote_window_error;
        // Replaces any window already under that label, destroyed or not, with a fresh one that
        // counts again.
        windows[spec.window.label] = std::make_unique<FakeWindow>(spec.window.label);
        remote_specs.push_back(std::move(spec));
        return std::nullopt;
    }
    // Answers with every remote cookie, whatever the address, unless `cookie_error` is set.
    void read_remote_cookies(const std::string& address, std::function<void(platform::CookiesOutcome)> done) override {
        // The address is recorded even when the read then fails.
        cookie_reads.push_back(address);
        if (cookie_error) return done(*cookie_error);
        std::vector<platform::Cookie> cookies;
        // The store domain is ignored here; cookies come back in the map order of
        // `remote_cookies`.
        for (const auto& [domain, cookie] : remote_cookies) cookies.push_back(cookie);
        done(cookies);
    }
    void delete_remote_cookies(std::function<bool(const std::string&)> which,
                               std::function<void(platform::ShellError)> done) override {
        if (cookie_error) return done(cookie_error);
        // The predicate receives each entry's store domain, and every entry it accepts is removed.
        std::erase_if(remote_cookies, [&](const auto& entry) { return which(entry.first); });
        done(std::nullopt);
    }
    void clear_remote_storage(std::function<void(platform::ShellError)> done) override {
        if (storage_error) return done(storage_error);
        ++storage_clears;
        done(std::nullopt);
    }
    std::vector<platform::Monitor> monitors() const override { return screens; }
    std::optional<platform::Monitor> primary_monitor() const override { return primary; }
    bool uses_wayland() const override { return wayland; }
    // The URI is recorded whether or not `open_error` makes the call fail.
    platform::ShellError open_uri(const std::string& uri) override {
        opened_uris.push_back(uri);
        return open_error;
    }
    platform::ShellError open_file(const std::string& path) override {
        opened_files.push_back(path);
        return open_error;
    }
    platform::ShellError reveal_in_file_manager(const std::string& path) override {
        revealed.push_back(path);
        return reveal_error;
    }
    // Answers at once with `dialog_outcome`, as if the user had chosen or cancelled.
    void show_file_dialog(platform::FileDialogRequest request,
                          std::function<void(platform::FileDialogOutcome)> done) override {
        dialogs.push_back(std::move(request));
        // The same `dialog_outcome` answers every dialog until a test changes it.
        done(dialog_outcome);
    }
    // On failure, `tray` and `tray_handler` keep whatever an earlier call stored.
    platform::ShellError create_tray(const platform::TraySpec& spec, platform::TrayItemHandler on_item) override {
        if (tray_error) return tray_error;
        tray = spec;
        tray_handler = std::move(on_item);
        return std::nullopt;
    }
    platform::ShellError set_tray_item_checked(const std::string& item_id, bool checked) override {
        // Every item with that id is updated. An unknown id changes nothing and still reports
        // success.
        for (auto& item : tray.items)
            if (item.id == item_id) item.checked = checked;
        return std::nullopt;
    }
    std::unique_ptr<platform::MediaControls> create_media_controls(platform::MediaRequestHandler on_request) override {
        // Each call replaces the handler kept from an earlier call.
        media_handler = std::move(on_request);
        return std::make_unique<FakeMediaControls>(media_updates);
    }
    // `at` throws std::out_of_range for an unknown label. Unlike `window()`, this returns
    // destroyed windows too.
    FakeWindow& fake(const std::string& label) { return *windows.at(label); }

    struct TargetedEvent {
        std::string label, event;
        Json payload;
    };
    // One entry per `emit_to` call, in call order.
    std::vector<TargetedEvent> emitted_to;
    // label: the one window that got the whole payload; payload: what the others got.
    std::vector<TargetedEvent> trusted_emits;
    platform::TraySpec tray;
    platform::TrayItemHandler tray_handler;
    platform::ShellError tray_error;
    platform::MediaRequestHandler media_handler;
    std::vector<platform::NowPlaying> media_updates;

    std::map<std::string, std::unique_ptr<FakeWindow>> windows;
    bool automation = false;
    std::vector<platform::RemoteWindowSpec> remote_specs;
    platform::ShellError remote_window_error;
    platform::ShellError background_page_error;
    std::vector<std::optional<std::string>> background_pages;
    std::vector<std::pair<std::string, platform::Cookie>> remote_cookies;  // (store domain, cookie)
    platform::ShellError storage_error;
    int storage_clears = 0;
    std::optional<std::string> cookie_error;
    std::vector<std::string> cookie_reads;
    std::vector<std::pair<std::string, Json>> emitted;
    // Keyed by listener id; each value is the event name and its callback.
    std::map<platform::ListenerId, std::pair<std::string, std::function<void(const Json&)>>> listeners;
    platform::ListenerId next_id = 0;
    std::optional<int> exit_code;
    int restarts = 0;
    bool wayland = false;
    std::vector<platform::Monitor> screens;
    std::optional<platform::Monitor> primary;
    // Unset means every thread counts as the main thread; see `post_to_main`.
    std::optional<std::thread::id> main_thread;
    std::mutex posted_lock;
    // Guarded by `posted_lock`, since other threads push while the test drains it.
    std::deque<std::function<void()>> posted;
    std::vector<std::string> opened_uris, opened_files, revealed;
    platform::ShellError open_error, reveal_error;
    std::vector<platform::FileDialogRequest> dialogs;
    platform::FileDialogOutcome dialog_outcome;
};

}  // namespace ulvo::testing

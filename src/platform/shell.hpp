// The desktop shell as the host sees it: windows with their web views, the event channel, the
// command channel and the main thread. One implementation per desktop lives beside this file;
// nothing outside src/platform/ includes a toolkit header.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/embedded_files.hpp"
#include "platform/json.hpp"

namespace ulvo::platform {

struct Rgba {
    uint8_t red = 0, green = 0, blue = 0, alpha = 255;
};

struct Size {
    int width = 0, height = 0;
    bool operator==(const Size&) const = default;
};

struct Position {
    int x = 0, y = 0;
    bool operator==(const Position&) const = default;
};

// One screen of the desktop, in physical pixels; the scale factor says how many physical pixels
// make one logical pixel there.
struct Monitor {
    Position position;
    Size size;
    Position work_position;
    Size work_size;
    double scale_factor = 1;
};

// The monitor whose area holds the point (physical pixels), if any.
inline std::optional<Monitor> monitor_containing(const std::vector<Monitor>& monitors, Position point) {
    for (const auto& monitor : monitors) {
        const int64_t dx = int64_t(point.x) - monitor.position.x, dy = int64_t(point.y) - monitor.position.y;
        if (dx >= 0 && dy >= 0 && dx < monitor.size.width && dy < monitor.size.height) return monitor;
    }
    return std::nullopt;
}

// One window of the manifest's window table.
struct WindowConfig {
    std::string label;
    std::string page;
    std::string title;
    Size size;
    std::optional<Size> min_size;
    bool centered = false;
    bool visible = true;
    bool focus = true;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool decorations = false;
    bool transparent = false;
    bool always_on_top = false;
    bool skip_taskbar = false;
    bool file_drop = false;
    bool shadow = true;
    std::optional<Rgba> background;
};

// The application context the shell runs with: identity, windows and the embedded UI.
struct AppContext {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::vector<WindowConfig> windows;
    std::vector<uint8_t> window_icon_png;
    const EmbeddedTable* ui_files = nullptr;
    // Options of this launch (without their leading "--") that a copy already running is told
    // about when this launch hands over to it.
    std::vector<std::string> launch_options;
};

// A command call as delivered by a web view; the caller is the label of the delivering view.
struct CommandCall {
    std::string name;
    Json args;  // the argument object as sent (not yet decoded)
    std::string caller;
    // Raw bytes that came with the call as a request body instead of inside the JSON message:
    // large contents cross without being escaped, wrapped and parsed again. None for messages.
    std::shared_ptr<const std::string> body = nullptr;
};

struct CommandReply {
    bool ok = true;
    Json value;         // when ok
    std::string error;  // when not ok
    // Content that goes back as raw bytes: the shell holds it and names its ticket in the value
    // as "bodyTicket" (the value must then be an object).
    std::shared_ptr<const std::string> body = nullptr;
};

// Settles one pending UI call. May be called from any thread, exactly once.
using ReplyFn = std::function<void(CommandReply)>;
using CommandSink = std::function<void(CommandCall, ReplyFn)>;

// The HTTP proxy (CONNECT for secure traffic) a web view sends its traffic through.
struct WebViewProxy {
    std::string host;  // an IPv6 address without its brackets
    uint16_t port = 0;
    std::string username;  // empty: no credentials are offered
    std::string password;
    std::vector<std::string> excluded_hosts;  // reached directly
};

// A window that shows a remote site: no bridge to the host, and a web process, storage and cookie
// store of its own that none of the app's views share. Its cookies persist across runs.
struct RemoteWindowSpec {
    WindowConfig window;  // label, title, size and minimum size; always decorated
    std::string first_address;
    // Decides each navigation and new-window request of the window; main thread. Refused http(s)
    // addresses that the user clicked go to the desktop's default browser instead.
    std::function<bool(const std::string& address)> allowed;
    // The page shown in place of an address that could not be loaded (no network, a name that does
    // not resolve): a whole HTML document, given the address. None: the web view's own error page.
    std::function<std::string(const std::string& address)> failure_page;
};

struct Cookie {
    std::string name;
    std::string value;
};

// The cookies, in the store's order, or the store's error text.
using CookiesOutcome = std::variant<std::vector<Cookie>, std::string>;

enum class WindowEventKind { CloseRequested, Destroyed, Moved, Resized, Focused, Unfocused };

struct WindowEvent {
    std::string label;
    WindowEventKind kind;
};

// Returned by a window-event handler for CloseRequested: whether the close goes ahead.
enum class CloseDecision { Allow, Prevent };

using ListenerId = uint64_t;

// A failed hand-over to the desktop carries the desktop's own error text.
using ShellError = std::optional<std::string>;

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;  // without the dot
};

enum class FileDialogKind { Open, Save };

struct FileDialogRequest {
    FileDialogKind kind = FileDialogKind::Open;
    bool folders = false;   // open: choose folders instead of files
    bool multiple = false;  // open: allow several choices
    std::string title;      // empty: the desktop's own
    std::vector<FileFilter> filters;
    std::string folder;     // the folder's bytes; empty: the desktop's default
    std::string file_name;  // save: the proposed name
};

struct FileDialogOutcome {
    std::optional<std::vector<std::string>> chosen;  // the paths' bytes; empty when the user cancelled
    ShellError error;
};

// One entry of the tray icon's menu.
struct TrayItem {
    std::string id;
    std::string text;
    bool checkable = false;
    bool checked = false;
};

struct TraySpec {
    std::string id;
    std::string tooltip;
    std::vector<TrayItem> items;
    // The item that a click on the icon itself runs.
    std::string click_item;
    // Where the application's window icon may be written as a file for the tray; empty: no icon.
    std::string icon_folder;
};

// Called with the id of the menu item the user chose. Main thread.
using TrayItemHandler = std::function<void(const std::string& item_id)>;

enum class PlaybackStatus { Playing, Paused, Stopped };

// What the desktop's now-playing display shows, and what the player lets the desktop do now.
// Times in seconds.
struct NowPlaying {
    std::optional<std::string> title;
    std::optional<std::string> artist;
    std::optional<std::string> album;
    std::optional<double> duration;
    PlaybackStatus status = PlaybackStatus::Stopped;
    std::optional<double> position;
    std::optional<double> volume;  // 0..1
    std::optional<double> rate;    // playback speed, 1 is normal
    bool can_play = false;
    bool can_seek = false;
    bool can_go_next = false;
    bool can_go_previous = false;
};

// A request of the desktop's media keys or now-playing display. `Other` covers what the
// application does not act on (opening an address, raise, quit). Relative seeks arrive already
// turned into positions (or into `Next` past the track's end).
enum class MediaRequestKind { Play, Pause, Stop, Toggle, Next, Previous, SetPosition, SetVolume, SetRate, Other };

struct MediaRequest {
    MediaRequestKind kind = MediaRequestKind::Other;
    double position = 0;  // seconds, for SetPosition
    double value = 0;     // the volume (0..1) or the rate, for SetVolume and SetRate
};

// Called with the requests that arrived together, in arrival order: the desktop's clients can send
// hundreds in a moment, and the receiver collapses them before the player hears of them. Main thread.
using MediaRequestHandler = std::function<void(const std::vector<MediaRequest>&)>;

// The desktop's media controls; they live and are updated on the main thread only.
class MediaControls {
  public:
    virtual ~MediaControls() = default;
    virtual void update(const NowPlaying& state) = 0;
};

class Window {
  public:
    virtual ~Window() = default;
    virtual const std::string& label() const = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual bool is_visible() const = 0;
    virtual void focus() = 0;
    virtual void minimize() = 0;
    virtual void unminimize() = 0;
    virtual bool is_minimized() const = 0;
    virtual void toggle_maximize() = 0;
    // Keep-above; an error where the desktop does not let a window choose it (Wayland).
    virtual ShellError set_always_on_top(bool on) = 0;
    virtual void set_skip_taskbar(bool skip) = 0;
    // Pass-through: while on, every mouse event reaches whatever lies below the window.
    virtual ShellError set_ignore_cursor_events(bool ignore) = 0;
    // Geometry in physical pixels. The platform converts from its own units with the window's
    // scale factor, so callers never do. The position is that of the outer frame; none where the
    // desktop keeps window positions to itself (Wayland).
    virtual std::optional<Position> outer_position() const = 0;
    virtual std::optional<Size> inner_size() const = 0;
    virtual double scale_factor() const = 0;
    virtual ShellError set_outer_position(Position to) = 0;
    virtual ShellError set_inner_size(Size to) = 0;
    // Hands the window to the window manager's own move, following the pointer until the button
    // that is down now comes up. For undecorated windows, whose pages have no title bar.
    virtual void begin_move_drag() = 0;
    // Drops the web view's memory and disk caches (never its storage or cookies).
    virtual void clear_web_cache() = 0;
    // Hands the proxy (none: a direct connection, never the system's) to the web view; the work
    // runs later on the main thread. An error text when it cannot be handed over.
    virtual std::optional<std::string> set_network_proxy(std::optional<WebViewProxy> proxy) = 0;
    // Loads an address in the window's view; the work runs later on the main thread, after work
    // posted before it (a proxy hand-over, say).
    virtual void navigate(const std::string& address) = 0;
    // Removes the window at once, without the close request an ordinary close goes through. Main
    // thread; the object is gone afterwards.
    virtual void destroy() = 0;
};

class Shell {
  public:
    virtual ~Shell() = default;

    // Assembly, before run().
    virtual void set_command_sink(CommandSink sink) = 0;
    virtual void set_setup_hook(std::function<std::optional<std::string>()> hook) = 0;
    virtual void set_window_event_handler(std::function<CloseDecision(const WindowEvent&)> handler) = 0;
    virtual void set_second_launch_handler(std::function<void()> handler) = 0;
    // Hears each launch option a later launch hands over (main thread, before its hand-over call).
    virtual void set_launch_option_handler(std::function<void(const std::string&)> handler) = 0;
    // Hears what the shell itself has to put on record (an event name and its fields), such as a
    // protection it could not set up; main thread.
    virtual void set_notice_handler(std::function<void(const std::string& event, const Json& fields)> handler) = 0;
    // Tells how many of the host's file writes are under way: a quit does not end while one runs
    // (within a bounded time), so that no document is cut off halfway. Any thread.
    virtual void set_writes_under_way(std::function<size_t()> count) = 0;

    // Creates the configured windows, calls the set-up hook and runs the event loop.
    // Returns the process exit code.
    virtual int run(const AppContext& context) = 0;

    virtual void post_to_main(std::function<void()> work) = 0;
    virtual bool on_main_thread() const = 0;
    // Both first give every page a bounded time to write what it holds in memory (the event
    // "app-before-quit"), then close the windows. Any thread.
    virtual void exit(int code) = 0;
    virtual void restart() = 0;

    // Sends an event to every window's listeners and to host listeners. Any thread.
    virtual void emit(const std::string& event, const Json& payload) = 0;
    // Sends an event to the listeners of one window only. Any thread.
    virtual void emit_to(const std::string& label, const std::string& event, const Json& payload) = 0;
    // Like `emit`, except that only the window `trusted_label` receives `payload`: every other
    // window receives `for_others` instead (a payload with what it must not see left out). Host
    // listeners receive `payload`. Any thread.
    virtual void emit_trusted(const std::string& event, const Json& payload, const std::string& trusted_label,
                              const Json& for_others) = 0;
    virtual ListenerId listen(const std::string& event, std::function<void(const Json&)> callback) = 0;
    virtual void unlisten(ListenerId id) = 0;

    virtual Window* window(const std::string& label) = 0;
    virtual std::vector<std::string> window_labels() const = 0;

    // The screens as the desktop reports them now; physical pixels.
    virtual std::vector<Monitor> monitors() const = 0;
    virtual std::optional<Monitor> primary_monitor() const = 0;

    // Whether a test driver (WebDriver) started and drives this run; never in a user's run.
    virtual bool under_automation() const = 0;

    // Builds and shows a remote window. Main thread.
    virtual ShellError create_remote_window(RemoteWindowSpec spec) = 0;
    // The remote windows' cookies that a request to `address` would carry, whether a remote window
    // is open or not. Any thread; `done` runs on the main thread.
    virtual void read_remote_cookies(const std::string& address, std::function<void(CookiesOutcome)> done) = 0;
    // Deletes the remote windows' cookies of every domain that `which` accepts (a host name or a
    // registrable domain, as the store keys them). Any thread; `done` runs on the main thread.
    virtual void delete_remote_cookies(std::function<bool(const std::string& domain)> which,
                                       std::function<void(ShellError)> done) = 0;
    // Deletes all else the remote windows stored, whatever the site: their HTTP cache, local
    // storage, databases and service workers. Cookies stay. Any thread; `done` runs on the main
    // thread once it is gone from disk.
    virtual void clear_remote_storage(std::function<void(ShellError)> done) = 0;

    // A theme's background page on the web (an http or https address), drawn behind the main
    // window's page in a view of its own: its own web process, an ephemeral network session that
    // reaches public addresses only, and no bridge. nullopt removes it. An error when the guard of
    // its network could not be set up, and no page shows then. Any thread.
    virtual ShellError show_background_page(std::optional<std::string> address) = 0;

    // Desktop integration. The openers return at once; they do not wait for the application.
    virtual bool uses_wayland() const = 0;
    virtual ShellError open_uri(const std::string& uri) = 0;
    virtual ShellError open_file(const std::string& path) = 0;  // a folder opens in the file manager
    virtual ShellError reveal_in_file_manager(const std::string& path) = 0;
    // Shows a parentless dialog on the main thread without blocking it; `done` runs once, on the
    // main thread, when the user has closed it. Callable from any thread.
    virtual void show_file_dialog(FileDialogRequest request, std::function<void(FileDialogOutcome)> done) = 0;

    // The tray icon and its menu, alive until the process ends. Main thread.
    virtual ShellError create_tray(const TraySpec& spec, TrayItemHandler on_item) = 0;
    // Sets a check item's mark without running the item's handler. Main thread.
    virtual ShellError set_tray_item_checked(const std::string& item_id, bool checked) = 0;
    // The desktop's now-playing display and media keys. Main thread.
    virtual std::unique_ptr<MediaControls> create_media_controls(MediaRequestHandler on_request) = 0;
};

// The path of the running program's file (where an update puts the new one); empty when unknown.
std::string running_executable();

// The shell of the desktop this build runs on.
std::unique_ptr<Shell> make_desktop_shell();

}  // namespace ulvo::platform

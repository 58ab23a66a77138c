// GTK 3 + WebKitGTK 4.1 implementation of the desktop shell.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/answer_bodies.hpp"
#include "platform/body_uploads.hpp"
#include "platform/linux/answer_socket.hpp"
#include "platform/linux/background_page.hpp"
#include "platform/linux/page_reloads.hpp"
#include "platform/linux/public_web_proxy.hpp"
#include "platform/shell.hpp"

namespace ulvo::platform::linux_gtk {

class GtkShell;
class TrayIcon;
struct QuitWait;

class GtkAppWindow final : public Window {
  public:
    // `bridged`: an app view with the command bridge; a remote window's view has none.
    GtkAppWindow(GtkShell& shell, const WindowConfig& config, GtkWindow* window, WebKitWebView* view,
                 bool bridged = true);
    const std::string& label() const override { return config_.label; }
    void show() override;
    void hide() override;
    bool is_visible() const override;
    void focus() override;
    void minimize() override;
    void unminimize() override;
    bool is_minimized() const override;
    void toggle_maximize() override;
    ShellError set_always_on_top(bool on) override;
    void set_skip_taskbar(bool skip) override;
    ShellError set_ignore_cursor_events(bool ignore) override;
    std::optional<Position> outer_position() const override;
    std::optional<Size> inner_size() const override;
    double scale_factor() const override;
    ShellError set_outer_position(Position to) override;
    ShellError set_inner_size(Size to) override;
    void begin_move_drag() override;
    // The same from a press the page saw at this point of the screen (logical pixels).
    void begin_move_drag_from(Position press);
    void clear_web_cache() override;
    std::optional<std::string> set_network_proxy(std::optional<WebViewProxy> proxy) override;
    void navigate(const std::string& address) override;
    void destroy() override;

    GtkShell& shell() const { return shell_; }
    bool bridged() const { return bridged_; }
    GtkWindow* gtk_window() const { return window_; }
    WebKitWebView* view() const { return view_; }
    const WindowConfig& config() const { return config_; }
    void note_state(GdkWindowState state) { state_ = state; }
    PageReloads& page_reloads() { return page_reloads_; }

  private:
    GtkShell& shell_;
    WindowConfig config_;
    GtkWindow* window_;
    WebKitWebView* view_;
    bool bridged_;
    GdkWindowState state_ = GdkWindowState(0);
    PageReloads page_reloads_;
};

class GtkShell final : public Shell {
  public:
    GtkShell();
    ~GtkShell() override;

    void set_command_sink(CommandSink sink) override { sink_ = std::move(sink); }
    void set_setup_hook(std::function<std::optional<std::string>()> hook) override { setup_hook_ = std::move(hook); }
    void set_window_event_handler(std::function<CloseDecision(const WindowEvent&)> handler) override {
        window_event_handler_ = std::move(handler);
    }
    void set_second_launch_handler(std::function<void()> handler) override {
        second_launch_handler_ = std::move(handler);
    }
    void set_launch_option_handler(std::function<void(const std::string&)> handler) override {
        launch_option_handler_ = std::move(handler);
    }
    void set_notice_handler(std::function<void(const std::string&, const Json&)> handler) override {
        notice_handler_ = std::move(handler);
    }
    void set_writes_under_way(std::function<size_t()> count) override { writes_under_way_ = std::move(count); }

    int run(const AppContext& context) override;
    void post_to_main(std::function<void()> work) override;
    bool on_main_thread() const override { return std::this_thread::get_id() == main_thread_; }
    void exit(int code) override;
    void restart() override;

    void emit(const std::string& event, const Json& payload) override;
    void emit_to(const std::string& label, const std::string& event, const Json& payload) override;
    void emit_trusted(const std::string& event, const Json& payload, const std::string& trusted_label,
                      const Json& for_others) override;
    ListenerId listen(const std::string& event, std::function<void(const Json&)> callback) override;
    void unlisten(ListenerId id) override;

    Window* window(const std::string& label) override;
    std::vector<std::string> window_labels() const override;
    std::vector<Monitor> monitors() const override;
    std::optional<Monitor> primary_monitor() const override;

    bool under_automation() const override { return automation_; }
    ShellError create_remote_window(RemoteWindowSpec spec) override;
    void read_remote_cookies(const std::string& address, std::function<void(CookiesOutcome)> done) override;
    void delete_remote_cookies(std::function<bool(const std::string& domain)> which,
                               std::function<void(ShellError)> done) override;
    ShellError show_background_page(std::optional<std::string> address) override;
    void clear_remote_storage(std::function<void(ShellError)> done) override;
    bool uses_wayland() const override;
    ShellError open_uri(const std::string& uri) override;
    ShellError open_file(const std::string& path) override;
    ShellError reveal_in_file_manager(const std::string& path) override;
    void show_file_dialog(FileDialogRequest request, std::function<void(FileDialogOutcome)> done) override;
    ShellError create_tray(const TraySpec& spec, TrayItemHandler on_item) override;
    ShellError set_tray_item_checked(const std::string& item_id, bool checked) override;
    std::unique_ptr<MediaControls> create_media_controls(MediaRequestHandler on_request) override;

    // Called from the GTK signal trampolines.
    void on_activate();
    void on_script_message(GtkAppWindow& from, JSCValue* value, WebKitScriptMessageReply* reply);
    // The label of the app window that shows this view.
    std::optional<std::string> label_of(WebKitWebView* view) const;
    BodyUploads& body_uploads() { return body_uploads_; }
    AnswerBodies& answer_bodies() { return answer_bodies_; }
    // On the main thread: a reply's raw content goes into the held answers, and its ticket into
    // the value (and the answer socket's port as "bodyPort", when it listens); one that cannot be
    // held turns the reply into a failure.
    CommandReply hold_answer_body(const std::string& label, CommandReply reply);
    // A call whose content came as a request body; `done` runs on the main thread.
    void on_body_call(std::string label, std::string name, Json args, std::shared_ptr<const std::string> body,
                      std::function<void(CommandReply)> done);
    // A call made for a scheme request; `done` runs on the main thread with the reply as the
    // command gave it, raw content included.
    void on_scheme_call(std::string label, std::string name, Json args, std::function<void(CommandReply)> done);
    // Names the app's own picture addresses for this run (see schemes.cpp); empty when the system
    // gave no randomness, which turns the picture route off.
    const std::string& picture_token() const { return picture_token_; }
    CloseDecision on_window_event(const WindowEvent& event);
    WebKitWebView* main_view() const;
    bool is_app_view(WebKitWebView* view) const;
    // A frame inside an app page shows a document from outside the app (`address`) only while the
    // frame rules are in force and no view offers a kind of worker that escapes them. Before the
    // rules are ready the decision waits for them; a refusal is put on record, once per run. True
    // when the shell took the decision.
    bool decide_child_frame(WebKitPolicyDecision* decision, const std::string& address);
    void forget_window(GtkAppWindow* window);
    // The proxy the app's own views use, for the background page's guard to go through.
    void use_upstream_proxy(const std::optional<WebViewProxy>& proxy);
    // The web process behind a window's page ended without the app asking: the page is loaded
    // again (from what the host holds on disk) and tells the user, unless it keeps dying.
    void on_page_process_ended(GtkAppWindow& window, WebKitWebProcessTerminationReason reason);
    // A window shown again while it holds the page shown in place of one that kept dying gets
    // its own page back.
    void bring_back_page(GtkAppWindow& window);

  private:
    void create_context();
    void compile_frame_rules(const std::string& cache_dir);
    std::string child_frame_refusal_reason() const;
    bool child_frames_contained() const { return frame_rules_ != nullptr && shared_workers_withheld_; }
    void refuse_child_frame(WebKitPolicyDecision* decision, const std::string& address);
    void settle_waiting_frames();
    WebKitWebView* create_first_window();
    void create_other_windows(WebKitWebView* first);
    void load_page(GtkAppWindow& window);
    void load_deferred_pages();
    GtkAppWindow* create_window(const WindowConfig& config, WebKitWebView* related);
    void deliver_to_windows(const std::string& event, const std::string& payload_json);
    void deliver_to_window(GtkAppWindow& window, const std::string& event, const std::string& payload_json);
    void deliver_to_host(const std::string& event, const Json& payload);
    void run_setup_hook();
    int restart_now();
    void listen_for_launch_options();
    void hand_over_launch_options(const std::vector<std::string>& options);
    void quit_after_pages_flush();
    void listen_for_quit_signals();
    void note_page_saving(const std::string& label, const Json& payload);
    bool show_quit_loss(const std::vector<std::string>& stores);
    // The remote windows' web context, made on first use. Main thread.
    WebKitWebContext* remote_context();
    // Whether a window shows a view of the remote context. Main thread.
    bool remote_view_open() const;
    struct SessionEnd {
        GtkShell* shell;
        std::function<void(ShellError)> done;
    };
    static void on_remote_session_ended(gpointer data, GObject* gone);
    void clear_remote_storage_now(std::function<void(ShellError)> done);
    void start_public_web_proxy();
    void place_background_page(const std::optional<std::string>& address);
    // Compiles what remote views may load; a remote window opens only once it is in force.
    void compile_remote_rules(const std::string& cache_dir);

    GtkApplication* app_ = nullptr;
    WebKitWebContext* web_context_ = nullptr;
    WebKitWebContext* remote_context_ = nullptr;
    const AppContext* context_ = nullptr;
    std::vector<std::unique_ptr<GtkAppWindow>> windows_;
    std::vector<GtkAppWindow*> deferred_pages_;
    std::unique_ptr<TrayIcon> tray_;
    bool automation_ = false;
    bool started_ = false;
    int exit_code_ = 0;
    bool restart_requested_ = false;
    bool quitting_ = false;
    std::thread::id main_thread_;

    CommandSink sink_;
    std::string picture_token_;
    // The background page's way to the web, up before any such page shows; without it none does.
    std::unique_ptr<PublicWebProxy> public_web_proxy_;
    std::string public_web_proxy_failure_;
    GtkBox* background_holder_ = nullptr;  // under the main window's page
    GtkOverlay* main_overlay_ = nullptr;   // the main window's page and what lies over or under it
    std::unique_ptr<BackgroundPage> background_page_;
    WebKitUserContentFilter* frame_rules_ = nullptr;
    std::optional<std::string> frame_rules_failure_;
    WebKitUserContentFilter* remote_rules_ = nullptr;
    std::optional<std::string> remote_rules_failure_;
    bool shared_workers_withheld_ = true;
    bool child_frame_refusal_noted_ = false;
    std::vector<std::pair<WebKitPolicyDecision*, std::string>> waiting_frames_;
    std::function<void(const std::string&, const Json&)> notice_handler_;
    std::function<size_t()> writes_under_way_;
    // The quit under way, while its windows are asked to write what they hold.
    std::shared_ptr<QuitWait> quit_wait_;
    BodyUploads body_uploads_;
    AnswerBodies answer_bodies_;
    // After the bodies it takes from: it goes first.
    std::unique_ptr<AnswerSocket> answer_socket_;
    std::function<std::optional<std::string>()> setup_hook_;
    std::function<CloseDecision(const WindowEvent&)> window_event_handler_;
    std::function<void()> second_launch_handler_;
    std::function<void(const std::string&)> launch_option_handler_;

    struct HostListener {
        std::string event;
        std::function<void(const Json&)> callback;
    };
    std::mutex listeners_mutex_;
    std::map<ListenerId, HostListener> host_listeners_;
    std::atomic<ListenerId> next_listener_{1};
};

}  // namespace ulvo::platform::linux_gtk

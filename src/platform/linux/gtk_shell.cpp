#include "platform/linux/gtk_shell.hpp"

#include <arpa/inet.h>
#include <glib-unix.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/linux/bridge_script.hpp"
#include "platform/linux/frame_rules.hpp"
#include "platform/linux/mpris.hpp"
#include "platform/linux/page_given_up.hpp"
#include "platform/linux/quit_wait.hpp"
#include "platform/linux/ready_probe.hpp"
#include "platform/linux/relaunch.hpp"
#include "platform/linux/reply_envelope.hpp"
#include "platform/linux/schemes.hpp"
#include "platform/linux/session_bus.hpp"
#include "platform/linux/tray_icon.hpp"
#include "platform/linux/webkit_compat.hpp"
#include "platform/linux/window_setup.hpp"
#include "platform/random_ticket.hpp"

namespace ulvo::platform::linux_gtk {

namespace {

constexpr const char* kApplicationId = "com.ulvo.player";
constexpr const char* kLaunchOptionAction = "launch-option";
constexpr const char* kMessageHandler = "ulvo";
constexpr const char* kReplaceEnv = "ULVO_REPLACE_INSTANCE";
constexpr const char* kWebDriverEnv = "WEBKIT_INSPECTOR_SERVER";
// Read only under WebDriver: the app owns its bus name as an ordinary start does.
constexpr const char* kAutomationUniqueEnv = "ULVO_AUTOMATION_UNIQUE";
// How often a quit looks again whether it may end, once the pages' answers alone do not end it.
constexpr guint kQuitCheckMs = 100;
// Sent by a page as the quit begins, naming the stores it is about to write.
constexpr const char* kPageSavingEvent = "app-quit-saving";
constexpr size_t kMaxSavingStores = 16;
constexpr size_t kMaxStoreLabelBytes = 64;
// Told to the host, and so logged, for each page whose changes a quit had to go without.
constexpr const char* kQuitUnsavedNotice = "quit-unsaved";
// How long the main window says what a quit ends without before the app ends.
constexpr guint kQuitLossShownMs = 3000;
// Read only under WebDriver: a shorter limit for a save, so that a test need not wait a minute.
constexpr const char* kAutomationQuitLimitEnv = "ULVO_AUTOMATION_QUIT_SAVES_LIMIT_MS";
// Sent by the first window's page once its first frame is drawn; the other pages load then, or
// after the time-out when that page never gets there.
constexpr const char* kFirstFrameEvent = "main-window-first-frame";
constexpr guint kDeferredPagesTimeoutMs = 3000;
// Screens are nowhere near this wide; a press point beyond it is not one.
constexpr int64_t kMaxScreenCoordinate = 1 << 20;
constexpr const char* kBeforeQuitScript = "if (window.__ulvoBeforeQuit) await window.__ulvoBeforeQuit();";

// WebKitWebDriver sets this variable in the environment of the program it starts.
bool started_by_webdriver() { return std::getenv(kWebDriverEnv) != nullptr; }

// Why the message text is not a JSON object. JavaScript strings may hold unpaired UTF-16
// surrogates, which JSON.stringify escapes and no JSON parser accepts: say so plainly.
std::string undecodable_message(const std::string& detail) {
    if (detail.find("surrogate") != std::string::npos)
        return "invalid message: a string holds an unpaired UTF-16 surrogate";
    return "malformed message";
}

struct PostedWork {
    std::function<void()> work;
};

gboolean run_posted(gpointer data) {
    auto* posted = static_cast<PostedWork*>(data);
    posted->work();
    delete posted;
    return G_SOURCE_REMOVE;
}

// Answers a pending script message exactly once, on the main thread.
class PendingReply {
  public:
    PendingReply(GtkShell& shell, WebKitScriptMessageReply* reply, std::string label)
        : shell_(shell), reply_(webkit_script_message_reply_ref(reply)), label_(std::move(label)) {}
    ~PendingReply() {
        if (reply_) settle(CommandReply{false, nullptr, "the host dropped the call"});
    }
    void settle(CommandReply reply) {
        WebKitScriptMessageReply* raw = reply_;
        reply_ = nullptr;
        if (!raw) return;
        if (reply.ok && reply.body) {
            // The held answers belong to the main thread; the envelope left is small.
            shell_.post_to_main([&shell = shell_, raw, label = label_, reply = std::move(reply)]() mutable {
                return_envelope_text(raw, reply_envelope_text(shell.hold_answer_body(label, std::move(reply))));
            });
            return;
        }
        std::string text = reply_envelope_text(std::move(reply));
        shell_.post_to_main([raw, text = std::move(text)] { return_envelope_text(raw, text); });
    }

  private:
    GtkShell& shell_;
    WebKitScriptMessageReply* reply_;
    std::string label_;
};

gboolean on_script_message_signal(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer data) {
    auto* window = static_cast<GtkAppWindow*>(data);
    window->shell().on_script_message(*window, value, reply);
    return TRUE;
}

// A page whose web process ended on its own is loaded again with this query naming why, so that
// it can tell the user.
const char* ended_reason_name(WebKitWebProcessTerminationReason reason) {
    return reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory" : "crashed";
}

int64_t monotonic_ms() { return g_get_monotonic_time() / 1000; }

}  // namespace

// Ends the event loop once every window has answered the before-quit call and no file write of
// the host is under way, or at the time limits (quit_wait.hpp). Shared by the pending answers and
// the periodic check; whoever comes later finds it done.
struct QuitWait {
    struct Page {
        std::string label;
        bool answered = false;
        // What the page said it was writing as the quit began; empty when it held nothing.
        std::vector<std::string> saving;
    };
    GApplication* app;
    std::vector<Page> pages;
    std::function<size_t()> writes_under_way;
    // Told of every change a page had not written when the quit had to go on without it.
    std::function<void(const std::string& window, const std::vector<std::string>& stores, const char* reason)> lost;
    int64_t saves_limit_ms = kQuitSavesLimitMs;
    int64_t started_ms = monotonic_ms();
    bool done = false;

    QuitProgress progress() const {
        QuitProgress now{0, writes_under_way ? writes_under_way() : 0, monotonic_ms() - started_ms, 0};
        for (const auto& page : pages) {
            if (page.answered) continue;
            ++now.pages_pending;
            if (!page.saving.empty()) ++now.pages_saving;
        }
        return now;
    }
    Page* page(const std::string& label) {
        for (auto& page : pages)
            if (page.label == label) return &page;
        return nullptr;
    }
    // Shows, in the host's own drawing (the page may be too busy to draw), which changes the quit
    // ends without; answers whether it could.
    std::function<bool(const std::vector<std::string>& stores)> tell_before_end;
    void finish() {
        if (done) return;
        done = true;
        std::vector<std::string> unsaved;
        for (auto& page : pages) {
            if (page.answered || page.saving.empty()) continue;
            lost(page.label, page.saving, "time-limit");
            unsaved.insert(unsaved.end(), page.saving.begin(), page.saving.end());
        }
        if (unsaved.empty() || !tell_before_end || !tell_before_end(unsaved)) {
            g_application_quit(app);
            return;
        }
        g_timeout_add(
            kQuitLossShownMs,
            +[](gpointer app) -> gboolean {
                g_application_quit(G_APPLICATION(app));
                return G_SOURCE_REMOVE;
            },
            app);
    }
    void check() {
        if (!done && quit_may_end(progress(), saves_limit_ms)) finish();
    }
    void answered(const std::string& label) {
        if (auto* found = page(label)) found->answered = true;
        check();
    }
    void saving(const std::string& label, std::vector<std::string> stores) {
        auto* found = page(label);
        if (!found || found->answered || done) return;
        found->saving = std::move(stores);
    }
    // The page's process ended before it answered: what it was still writing is gone with it.
    void page_ended(const std::string& label) {
        auto* found = page(label);
        if (!found || found->answered || done) return;
        if (!found->saving.empty()) lost(label, found->saving, "page-ended");
        answered(label);
    }
};

namespace {

using SharedQuitWait = std::shared_ptr<QuitWait>;

struct QuitAnswer {
    SharedQuitWait wait;
    std::string label;
};

void on_before_quit_answer(GObject* view, GAsyncResult* result, gpointer data) {
    std::unique_ptr<QuitAnswer> answer(static_cast<QuitAnswer*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (value) g_object_unref(value);
    // The page's before-quit call never fails on its own: an error is a page that went away (its
    // process ended) before its save was done, and what it was writing is lost.
    if (error) {
        g_error_free(error);
        answer->wait->page_ended(answer->label);
        return;
    }
    answer->wait->answered(answer->label);
}

gboolean on_quit_check(gpointer data) {
    auto& wait = *static_cast<SharedQuitWait*>(data);
    wait->check();
    return wait->done ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

gboolean on_quit_signal(gpointer self) {
    static_cast<GtkShell*>(self)->exit(0);
    return G_SOURCE_CONTINUE;
}

}  // namespace

GtkShell::GtkShell() : main_thread_(std::this_thread::get_id()), picture_token_(random_ticket().value_or("")) {}

GtkShell::~GtkShell() {
    background_page_.reset();
    tray_.reset();
    windows_.clear();
    if (web_context_) g_object_unref(web_context_);
    if (remote_context_) g_object_unref(remote_context_);
    if (app_) g_object_unref(app_);
}

int GtkShell::run(const AppContext& context) {
    context_ = &context;
    note_host_stage("shell");
    automation_ = started_by_webdriver();
    auto flags = GApplicationFlags(G_APPLICATION_DEFAULT_FLAGS | G_APPLICATION_ALLOW_REPLACEMENT);
    // Under automation the app must never hand itself over to another running copy, unless a test
    // of the single instance itself asks for it.
    if (automation_ && !std::getenv(kAutomationUniqueEnv)) flags = GApplicationFlags(flags | G_APPLICATION_NON_UNIQUE);
    if (std::getenv(kReplaceEnv)) {
        flags = GApplicationFlags(flags | G_APPLICATION_REPLACE);
        unsetenv(kReplaceEnv);
    }
    app_ = gtk_application_new(kApplicationId, flags);
    g_signal_connect(app_, "activate",
                     G_CALLBACK(+[](GApplication*, gpointer self) { static_cast<GtkShell*>(self)->on_activate(); }),
                     this);
    // Replaced by another copy (a restart's, or one started to replace this one): this one steps
    // aside the way quitting does, so that the pages write what they still hold first.
    g_signal_connect(app_, "name-lost", G_CALLBACK(+[](GApplication*, gpointer self) -> gboolean {
                         static_cast<GtkShell*>(self)->exit(0);
                         return TRUE;
                     }),
                     this);
    listen_for_launch_options();
    listen_for_quit_signals();
    if (!context.launch_options.empty() && !automation_) hand_over_launch_options(context.launch_options);
    int status = g_application_run(G_APPLICATION(app_), 0, nullptr);
    if (restart_requested_) return restart_now();
    if (status != 0) return status;
    return exit_code_;
}

// Logging out, shutting down and `kill` end the app the way its own 退出 does: the pages write what
// they hold first.
void GtkShell::listen_for_quit_signals() {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(signal, on_quit_signal, this);
}

// A later launch's options arrive as the application action "launch-option", one call per option,
// before that launch's hand-over.
void GtkShell::listen_for_launch_options() {
    GSimpleAction* action = g_simple_action_new(kLaunchOptionAction, G_VARIANT_TYPE_STRING);
    g_signal_connect(action, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant* value, gpointer self) {
                         auto* shell = static_cast<GtkShell*>(self);
                         if (value && shell->launch_option_handler_)
                             shell->launch_option_handler_(g_variant_get_string(value, nullptr));
                     }),
                     this);
    g_action_map_add_action(G_ACTION_MAP(app_), G_ACTION(action));
    g_object_unref(action);
}

// Registers early to learn whether a copy already runs; when one does, it is told this launch's
// options, and the run that follows hands this launch over to it as usual.
void GtkShell::hand_over_launch_options(const std::vector<std::string>& options) {
    GError* error = nullptr;
    if (!g_application_register(G_APPLICATION(app_), nullptr, &error)) {
        g_clear_error(&error);
        return;
    }
    if (!g_application_get_is_remote(G_APPLICATION(app_))) return;
    for (const auto& option : options)
        g_action_group_activate_action(G_ACTION_GROUP(app_), kLaunchOptionAction, g_variant_new_string(option.c_str()));
}

// The windows go first, then a new process starts. It asks to replace this instance on the bus,
// so that it never hands its start over to a copy that is on its way out.
int GtkShell::restart_now() {
    background_page_.reset();
    while (!windows_.empty()) gtk_widget_destroy(GTK_WIDGET(windows_.back()->gtk_window()));
    // Nobody drives the new copy: a driver's session ends with the process it started.
    std::vector<std::string> environment = session_bus_environment();
    environment.push_back(std::string(kReplaceEnv) + "=1");
    if (auto error = start_new_copy(environment, {kWebDriverEnv})) {
        std::fprintf(stderr, "restart failed: %s\n", error->c_str());
        return 1;
    }
    return 0;
}

void GtkShell::on_activate() {
    if (started_) {
        if (second_launch_handler_) second_launch_handler_();
        return;
    }
    started_ = true;
    note_host_stage("activate");
    answer_socket_ = AnswerSocket::start(
        [this](const std::string& ticket) { return answer_bodies_.take_shown(ticket, g_get_monotonic_time()); });
    create_context();
    note_host_stage("context");
    // The first window's page starts loading as soon as the loop runs; the other windows and the
    // set-up hook follow on the next idle turn instead of holding that page back.
    create_first_window();
    note_host_stage("first-window");
    g_idle_add_full(
        G_PRIORITY_HIGH_IDLE,
        +[](gpointer self) -> gboolean {
            auto* shell = static_cast<GtkShell*>(self);
            shell->create_other_windows(shell->main_view());
            note_host_stage("windows");
            g_timeout_add(
                kDeferredPagesTimeoutMs,
                +[](gpointer self) -> gboolean {
                    static_cast<GtkShell*>(self)->load_deferred_pages();
                    return G_SOURCE_REMOVE;
                },
                shell);
            shell->run_setup_hook();
            note_host_stage("setup");
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
}

void GtkShell::run_setup_hook() {
    if (!setup_hook_) return;
    if (auto error = setup_hook_()) {
        std::fprintf(stderr, "Failed to setup app: %s\n", error->c_str());
        std::fflush(stderr);
        std::_Exit(1);
    }
}

void GtkShell::create_context() {
    keep_session_bus_from_web_processes();
    const std::string data_dir = std::string(g_get_user_data_dir()) + "/" + context_->identifier;
    const std::string cache_dir = std::string(g_get_user_cache_dir()) + "/" + context_->identifier;
    // WebKit creates what is missing with the process's default rights (0755 and 0644 files): the
    // cookies and local storage must be the user's alone from the first write.
    for (const auto& folder : {data_dir, cache_dir}) {
        g_mkdir_with_parents(folder.c_str(), 0700);
        chmod(folder.c_str(), 0700);
    }
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
    web_context_ = webkit_web_context_new_with_website_data_manager(data);
    WebKitCookieManager* cookies = webkit_website_data_manager_get_cookie_manager(data);
    const std::string cookie_file = data_dir + "/cookies.sqlite";
    webkit_cookie_manager_set_persistent_storage(cookies, cookie_file.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    g_object_unref(data);
    webkit_web_context_set_cache_model(web_context_, WEBKIT_CACHE_MODEL_WEB_BROWSER);
    register_schemes(*this, web_context_, *context_->ui_files);
    compile_frame_rules(cache_dir);
    start_public_web_proxy();
    compile_remote_rules(cache_dir);

    if (automation_) {
        webkit_web_context_set_automation_allowed(web_context_, TRUE);
        g_signal_connect(web_context_, "automation-started",
                         G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                             auto* shell = static_cast<GtkShell*>(self);
                             WebKitApplicationInfo* info = webkit_application_info_new();
                             webkit_application_info_set_name(info, shell->context_->product_name.c_str());
                             webkit_application_info_set_version(info, 1, 0, 74);
                             webkit_automation_session_set_application_info(session, info);
                             webkit_application_info_unref(info);
                             g_signal_connect(
                                 session, "create-web-view",
                                 G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
                                     return static_cast<GtkShell*>(self)->main_view();
                                 }),
                                 self);
                         }),
                         this);
    }
}

void GtkShell::start_public_web_proxy() {
    PublicAddressRule rule;
    // Under automation a test names one loopback address that plays the public web.
    if (const char* stand_in = automation_ ? std::getenv("ULVO_AUTOMATION_PUBLIC_ADDRESS") : nullptr) {
        std::array<uint8_t, 4> bytes{};
        if (inet_pton(AF_INET, stand_in, bytes.data()) == 1) rule.stand_in = bytes;
    }
    public_web_proxy_ = PublicWebProxy::start(rule, public_web_proxy_failure_);
    if (public_web_proxy_) {
        public_web_proxy_->on_room([this] {
            post_to_main([this] {
                if (background_page_) background_page_->load_again_if_refused();
            });
        });
        return;
    }
    g_warning("[shell] no background page can show: %s", public_web_proxy_failure_.c_str());
    if (notice_handler_) notice_handler_("background-proxy-unavailable", Json{{"reason", public_web_proxy_failure_}});
}

void GtkShell::use_upstream_proxy(const std::optional<WebViewProxy>& proxy) {
    if (!public_web_proxy_) return;
    if (!proxy || proxy->host.empty() || proxy->port == 0) {
        public_web_proxy_->set_upstream(std::nullopt);
        return;
    }
    public_web_proxy_->set_upstream(UpstreamProxy{proxy->host, proxy->port, proxy->username, proxy->password});
}

ShellError GtkShell::show_background_page(std::optional<std::string> address) {
    if (address && !public_web_proxy_) return "its network guard could not start: " + public_web_proxy_failure_;
    post_to_main([this, address = std::move(address)] { place_background_page(address); });
    return std::nullopt;
}

void GtkShell::place_background_page(const std::optional<std::string>& address) {
    if (!address) {
        if (background_page_) background_page_->hide();
        return;
    }
    if (!public_web_proxy_ || !background_holder_) return;
    if (!background_page_) {
        const WindowConfig& main = windows_.front()->config();
        GdkRGBA background{0, 0, 0, 1};
        if (main.background)
            background = GdkRGBA{main.background->red / 255.0, main.background->green / 255.0,
                                 main.background->blue / 255.0, main.background->alpha / 255.0};
        background_page_ = std::make_unique<BackgroundPage>(
            background_holder_, main_view(), background, *public_web_proxy_,
            [this](const std::string& event, const std::string& page, const std::string& reason) {
                if (notice_handler_) notice_handler_(event, Json{{"address", page}, {"reason", reason}});
            });
    }
    background_page_->show(*address);
}

// Ready long before a page shows a theme's background frame (compiling takes milliseconds); a frame
// that comes sooner waits for it.
void GtkShell::compile_frame_rules(const std::string& cache_dir) {
    const char* stand_in = automation_ ? std::getenv("ULVO_AUTOMATION_PUBLIC_ADDRESS") : nullptr;
    compile_child_frame_rules(cache_dir + "/frame-rules",
                              stand_in ? std::optional<std::string>(stand_in) : std::nullopt,
                              [this](WebKitUserContentFilter* filter, const std::string& failure) {
                                  if (!filter) {
                                      frame_rules_failure_ = failure;
                                      g_warning("[shell] the frame rules could not be set up: %s", failure.c_str());
                                      if (notice_handler_)
                                          notice_handler_("frame-rules-unavailable", Json{{"reason", failure}});
                                  } else {
                                      frame_rules_ = webkit_user_content_filter_ref(filter);
                                      for (const auto& window : windows_)
                                          if (window->view())
                                              webkit_user_content_manager_add_filter(
                                                  webkit_web_view_get_user_content_manager(window->view()), filter);
                                  }
                                  settle_waiting_frames();
                              });
}

std::string GtkShell::child_frame_refusal_reason() const {
    if (!shared_workers_withheld_) return "this WebKit cannot turn shared workers off";
    return "the frame rules could not be set up: " + frame_rules_failure_.value_or("");
}

void GtkShell::refuse_child_frame(WebKitPolicyDecision* decision, const std::string& address) {
    webkit_policy_decision_ignore(decision);
    if (child_frame_refusal_noted_) return;
    child_frame_refusal_noted_ = true;
    const std::string reason = child_frame_refusal_reason();
    g_warning("[shell] a frame stays empty (%s): %s", reason.c_str(), address.c_str());
    if (notice_handler_) notice_handler_("child-frame-refused", Json{{"address", address}, {"reason", reason}});
}

bool GtkShell::decide_child_frame(WebKitPolicyDecision* decision, const std::string& address) {
    if (child_frames_contained()) return false;
    if (shared_workers_withheld_ && !frame_rules_failure_) {
        waiting_frames_.emplace_back(WEBKIT_POLICY_DECISION(g_object_ref(decision)), address);
        return true;
    }
    refuse_child_frame(decision, address);
    return true;
}

void GtkShell::settle_waiting_frames() {
    for (auto& [decision, address] : std::exchange(waiting_frames_, {})) {
        if (child_frames_contained())
            webkit_policy_decision_use(decision);
        else
            refuse_child_frame(decision, address);
        g_object_unref(decision);
    }
}

WebKitWebView* GtkShell::create_first_window() {
    if (context_->windows.empty()) return nullptr;
    return create_window(context_->windows.front(), nullptr)->view();
}

void GtkShell::create_other_windows(WebKitWebView* first) {
    for (size_t i = 1; i < context_->windows.size(); ++i) create_window(context_->windows[i], first);
}

GtkAppWindow* GtkShell::create_window(const WindowConfig& config, WebKitWebView* related) {
    GtkWindow* gtk_window = GTK_WINDOW(gtk_application_window_new(app_));
    configure_gtk_window(gtk_window, config, context_->window_icon_png);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The handler and its port live in a script world of their own, top frame only: the page's
    // world and every frame get no handler at all, and the page cannot touch what the port sees.
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kMessageHandler, kBridgeWorld);
    if (frame_rules_) webkit_user_content_manager_add_filter(content, frame_rules_);
    const std::string port = port_script_source();
    WebKitUserScript* port_script =
        webkit_user_script_new_for_world(port.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, port_script);
    webkit_user_script_unref(port_script);
    const std::string shell = shell_script_source(config.label, picture_token_);
    WebKitUserScript* shell_script =
        webkit_user_script_new(shell.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, shell_script);
    webkit_user_script_unref(shell_script);

    WebKitSettings* settings = webkit_settings_new_with_settings(
        "enable-developer-extras", std::getenv("ULVO_DEVTOOLS") != nullptr, "enable-write-console-messages-to-stdout",
        std::getenv("ULVO_CONSOLE") != nullptr, "enable-mediasource", TRUE, "enable-webaudio", TRUE,
        "media-playback-requires-user-gesture", FALSE, "allow-file-access-from-file-urls", FALSE,
        "allow-universal-access-from-file-urls", FALSE, "javascript-can-open-windows-automatically", FALSE, nullptr);
    if (config.label == "main") keep_timers_when_hidden(settings);
    if (!withhold_shared_workers(settings)) shared_workers_withheld_ = false;
    // WebKit's non-composited painting never clears what a transparent page painted before: a
    // replaced line stays under the new one and a translucent background darkens frame by frame.
    // Transparent windows keep GL compositing, which draws every frame from clear pixels.
    if (!config.transparent) paint_without_gl_when_no_gpu(settings);
    WebKitWebsitePolicies* policies = app_view_policies();

    GObject* view_object;
    // WebKit cannot put a view that shares another's web process under automation.
    if (related && !automation_) {
        view_object = G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager",
                                            content, "settings", settings, "website-policies", policies,
                                            "is-controlled-by-automation", automation_, nullptr));
    } else {
        view_object = G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager",
                                            content, "settings", settings, "website-policies", policies,
                                            "is-controlled-by-automation", automation_, nullptr));
    }
    WebKitWebView* view = WEBKIT_WEB_VIEW(view_object);
    g_object_unref(content);
    g_object_unref(settings);
    g_object_unref(policies);

    auto owned = std::make_unique<GtkAppWindow>(*this, config, gtk_window, view);
    GtkAppWindow* window = owned.get();
    windows_.push_back(std::move(owned));

    g_signal_connect(content, "script-message-with-reply-received::ulvo", G_CALLBACK(on_script_message_signal), window);
    connect_view_signals(*this, *window);
    connect_window_signals(*this, *window);

    if (config.background) {
        GdkRGBA color{config.background->red / 255.0, config.background->green / 255.0, config.background->blue / 255.0,
                      config.background->alpha / 255.0};
        webkit_web_view_set_background_color(view, &color);
    } else if (config.transparent) {
        GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(view, &clear);
    }
    if (config.label == "main" && !related) {
        // A theme's background page goes into the box under the page (background_page.hpp).
        GtkWidget* overlay = gtk_overlay_new();
        main_overlay_ = GTK_OVERLAY(overlay);
        background_holder_ = GTK_BOX(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
        gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(background_holder_));
        gtk_overlay_add_overlay(GTK_OVERLAY(overlay), GTK_WIDGET(view));
        gtk_container_add(GTK_CONTAINER(gtk_window), overlay);
        gtk_widget_show(GTK_WIDGET(background_holder_));
        gtk_widget_show(overlay);
    } else {
        gtk_container_add(GTK_CONTAINER(gtk_window), GTK_WIDGET(view));
    }
    gtk_widget_show(GTK_WIDGET(view));
    // The windows share the first one's web process: their pages wait until its first frame is
    // drawn rather than compete with it for that process.
    if (related)
        deferred_pages_.push_back(window);
    else
        load_page(*window);
    if (config.label == "main") watch_for_ready(view);
    if (config.visible) gtk_widget_show(GTK_WIDGET(gtk_window));
    return window;
}

void GtkShell::load_page(GtkAppWindow& window) {
    const std::string uri = "ulvo://localhost" + window.config().page;
    webkit_web_view_load_uri(window.view(), uri.c_str());
}

void GtkShell::load_deferred_pages() {
    std::vector<GtkAppWindow*> pages;
    pages.swap(deferred_pages_);
    for (GtkAppWindow* window : pages)
        if (std::ranges::any_of(windows_, [window](const auto& owned) { return owned.get() == window; }))
            load_page(*window);
}

void GtkShell::on_script_message(GtkAppWindow& from, JSCValue* value, WebKitScriptMessageReply* reply) {
    auto pending = std::make_shared<PendingReply>(*this, reply, from.label());
    // Only the port script in the bridge's world can post here, so the message is the page's own.
    Json message;
    std::string parse_error;
    if (jsc_value_is_string(value)) {
        char* text = jsc_value_to_string(value);
        try {
            message = Json::parse(text);
        } catch (const Json::parse_error& error) {
            parse_error = error.what();
        }
        g_free(text);
    }
    if (!message.is_object()) {
        pending->settle(CommandReply{false, nullptr, undecodable_message(parse_error)});
        return;
    }
    // Nothing may throw out of a GTK signal handler: read fields only after checking their types.
    const std::string kind = message["kind"].is_string() ? message["kind"].get<std::string>() : "";
    if (kind == "invoke" && message.contains("name") && message["name"].is_string()) {
        CommandCall call{message["name"].get<std::string>(), message.value("args", Json::object()), from.label()};
        if (!sink_) {
            pending->settle(CommandReply{false, nullptr, "Command " + call.name + " not found"});
            return;
        }
        sink_(std::move(call), [pending](CommandReply answer) { pending->settle(std::move(answer)); });
        return;
    }
    if (kind == "open-body" && message.contains("name") && message["name"].is_string()) {
        auto ticket = body_uploads_.open(from.label(), message["name"].get<std::string>(),
                                         message.value("args", Json::object()), g_get_monotonic_time());
        pending->settle(ticket ? CommandReply{true, *ticket, {}} : CommandReply{false, nullptr, "no random source"});
        return;
    }
    if (kind == "drag") {
        const auto& x = message["x"];
        const auto& y = message["y"];
        if (x.is_number_integer() && y.is_number_integer() && std::abs(x.get<int64_t>()) < kMaxScreenCoordinate &&
            std::abs(y.get<int64_t>()) < kMaxScreenCoordinate)
            from.begin_move_drag_from(Position{int(x.get<int64_t>()), int(y.get<int64_t>())});
        else
            from.begin_move_drag();
        pending->settle(CommandReply{true, nullptr, {}});
        return;
    }
    if (kind == "emit" && message.contains("event") && message["event"].is_string()) {
        const std::string event = message["event"].get<std::string>();
        if (event == kFirstFrameEvent && &from == windows_.front().get()) load_deferred_pages();
        if (event == kPageSavingEvent) note_page_saving(from.label(), message.value("payload", Json()));
        emit(event, message.value("payload", Json()));
        pending->settle(CommandReply{true, nullptr, {}});
        return;
    }
    pending->settle(CommandReply{false, nullptr, "malformed message"});
}

std::optional<std::string> GtkShell::label_of(WebKitWebView* view) const {
    for (const auto& window : windows_)
        if (window->view() == view && window->bridged()) return window->label();
    return std::nullopt;
}

void GtkShell::on_body_call(std::string label, std::string name, Json args, std::shared_ptr<const std::string> body,
                            std::function<void(CommandReply)> done) {
    if (!sink_) {
        done(CommandReply{false, nullptr, "Command " + name + " not found"});
        return;
    }
    std::string caller = label;
    CommandCall call{std::move(name), std::move(args), std::move(label), std::move(body)};
    auto shared_done = std::make_shared<std::function<void(CommandReply)>>(std::move(done));
    sink_(std::move(call), [this, shared_done, label = std::move(caller)](CommandReply answer) {
        post_to_main([this, shared_done, label, answer = std::move(answer)]() mutable {
            (*shared_done)(hold_answer_body(label, std::move(answer)));
        });
    });
}

void GtkShell::on_scheme_call(std::string label, std::string name, Json args, std::function<void(CommandReply)> done) {
    if (!sink_) {
        done(CommandReply{false, nullptr, "Command " + name + " not found"});
        return;
    }
    CommandCall call{std::move(name), std::move(args), std::move(label)};
    auto shared_done = std::make_shared<std::function<void(CommandReply)>>(std::move(done));
    sink_(std::move(call), [this, shared_done](CommandReply answer) {
        post_to_main([shared_done, answer = std::move(answer)]() mutable { (*shared_done)(std::move(answer)); });
    });
}

CommandReply GtkShell::hold_answer_body(const std::string& label, CommandReply reply) {
    if (!reply.ok || !reply.body) return reply;
    auto ticket = reply.value.is_object() ? answer_bodies_.hold(label, std::move(reply.body), g_get_monotonic_time())
                                          : std::nullopt;
    if (!ticket) return CommandReply{false, nullptr, "response-too-large"};
    reply.value["bodyTicket"] = *ticket;
    if (answer_socket_) reply.value["bodyPort"] = answer_socket_->port();
    return reply;
}

void GtkShell::post_to_main(std::function<void()> work) {
    auto* posted = new PostedWork{std::move(work)};
    if (on_main_thread()) {
        g_main_context_invoke(nullptr, run_posted, posted);
        return;
    }
    // Never g_main_context_invoke from here: whenever the main thread is outside its loop (before
    // it starts, after it ends, during a restart) it would run the work on this thread instead.
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, run_posted, posted, nullptr);
    g_source_attach(source, nullptr);
    g_source_unref(source);
}

void GtkShell::exit(int code) {
    exit_code_ = code;
    post_to_main([this] { quit_after_pages_flush(); });
}

void GtkShell::quit_after_pages_flush() {
    if (!app_ || quitting_) return;
    quitting_ = true;
    // A remote page is never asked: it could hold the quit for the whole time-out.
    const auto app_windows = std::ranges::count_if(windows_, [](const auto& window) { return window->bridged(); });
    if (app_windows == 0) {
        g_application_quit(G_APPLICATION(app_));
        return;
    }
    auto wait = std::make_shared<QuitWait>();
    wait->app = G_APPLICATION(app_);
    wait->writes_under_way = writes_under_way_;
    wait->lost = [this](const std::string& window, const std::vector<std::string>& stores, const char* reason) {
        g_warning("[shell] the quit went on without the changes window %s was still writing (%s)", window.c_str(),
                  reason);
        if (notice_handler_)
            notice_handler_(kQuitUnsavedNotice, Json{{"window", window}, {"stores", stores}, {"reason", reason}});
    };
    wait->tell_before_end = [this](const std::vector<std::string>& stores) { return show_quit_loss(stores); };
    if (const char* limit = automation_ ? std::getenv(kAutomationQuitLimitEnv) : nullptr)
        wait->saves_limit_ms = std::clamp<int64_t>(std::atoll(limit), 1000, kQuitSavesLimitMs);
    for (const auto& window : windows_)
        if (window->bridged()) wait->pages.push_back(QuitWait::Page{window->label(), false, {}});
    quit_wait_ = wait;
    for (const auto& window : windows_) {
        if (!window->bridged()) continue;
        webkit_web_view_call_async_javascript_function(window->view(), kBeforeQuitScript, -1, nullptr, nullptr, nullptr,
                                                       nullptr, on_before_quit_answer,
                                                       new QuitAnswer{wait, window->label()});
    }
    g_timeout_add_full(G_PRIORITY_DEFAULT, kQuitCheckMs, on_quit_check, new SharedQuitWait(wait),
                       [](gpointer data) { delete static_cast<SharedQuitWait*>(data); });
}

// A bar over the main window's page, drawn by the host: the page's own notices need its thread.
bool GtkShell::show_quit_loss(const std::vector<std::string>& stores) {
    if (!main_overlay_ || windows_.empty()) return false;
    std::string names;
    for (const auto& store : stores) names += (names.empty() ? "" : "、") + store;
    const std::string text =
        "保存未能在退出的等待时限内完成，程序即将退出，这些更改将会丢失：" + names + "。下次启动时会再次提示。";
    GtkWidget* bar = gtk_info_bar_new();
    gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), GTK_MESSAGE_WARNING);
    GtkWidget* label = gtk_label_new(text.c_str());
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), label);
    gtk_widget_set_valign(bar, GTK_ALIGN_START);
    gtk_overlay_add_overlay(main_overlay_, bar);
    gtk_widget_show_all(bar);
    GtkWindow* window = windows_.front()->gtk_window();
    gtk_widget_show(GTK_WIDGET(window));
    gtk_window_present(window);
    return true;
}

// The page names the stores it is about to write as the quit begins; a payload of another shape
// names none. Labels are the page's own words for its stores, kept short.
void GtkShell::note_page_saving(const std::string& label, const Json& payload) {
    if (!quit_wait_) return;
    std::vector<std::string> stores;
    const auto found = payload.is_object() ? payload.find("stores") : payload.end();
    if (payload.is_object() && found != payload.end() && found->is_array())
        for (const auto& store : *found) {
            if (!store.is_string() || stores.size() >= kMaxSavingStores) continue;
            std::string name = store.get<std::string>();
            if (name.empty()) continue;
            if (name.size() > kMaxStoreLabelBytes) name.resize(kMaxStoreLabelBytes);
            stores.push_back(std::move(name));
        }
    if (!stores.empty() && notice_handler_) notice_handler_("quit-saving", Json{{"window", label}, {"stores", stores}});
    quit_wait_->saving(label, std::move(stores));
}

void GtkShell::on_page_process_ended(GtkAppWindow& window, WebKitWebProcessTerminationReason reason) {
    // While the app ends anyway there is nothing to bring back, but what the page was still
    // writing is lost: the quit goes on at once and says so.
    if (quitting_ && quit_wait_ && window.bridged()) quit_wait_->page_ended(window.label());
    // Ended on the app's own request, or while the app ends anyway: nothing to bring back.
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || quitting_ || !window.bridged()) return;
    const bool reload = window.page_reloads().allow(monotonic_ms());
    g_warning("[shell] the web process of window %s ended (%s)%s", window.label().c_str(), ended_reason_name(reason),
              reload ? "; its page is loaded again" : "; it keeps ending, its page is not loaded again");
    if (notice_handler_)
        notice_handler_("web-process-terminated",
                        Json{{"window", window.label()}, {"reason", ended_reason_name(reason)}, {"reloaded", reload}});
    if (!reload) {
        const std::string html = page_given_up_html(window.config().page);
        webkit_web_view_load_html(window.view(), html.c_str(), kPageGivenUpUri);
        return;
    }
    const std::string uri = "ulvo://localhost" + window.config().page + "?recovered=" + ended_reason_name(reason);
    webkit_web_view_load_uri(window.view(), uri.c_str());
}

void GtkShell::bring_back_page(GtkAppWindow& window) {
    const char* shown = webkit_web_view_get_uri(window.view());
    if (!window.bridged() || !shown || std::string_view(shown) != kPageGivenUpUri) return;
    // The user brought the window back: that is the try the automatic reloads gave up on.
    if (notice_handler_) notice_handler_("page-loaded-again", Json{{"window", window.label()}});
    const std::string uri = "ulvo://localhost" + window.config().page;
    webkit_web_view_load_uri(window.view(), uri.c_str());
}

void GtkShell::restart() {
    restart_requested_ = true;
    if (!app_) {
        // No event loop to end: clean up and start the new copy at once.
        std::exit(restart_now());
    }
    exit(0);
}

void GtkShell::emit(const std::string& event, const Json& payload) {
    std::string text = payload.dump(-1, ' ', false, Json::error_handler_t::replace);
    post_to_main([this, event, payload, text = std::move(text)] {
        deliver_to_windows(event, text);
        deliver_to_host(event, payload);
    });
}

void GtkShell::deliver_to_windows(const std::string& event, const std::string& payload_json) {
    for (const auto& window : windows_) deliver_to_window(*window, event, payload_json);
}

void GtkShell::deliver_to_window(GtkAppWindow& window, const std::string& event, const std::string& payload_json) {
    // Events are the app's own business: a remote page never hears of them.
    if (!window.bridged()) return;
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "event", "s", event.c_str());
    g_variant_dict_insert(&arguments, "payload", "s", payload_json.c_str());
    // The payload travels as an argument, never spliced into the script text.
    webkit_web_view_call_async_javascript_function(
        window.view(), "if (window.__ulvoDeliver) window.__ulvoDeliver(event, payload);", -1,
        g_variant_dict_end(&arguments), kBridgeWorld, nullptr, nullptr, nullptr, nullptr);
}

void GtkShell::emit_to(const std::string& label, const std::string& event, const Json& payload) {
    std::string text = payload.dump(-1, ' ', false, Json::error_handler_t::replace);
    post_to_main([this, label, event, text = std::move(text)] {
        for (const auto& window : windows_)
            if (window->label() == label) deliver_to_window(*window, event, text);
    });
}

void GtkShell::emit_trusted(const std::string& event, const Json& payload, const std::string& trusted_label,
                            const Json& for_others) {
    std::string full = payload.dump(-1, ' ', false, Json::error_handler_t::replace);
    std::string reduced = for_others.dump(-1, ' ', false, Json::error_handler_t::replace);
    post_to_main([this, event, payload, trusted_label, full = std::move(full), reduced = std::move(reduced)] {
        for (const auto& window : windows_)
            deliver_to_window(*window, event, window->label() == trusted_label ? full : reduced);
        deliver_to_host(event, payload);
    });
}

ShellError GtkShell::create_tray(const TraySpec& spec, TrayItemHandler on_item) {
    static const std::vector<uint8_t> kNoIcon;
    tray_ = std::make_unique<TrayIcon>(spec, context_ ? context_->window_icon_png : kNoIcon, std::move(on_item));
    return std::nullopt;
}

ShellError GtkShell::set_tray_item_checked(const std::string& item_id, bool checked) {
    if (!tray_) return "no tray icon";
    return tray_->set_checked(item_id, checked);
}

std::unique_ptr<MediaControls> GtkShell::create_media_controls(MediaRequestHandler on_request) {
    return std::make_unique<MprisControls>(std::move(on_request));
}

void GtkShell::deliver_to_host(const std::string& event, const Json& payload) {
    std::vector<std::function<void(const Json&)>> callbacks;
    {
        std::lock_guard lock(listeners_mutex_);
        for (const auto& [id, listener] : host_listeners_)
            if (listener.event == event) callbacks.push_back(listener.callback);
    }
    for (const auto& callback : callbacks) callback(payload);
}

ListenerId GtkShell::listen(const std::string& event, std::function<void(const Json&)> callback) {
    ListenerId id = next_listener_++;
    std::lock_guard lock(listeners_mutex_);
    host_listeners_[id] = HostListener{event, std::move(callback)};
    return id;
}

void GtkShell::unlisten(ListenerId id) {
    std::lock_guard lock(listeners_mutex_);
    host_listeners_.erase(id);
}

Window* GtkShell::window(const std::string& label) {
    for (const auto& window : windows_)
        if (window->label() == label) return window.get();
    return nullptr;
}

std::vector<std::string> GtkShell::window_labels() const {
    std::vector<std::string> labels;
    for (const auto& window : windows_) labels.push_back(window->label());
    return labels;
}

WebKitWebView* GtkShell::main_view() const { return windows_.empty() ? nullptr : windows_.front()->view(); }

bool GtkShell::is_app_view(WebKitWebView* view) const {
    for (const auto& window : windows_)
        if (window->view() == view && window->bridged()) return true;
    return false;
}

CloseDecision GtkShell::on_window_event(const WindowEvent& event) {
    return window_event_handler_ ? window_event_handler_(event) : CloseDecision::Allow;
}

void GtkShell::forget_window(GtkAppWindow* window) {
    if (!windows_.empty() && windows_.front().get() == window) {
        background_page_.reset();
        background_holder_ = nullptr;
        main_overlay_ = nullptr;
    }
    std::erase_if(windows_, [window](const auto& owned) { return owned.get() == window; });
}

}  // namespace ulvo::platform::linux_gtk

namespace ulvo::platform {

std::unique_ptr<Shell> make_desktop_shell() { return std::make_unique<linux_gtk::GtkShell>(); }

}  // namespace ulvo::platform

// Remote windows: a site the app does not own (an outside service's sign-in page) in a window of
// its own. Its view shares nothing with the app's views: no command bridge, its own web context
// (so its own web process and network process) and its own storage, whose cookie file persists so
// that a sign-in outlives the run.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/linux/desktop_opener.hpp"
#include "platform/linux/gtk_shell.hpp"
#include "platform/linux/remote_rules.hpp"
#include "platform/linux/webkit_compat.hpp"
#include "platform/linux/window_setup.hpp"

namespace ulvo::platform::linux_gtk {

namespace {

constexpr const char* kStorageName = "remote-login";
constexpr const char* kGuardKey = "ulvo-remote-guard";
constexpr const char* kFailurePageKey = "ulvo-remote-failure-page";
// Under automation only: a test's own certificate (PEM) that the remote views accept for the
// loopback hosts where the test serves its stand-in site. A user's run never reads it.
constexpr const char* kTrustedCertEnv = "ULVO_AUTOMATION_TRUSTED_CERT";
// Under automation only: the origin where that stand-in site is served, which the remote views'
// rules let through although it is on this machine.
constexpr const char* kStandInOriginEnv = "ULVO_AUTOMATION_NETEASE_ORIGIN";

using Guard = std::function<bool(const std::string&)>;

// Folders 0700 and the cookie file 0600 before WebKit opens it: the cookies are a signed-in
// session. SQLite gives its journal the database file's mode.
void prepare_private_storage(const std::string& folder, const std::string& cookie_file) {
    g_mkdir_with_parents(folder.c_str(), 0700);
    chmod(folder.c_str(), 0700);
    const int fd = open(cookie_file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
        fchmod(fd, 0600);
        close(fd);
    }
}

void trust_test_certificate(WebKitWebContext* context) {
    const char* path = std::getenv(kTrustedCertEnv);
    if (!path) return;
    GError* error = nullptr;
    GTlsCertificate* certificate = g_tls_certificate_new_from_file(path, &error);
    if (!certificate) {
        g_warning("[shell] test certificate %s: %s", path, error ? error->message : "unreadable");
        g_clear_error(&error);
        return;
    }
    for (const char* host : {"127.0.0.1", "localhost"})
        webkit_web_context_allow_tls_certificate_for_host(context, certificate, host);
    g_object_unref(certificate);
}

bool is_web_address(const char* uri) {
    return uri && (g_ascii_strncasecmp(uri, "http:", 5) == 0 || g_ascii_strncasecmp(uri, "https:", 6) == 0);
}

// Every navigation of the view (WebKitGTK 4.1 does not say which frame one is for, so frames are
// held to the same list) and every new-window request. A refused web address opens in the default
// browser only when the user clicked it: neither a frame nor a script can start a browser.
gboolean on_remote_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    const auto& allowed = *static_cast<Guard*>(data);
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string address = uri ? uri : "";
    const bool blank = address == "about:blank";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && blank) return FALSE;
    if (!address.empty() && allowed(address)) return FALSE;
    if (is_web_address(uri) && webkit_navigation_action_is_user_gesture(action)) launch_default_for_uri(address);
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

using FailurePage = std::function<std::string(const std::string&)>;

// A page that could not load shows the owner's page in place of WebKit's own, which is in English
// and offers no way to try again. A navigation this window refused or stopped is no failure.
gboolean on_remote_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar* failing_uri, GError* error, gpointer data) {
    if (!error || error->domain == WEBKIT_POLICY_ERROR ||
        g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) || !is_web_address(failing_uri))
        return FALSE;
    const std::string page = (*static_cast<FailurePage*>(data))(failing_uri);
    // Shown as a blank page's content: a link back to an address that differs from the failed one
    // only in its fragment ("/#/login") would otherwise stay within the page instead of loading.
    webkit_web_view_load_html(view, page.c_str(), "about:blank");
    return TRUE;
}

void connect_remote_view(GtkAppWindow& window, Guard allowed, FailurePage failure_page) {
    WebKitWebView* view = window.view();
    auto* guard = new Guard(std::move(allowed));
    g_object_set_data_full(G_OBJECT(view), kGuardKey, guard, [](gpointer data) { delete static_cast<Guard*>(data); });
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_remote_policy), guard);
    refuse_builtin_context_menu(view);
    if (failure_page) {
        auto* page = new FailurePage(std::move(failure_page));
        g_object_set_data_full(G_OBJECT(view), kFailurePageKey, page,
                               [](gpointer data) { delete static_cast<FailurePage*>(data); });
        g_signal_connect(view, "load-failed", G_CALLBACK(on_remote_load_failed), page);
    }
    // An allowed new-window request gets the view's own handling, which opens no second window.
    g_signal_connect(
        view, "create",
        G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* { return nullptr; }), nullptr);
    g_signal_connect(view, "close",
                     G_CALLBACK(+[](WebKitWebView*, gpointer data) { static_cast<GtkAppWindow*>(data)->destroy(); }),
                     &window);
}

struct CookieRead {
    std::function<void(CookiesOutcome)> done;
};

void on_cookies(GObject* manager, GAsyncResult* result, gpointer data) {
    std::unique_ptr<CookieRead> read(static_cast<CookieRead*>(data));
    GError* error = nullptr;
    GList* list = webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(manager), result, &error);
    if (error) {
        std::string text = error->message;
        g_error_free(error);
        read->done(text);
        return;
    }
    std::vector<Cookie> cookies;
    for (GList* item = list; item; item = item->next) {
        auto* cookie = static_cast<SoupCookie*>(item->data);
        cookies.push_back(Cookie{soup_cookie_get_name(cookie), soup_cookie_get_value(cookie)});
    }
    g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
    read->done(std::move(cookies));
}

struct CookieRemoval {
    WebKitWebsiteDataManager* data;
    std::function<bool(const std::string&)> which;
    std::function<void(ShellError)> done;
};

void on_removed(GObject* data, GAsyncResult* result, gpointer user) {
    std::unique_ptr<CookieRemoval> removal(static_cast<CookieRemoval*>(user));
    GError* error = nullptr;
    webkit_website_data_manager_remove_finish(WEBKIT_WEBSITE_DATA_MANAGER(data), result, &error);
    ShellError outcome;
    if (error) {
        outcome = std::string(error->message);
        g_error_free(error);
    }
    removal->done(outcome);
}

void on_fetched(GObject* data, GAsyncResult* result, gpointer user) {
    std::unique_ptr<CookieRemoval> removal(static_cast<CookieRemoval*>(user));
    GError* error = nullptr;
    GList* entries = webkit_website_data_manager_fetch_finish(WEBKIT_WEBSITE_DATA_MANAGER(data), result, &error);
    if (error) {
        std::string text = error->message;
        g_error_free(error);
        removal->done(text);
        return;
    }
    GList* chosen = nullptr;
    for (GList* item = entries; item; item = item->next) {
        auto* entry = static_cast<WebKitWebsiteData*>(item->data);
        if (removal->which(webkit_website_data_get_name(entry))) chosen = g_list_prepend(chosen, entry);
    }
    if (!chosen) {
        g_list_free_full(entries, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
        removal->done(std::nullopt);
        return;
    }
    WebKitWebsiteDataManager* manager = removal->data;
    webkit_website_data_manager_remove(manager, WEBKIT_WEBSITE_DATA_COOKIES, chosen, nullptr, on_removed,
                                       removal.release());
    g_list_free(chosen);
    g_list_free_full(entries, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
}

struct StorageClear {
    std::function<void(ShellError)> done;
};

void on_storage_cleared(GObject* data, GAsyncResult* result, gpointer user) {
    std::unique_ptr<StorageClear> clear(static_cast<StorageClear*>(user));
    GError* error = nullptr;
    ShellError outcome;
    if (!webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(data), result, &error))
        outcome = std::string(error ? error->message : "the remote storage could not be cleared");
    g_clear_error(&error);
    clear->done(outcome);
}

}  // namespace

void GtkShell::compile_remote_rules(const std::string& cache_dir) {
    const char* stand_in = automation_ ? std::getenv(kStandInOriginEnv) : nullptr;
    compile_remote_view_rules(
        cache_dir + "/remote-rules", stand_in ? std::optional<std::string>(stand_in) : std::nullopt,
        [this](WebKitUserContentFilter* filter, const std::string& failure) {
            if (!filter) {
                remote_rules_failure_ = failure;
                g_warning("[shell] the remote view rules could not be set up: %s", failure.c_str());
                return;
            }
            remote_rules_ = webkit_user_content_filter_ref(filter);
        });
}

WebKitWebContext* GtkShell::remote_context() {
    if (remote_context_) return remote_context_;
    const std::string identifier = context_ ? context_->identifier : "com.ulvo.player";
    const std::string data_dir = std::string(g_get_user_data_dir()) + "/" + identifier + "/" + kStorageName;
    const std::string cache_dir = std::string(g_get_user_cache_dir()) + "/" + identifier + "/" + kStorageName;
    const std::string cookie_file = data_dir + "/cookies.sqlite";
    prepare_private_storage(data_dir, cookie_file);
    // Its HTTP cache holds the login pages' answers: as private as the cookies.
    g_mkdir_with_parents(cache_dir.c_str(), 0700);
    chmod(cache_dir.c_str(), 0700);
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
    remote_context_ = webkit_web_context_new_with_website_data_manager(data);
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data),
                                                 cookie_file.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    g_object_unref(data);
    if (automation_) trust_test_certificate(remote_context_);
    return remote_context_;
}

ShellError GtkShell::create_remote_window(RemoteWindowSpec spec) {
    if (!app_) return std::string("the desktop shell is not running");
    if (window(spec.window.label)) return "a window labelled " + spec.window.label + " already exists";
    // Compiled at start-up in milliseconds: a window asked for before then, or after a failure,
    // is refused rather than shown with a page that could reach this machine.
    if (!remote_rules_)
        return "the remote window's address rules are not in force" +
               (remote_rules_failure_ ? ": " + *remote_rules_failure_ : std::string());
    WindowConfig config = spec.window;
    config.decorations = true;
    config.transparent = false;
    GtkWindow* gtk_window = GTK_WINDOW(gtk_application_window_new(app_));
    configure_gtk_window(gtk_window, config, context_ ? context_->window_icon_png : std::vector<uint8_t>{});

    // A content manager of its own with no message handler and no injected script: only the rules.
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_add_filter(content, remote_rules_);
    WebKitSettings* settings = webkit_settings_new_with_settings(
        "javascript-can-open-windows-automatically", FALSE, "allow-file-access-from-file-urls", FALSE,
        "allow-universal-access-from-file-urls", FALSE, nullptr);
    paint_without_gl_when_no_gpu(settings);
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", remote_context(),
                                              "user-content-manager", content, "settings", settings, nullptr));
    g_object_unref(content);
    g_object_unref(settings);

    auto owned = std::make_unique<GtkAppWindow>(*this, config, gtk_window, view, false);
    GtkAppWindow* window = owned.get();
    windows_.push_back(std::move(owned));
    connect_remote_view(*window, std::move(spec.allowed), std::move(spec.failure_page));
    connect_window_signals(*this, *window);
    gtk_container_add(GTK_CONTAINER(gtk_window), GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));
    webkit_web_view_load_uri(view, spec.first_address.c_str());
    window->show();
    return std::nullopt;
}

void GtkShell::read_remote_cookies(const std::string& address, std::function<void(CookiesOutcome)> done) {
    post_to_main([this, address, done = std::move(done)]() mutable {
        WebKitWebsiteDataManager* data = webkit_web_context_get_website_data_manager(remote_context());
        webkit_cookie_manager_get_cookies(webkit_website_data_manager_get_cookie_manager(data), address.c_str(),
                                          nullptr, on_cookies, new CookieRead{std::move(done)});
    });
}

void GtkShell::delete_remote_cookies(std::function<bool(const std::string& domain)> which,
                                     std::function<void(ShellError)> done) {
    post_to_main([this, which = std::move(which), done = std::move(done)]() mutable {
        WebKitWebsiteDataManager* data = webkit_web_context_get_website_data_manager(remote_context());
        webkit_website_data_manager_fetch(data, WEBKIT_WEBSITE_DATA_COOKIES, nullptr, on_fetched,
                                          new CookieRemoval{data, std::move(which), std::move(done)});
    });
}

bool GtkShell::remote_view_open() const {
    return std::any_of(windows_.begin(), windows_.end(), [this](const auto& window) {
        return remote_context_ && webkit_web_view_get_context(window->view()) == remote_context_;
    });
}

void GtkShell::clear_remote_storage(std::function<void(ShellError)> done) {
    post_to_main([this, done = std::move(done)]() mutable {
        // The network session of the remote views still holds what it has yet to write (an answer
        // reaches the HTTP cache a moment after it arrived, whatever was cleared meanwhile). With
        // no remote view left it is ended first: it goes with its context's data manager, and the
        // clear runs once that is gone, in a fresh context over the same folders.
        if (!remote_context_ || remote_view_open()) {
            clear_remote_storage_now(std::move(done));
            return;
        }
        auto* waiting = new SessionEnd{this, std::move(done)};
        g_object_weak_ref(G_OBJECT(webkit_web_context_get_website_data_manager(remote_context_)),
                          on_remote_session_ended, waiting);
        g_object_unref(std::exchange(remote_context_, nullptr));
    });
}

void GtkShell::on_remote_session_ended(gpointer data, GObject*) {
    // Called while the data manager is finalised: the fresh context is made outside of that.
    g_idle_add(
        +[](gpointer waiting) -> gboolean {
            std::unique_ptr<SessionEnd> owned(static_cast<SessionEnd*>(waiting));
            owned->shell->clear_remote_storage_now(std::move(owned->done));
            return G_SOURCE_REMOVE;
        },
        data);
}

void GtkShell::clear_remote_storage_now(std::function<void(ShellError)> done) {
    WebKitWebsiteDataManager* data = webkit_web_context_get_website_data_manager(remote_context());
    const auto everything_but_cookies =
        static_cast<WebKitWebsiteDataTypes>(WEBKIT_WEBSITE_DATA_ALL & ~WEBKIT_WEBSITE_DATA_COOKIES);
    webkit_website_data_manager_clear(data, everything_but_cookies, 0, nullptr, on_storage_cleared,
                                      new StorageClear{std::move(done)});
}

}  // namespace ulvo::platform::linux_gtk

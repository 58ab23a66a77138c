#include "platform/linux/background_page.hpp"

#include "platform/linux/webkit_compat.hpp"
#include "platform/linux/window_setup.hpp"

namespace ulvo::platform::linux_gtk {

namespace {

bool is_web_or_blank(const char* uri) {
    if (!uri) return false;
    return g_ascii_strncasecmp(uri, "http:", 5) == 0 || g_ascii_strncasecmp(uri, "https:", 6) == 0 ||
           g_strcmp0(uri, "about:blank") == 0;
}

// The page may go wherever the web takes it (the proxy decides where that is), but opens no
// window and no other kind of address: no local file, no app scheme, no outside program.
gboolean on_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        if (is_web_or_blank(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)))) return FALSE;
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// Only the proxy's question is answered; a site asking for a password gets no dialog.
gboolean on_authenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer data) {
    const auto* credentials = static_cast<const std::pair<std::string, std::string>*>(data);
    if (!webkit_authentication_request_is_for_proxy(request) || webkit_authentication_request_is_retry(request)) {
        webkit_authentication_request_cancel(request);
        return TRUE;
    }
    WebKitCredential* credential = webkit_credential_new(credentials->first.c_str(), credentials->second.c_str(),
                                                         WEBKIT_CREDENTIAL_PERSISTENCE_FOR_SESSION);
    webkit_authentication_request_authenticate(request, credential);
    webkit_credential_free(credential);
    return TRUE;
}

gboolean on_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    webkit_permission_request_deny(request);
    return TRUE;
}

// A new page in the main window (a reload, a restart of its app) starts without a background
// page; it asks for one again when its theme has one.
void on_app_load(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event == WEBKIT_LOAD_STARTED) static_cast<BackgroundPage*>(data)->hide();
}

WebKitWebContext* isolated_context(const PublicWebProxy& proxy) {
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
    const std::string address = "http://127.0.0.1:" + std::to_string(proxy.port());
    const char* no_exceptions[] = {nullptr};
    WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(address.c_str(), no_exceptions);
    webkit_website_data_manager_set_network_proxy_settings(data, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
    webkit_network_proxy_settings_free(settings);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    return context;
}

}  // namespace

BackgroundPage::BackgroundPage(GtkBox* holder, WebKitWebView* app_view, GdkRGBA app_background, PublicWebProxy& proxy,
                               Notice notice)
    : holder_(GTK_BOX(g_object_ref(holder))),
      app_view_(WEBKIT_WEB_VIEW(g_object_ref(app_view))),
      app_background_(app_background),
      proxy_(proxy),
      notice_(std::move(notice)) {
    app_load_handler_ = g_signal_connect(app_view_, "load-changed", G_CALLBACK(on_app_load), this);
}

BackgroundPage::~BackgroundPage() {
    g_signal_handler_disconnect(app_view_, app_load_handler_);
    drop_view();
    g_object_unref(app_view_);
    g_object_unref(holder_);
}

// The page's view and context go together, and with them every connection the page opened: a
// request of the page that never ends keeps nothing of the proxy from the next page.
void BackgroundPage::drop_view() {
    if (!view_) return;
    gtk_widget_destroy(GTK_WIDGET(view_));
    g_object_unref(view_);
    view_ = nullptr;
    g_object_unref(context_);
    context_ = nullptr;
    proxy_.end_pages();
}

void BackgroundPage::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
    auto* page = static_cast<BackgroundPage*>(self);
    if (event == WEBKIT_LOAD_STARTED) page->refused_address_.clear();
    if (event != WEBKIT_LOAD_FINISHED) return;
    // The proxy's "busy" answer to a page's address reaches the view as a response of its own.
    WebKitWebResource* main = webkit_web_view_get_main_resource(view);
    WebKitURIResponse* response = main ? webkit_web_resource_get_response(main) : nullptr;
    if (!response || webkit_uri_response_get_status_code(response) != 503) return;
    page->refused_address_ = webkit_uri_response_get_uri(response);
    page->notice_("background-page-load-failed", page->refused_address_, "HTTP 503");
}

gboolean BackgroundPage::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer self) {
    // A load the page or a policy stopped is no refusal.
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
        error->domain == WEBKIT_POLICY_ERROR)
        return FALSE;
    if (!uri) return FALSE;
    auto* page = static_cast<BackgroundPage*>(self);
    page->refused_address_ = uri;
    page->notice_("background-page-load-failed", uri, error->message);
    return FALSE;
}

void BackgroundPage::load_again_if_refused() {
    if (!view_ || refused_address_.empty()) return;
    const std::string address = std::exchange(refused_address_, "");
    notice_("background-page-loaded-again", address, "its network guard has room again");
    webkit_web_view_load_uri(view_, address.c_str());
}

WebKitWebView* BackgroundPage::create_view(const std::pair<std::string, std::string>& credentials) {
    credentials_ = credentials;
    context_ = isolated_context(proxy_);
    WebKitSettings* settings = webkit_settings_new_with_settings(
        "enable-developer-extras", FALSE, "enable-webrtc", FALSE, "enable-media-stream", FALSE,
        "enable-dns-prefetching", FALSE, "enable-javascript-markup", TRUE, "media-playback-requires-user-gesture",
        FALSE, "allow-file-access-from-file-urls", FALSE, "allow-universal-access-from-file-urls", FALSE,
        "javascript-can-open-windows-automatically", FALSE, "enable-hyperlink-auditing", FALSE, nullptr);
    withhold_shared_workers(settings);
    paint_without_gl_when_no_gpu(settings);
    WebKitWebsitePolicies* policies = app_view_policies();
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "settings", settings,
                                              "website-policies", policies, nullptr));
    g_object_unref(settings);
    g_object_unref(policies);
    g_object_ref_sink(view);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_policy), nullptr);
    g_signal_connect(view, "authenticate", G_CALLBACK(on_authenticate), &credentials_);
    g_signal_connect(view, "permission-request", G_CALLBACK(on_permission), nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), this);
    g_signal_connect(
        view, "create",
        G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* { return nullptr; }), nullptr);
    refuse_builtin_context_menu(view);
    gtk_widget_set_can_focus(GTK_WIDGET(view), FALSE);
    gtk_box_pack_start(holder_, GTK_WIDGET(view), TRUE, TRUE, 0);
    return view;
}

void BackgroundPage::show(const std::string& address) {
    const bool shown = view_ != nullptr;
    drop_view();
    const auto credentials = proxy_.new_page();
    if (!credentials) {
        if (shown) give_app_page_back();
        return;
    }
    view_ = create_view(*credentials);
    if (!shown) {
        // The app's page turns clear so that the background shows through it. WebKit's painting
        // without GL never clears what a clear page painted before, so the page is composited
        // while it lies over another.
        WebKitSettings* settings = webkit_web_view_get_settings(app_view_);
        app_policy_ = webkit_settings_get_hardware_acceleration_policy(settings);
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
        GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(app_view_, &clear);
    }
    gtk_widget_show(GTK_WIDGET(view_));
    webkit_web_view_load_uri(view_, address.c_str());
}

void BackgroundPage::hide() {
    if (!view_) return;
    drop_view();
    give_app_page_back();
}

void BackgroundPage::give_app_page_back() {
    webkit_web_view_set_background_color(app_view_, &app_background_);
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(app_view_), app_policy_);
}

}  // namespace ulvo::platform::linux_gtk

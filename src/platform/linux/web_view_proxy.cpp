// The web views' proxy: WebKitGTK keeps it on the website data manager (shared by the app's
// views), and proxy credentials are offered through each view's "authenticate" signal.
#include <memory>

#include "platform/linux/gtk_shell.hpp"

namespace ulvo::platform::linux_gtk {

namespace {

// Per-view object data: the credentials are replaced on every apply, and the hook key only records
// that on_authenticate is already connected to that view.
constexpr const char* kCredentialsKey = "ulvo-proxy-credentials";
constexpr const char* kAuthHookKey = "ulvo-proxy-auth-hook";

struct ProxyCredentials {
    std::string username;
    std::string password;
};

// FALSE leaves any request that is not for the proxy to other handlers; TRUE tells WebKit this
// handler has answered or cancelled it.
gboolean on_authenticate(WebKitWebView* view, WebKitAuthenticationRequest* request, gpointer) {
    if (!webkit_authentication_request_is_for_proxy(request)) return FALSE;
    auto* credentials = static_cast<ProxyCredentials*>(g_object_get_data(G_OBJECT(view), kCredentialsKey));
    // A retry means the proxy refused what we offered: asking again would loop forever.
    if (!credentials || webkit_authentication_request_is_retry(request)) {
        webkit_authentication_request_cancel(request);
        return TRUE;
    }
    WebKitCredential* credential = webkit_credential_new(credentials->username.c_str(), credentials->password.c_str(),
                                                         WEBKIT_CREDENTIAL_PERSISTENCE_FOR_SESSION);
    webkit_authentication_request_authenticate(request, credential);
    webkit_credential_free(credential);
    return TRUE;
}

// c_str() would cut such a string short at the NUL, so a proxy whose host, username or password
// holds one is treated as no proxy at all.
bool has_embedded_nul(const WebViewProxy& proxy) {
    for (const std::string* text : {&proxy.host, &proxy.username, &proxy.password})
        if (text->find('\0') != std::string::npos) return true;
    return false;
}

// Connects on_authenticate at most once per view. Setting the data again frees the previous
// credentials through the destroy callback; with no username the stored pointer is null, so a
// proxy's challenge is cancelled.
void remember_credentials(WebKitWebView* view, const std::optional<WebViewProxy>& proxy) {
    if (!g_object_get_data(G_OBJECT(view), kAuthHookKey)) {
        g_signal_connect(view, "authenticate", G_CALLBACK(on_authenticate), nullptr);
        g_object_set_data(G_OBJECT(view), kAuthHookKey, GINT_TO_POINTER(1));
    }
    ProxyCredentials* credentials = nullptr;
    if (proxy && !proxy->username.empty()) credentials = new ProxyCredentials{proxy->username, proxy->password};
    g_object_set_data_full(G_OBJECT(view), kCredentialsKey, credentials,
                           [](gpointer data) { delete static_cast<ProxyCredentials*>(data); });
}

void apply_on_main(WebKitWebView* view, const std::optional<WebViewProxy>& proxy) {
    WebKitWebsiteDataManager* data = webkit_web_view_get_website_data_manager(view);
    // A missing host, port 0 or an embedded NUL turns the proxy off and drops the credentials, so
    // earlier settings do not linger.
    if (!proxy || proxy->host.empty() || proxy->port == 0 || has_embedded_nul(*proxy)) {
        remember_credentials(view, std::nullopt);
        webkit_website_data_manager_set_network_proxy_settings(data, WEBKIT_NETWORK_PROXY_MODE_NO_PROXY, nullptr);
        return;
    }
    const bool ipv6 = proxy->host.find(':') != std::string::npos;
    const std::string url =
        "http://" + (ipv6 ? "[" + proxy->host + "]" : proxy->host) + ":" + std::to_string(proxy->port);
    std::vector<const char*> ignore;
    for (const auto& host : proxy->excluded_hosts) ignore.push_back(host.c_str());
    // WebKit takes the ignore list as a null-terminated array; the pointers refer into proxy's
    // strings, which stay alive for this whole call.
    ignore.push_back(nullptr);
    WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(url.c_str(), ignore.data());
    remember_credentials(view, proxy);
    webkit_website_data_manager_set_network_proxy_settings(data, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
    webkit_network_proxy_settings_free(settings);
}

}  // namespace

// Only a missing view is reported; the proxy itself is applied later on the main loop, with the
// lambda holding a reference that keeps the view alive until then.
std::optional<std::string> GtkAppWindow::set_network_proxy(std::optional<WebViewProxy> proxy) {
    if (!view_) return "the window " + config_.label + " has no web view";
    // A theme's background page reaches the web through the user's proxy too (behind its guard).
    if (bridged_) shell_.use_upstream_proxy(proxy);
    WebKitWebView* view = WEBKIT_WEB_VIEW(g_object_ref(view_));
    shell_.post_to_main([view, proxy = std::move(proxy)] {
        apply_on_main(view, proxy);
        g_object_unref(view);
    });
    return std::nullopt;
}

}  // namespace ulvo::platform::linux_gtk

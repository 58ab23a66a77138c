// A theme's background page on the web, drawn behind the main window's page. It runs apart from
// the app: a web context of its own for each page it shows (so its own web process, where a busy
// script or a stuck media element stalls nothing of the app's, and an ephemeral network session:
// no cookies or storage shared with anything), every connection through the public-only proxy with
// credentials of that page alone (whose connections end with it), no bridge, and no pointer input:
// the app's page lies over it and takes every click.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <utility>

#include "platform/linux/public_web_proxy.hpp"

namespace ulvo::platform::linux_gtk {

class BackgroundPage {
  public:
    // `holder`: the box under the main window's page; `app_view`: that page's view, which turns
    // clear while a background page shows and gets `app_background` back after.
    // `notice`: an event for the diagnostic log (a page that failed to load, and why).
    using Notice = std::function<void(const std::string& event, const std::string& address, const std::string& reason)>;
    BackgroundPage(GtkBox* holder, WebKitWebView* app_view, GdkRGBA app_background, PublicWebProxy& proxy,
                   Notice notice);
    ~BackgroundPage();
    BackgroundPage(const BackgroundPage&) = delete;
    BackgroundPage& operator=(const BackgroundPage&) = delete;

    void show(const std::string& address);
    void hide();
    // The proxy has room again after it turned a connection away: a page whose load failed then
    // is loaded again.
    void load_again_if_refused();

  private:
    WebKitWebView* create_view(const std::pair<std::string, std::string>& credentials);
    void drop_view();
    void give_app_page_back();
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    static gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, gchar* uri, GError* error,
                                   gpointer self);

    GtkBox* holder_;
    WebKitWebView* app_view_;
    GdkRGBA app_background_;
    PublicWebProxy& proxy_;
    Notice notice_;
    WebKitWebContext* context_ = nullptr;
    WebKitWebView* view_ = nullptr;
    std::pair<std::string, std::string> credentials_;  // the proxy's user name and password for this page
    std::string refused_address_;                      // the page's address when its last load failed
    gulong app_load_handler_ = 0;
    WebKitHardwareAccelerationPolicy app_policy_ = WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;
};

}  // namespace ulvo::platform::linux_gtk

// A theme's background page on the web, drawn behind the main window's page. It runs apart from
// the app: its own web context (so its own web process, where a busy script or a stuck media
// element stalls nothing of the app's), an ephemeral network session (no cookies or storage
// shared with anything) whose every connection goes through the public-only proxy, no bridge, and
// no pointer input: the app's page lies over it and takes every click.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <utility>

#include "platform/linux/public_web_proxy.hpp"

namespace ulvo::platform::linux_gtk {

class BackgroundPage {
  public:
    // `holder`: the box under the main window's page; `app_view`: that page's view, which turns
    // clear while a background page shows and gets `app_background` back after.
    BackgroundPage(GtkBox* holder, WebKitWebView* app_view, GdkRGBA app_background, const PublicWebProxy& proxy);
    ~BackgroundPage();
    BackgroundPage(const BackgroundPage&) = delete;
    BackgroundPage& operator=(const BackgroundPage&) = delete;

    void show(const std::string& address);
    void hide();

  private:
    WebKitWebView* create_view();

    GtkBox* holder_;
    WebKitWebView* app_view_;
    GdkRGBA app_background_;
    WebKitWebContext* context_ = nullptr;
    WebKitWebView* view_ = nullptr;
    std::pair<std::string, std::string> credentials_;  // the proxy's user name and password
    gulong app_load_handler_ = 0;
    WebKitHardwareAccelerationPolicy app_policy_ = WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;
};

}  // namespace ulvo::platform::linux_gtk

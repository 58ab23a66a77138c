// What a remote window's page (an outside site's sign-in) may load, as a WebKit content rule list:
// nothing on this machine or the local network, by any kind of load. Its navigations have their own
// guard; these rules hold its pictures, scripts, requests and frames as well.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>

namespace ulvo::platform::linux_gtk {

// `stand_in_origin`: under automation, the origin ("https://127.0.0.1:4443") where a test serves
// the site on this machine; it alone stays reachable. Anything but a plain origin is ignored.
std::string remote_view_rules(const std::optional<std::string>& stand_in_origin);

// Compiles the rules into `store_folder` and hands the filter to `ready` on the main thread; on a
// failure `ready` gets no filter and the reason.
using RemoteRulesReady = std::function<void(WebKitUserContentFilter* filter, const std::string& failure)>;
void compile_remote_view_rules(const std::string& store_folder, const std::optional<std::string>& stand_in_origin,
                               RemoteRulesReady ready);

}  // namespace ulvo::platform::linux_gtk

// The custom schemes of the app's views: "ulvo" serves the embedded UI, "asset" local files.
#pragma once

#include "platform/linux/gtk_shell.hpp"

namespace ulvo::platform::linux_gtk {

void register_schemes(GtkShell& shell, WebKitWebContext* context, const EmbeddedTable& files);

// The Content-Security-Policy of the app's pages.
std::string page_security_policy(const EmbeddedTable& files);

}  // namespace ulvo::platform::linux_gtk

// For start-up measurements: with ULVO_REPORT_READY set, the shell prints to standard error the
// moment the main window's application reports its first rendered frame. load-changed cannot
// tell: it fires before the page's modules have even been requested.
#pragma once

#include <webkit2/webkit2.h>

namespace ulvo::platform::linux_gtk {

void watch_for_ready(WebKitWebView* view);

// With ULVO_REPORT_READY set, prints when the host reached a stage of its start-up.
void note_host_stage(const char* name);

}  // namespace ulvo::platform::linux_gtk

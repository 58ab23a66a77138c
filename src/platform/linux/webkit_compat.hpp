// Workarounds for the WebKitGTK version this backend runs on (4.1 as shipped by Debian 12). Each
// says what it works around, so that it can go when WebKitGTK no longer needs it.
#pragma once

#include <webkit2/webkit2.h>

namespace ulvo::platform::linux_gtk {

// The JSC context that reply values to script messages are built in. Building them in the
// message's own context (jsc_value_get_context) crashed the UI process now and then, in the VM's
// destructor from a GLib timer. Create it only after the web context: an earlier JSC context
// takes over the process's remote inspector before WebKit sets it up, and WebDriver can then
// never start a session.
JSCContext* new_reply_context();

// A reply value made from JSON text in the private reply context.
JSCValue* reply_value(JSCContext* reply_context, const char* json_text);

// The website policies of an app view: play() is refused with NotAllowedError unless autoplay is
// allowed per view; "media-playback-requires-user-gesture" off is not enough. Caller owns it.
WebKitWebsitePolicies* app_view_policies();

// A hidden or minimised page's timers run at most once a second ("HiddenPageDOMTimerThrottling").
// Playback watches a start within two seconds and a stall within twelve, and goes on while the
// main window is minimised, so the main view keeps its timers' times.
void keep_timers_when_hidden(WebKitSettings* settings);

// Without a GPU (no DRM render node), WebKit composites every frame through Mesa's software GL
// (llvmpipe), which costs tens of milliseconds of CPU per frame even when a single pixel moves:
// a scrolled song list then drops most frames. WebKit's own non-composited painting repaints only
// what changed, on the CPU, and keeps such a machine at the display's frame rate.
void paint_without_gl_when_no_gpu(WebKitSettings* settings);

}  // namespace ulvo::platform::linux_gtk

// Workarounds for the WebKitGTK version this backend runs on (4.1 as shipped by Debian 12). Each
// says what it works around, so that it can go when WebKitGTK no longer needs it.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace ulvo::platform::linux_gtk {

// Answers a script message with the reply envelope's JSON text, and never with a JSC value: WebKit
// converts a reply value for the web process inside this process, and under a long stream of
// replies (a few thousand) that conversion crashed it now and then, in JSC's allocator or while
// walking the value's properties; built in the message's own context it crashed in the VM's
// destructor instead, and a string value crashed as well. The one answer that carries no JSC
// value is the error message, so the text travels there behind kReplyEnvelopeMark, and the
// bridge's port script (bridge_port.js) takes it out again. Releases `reply`.
inline constexpr const char* kReplyEnvelopeMark = "ulvo-envelope:";
void return_envelope_text(WebKitScriptMessageReply* reply, const std::string& envelope_json);

// The website policies of an app view: play() is refused with NotAllowedError unless autoplay is
// allowed per view; "media-playback-requires-user-gesture" off is not enough. Caller owns it.
WebKitWebsitePolicies* app_view_policies();

// A hidden or minimised page's timers run at most once a second ("HiddenPageDOMTimerThrottling").
// Playback watches a start within two seconds and a stall within twelve, and goes on while the
// main window is minimised, so the main view keeps its timers' times.
void keep_timers_when_hidden(WebKitSettings* settings);

// A shared worker's loads escape the content rules of the frame that started it (WebKit checks
// them against a page, and a shared worker has none): one started by a theme's background page
// reached this machine's services. No app page uses shared workers, so no app view offers them.
// False when this WebKit has no switch for them.
bool withhold_shared_workers(WebKitSettings* settings);

// Without a GPU (no DRM render node), WebKit composites every frame through Mesa's software GL
// (llvmpipe), which costs tens of milliseconds of CPU per frame even when a single pixel moves:
// a scrolled song list then drops most frames. WebKit's own non-composited painting repaints only
// what changed, on the CPU, and keeps such a machine at the display's frame rate.
void paint_without_gl_when_no_gpu(WebKitSettings* settings);

}  // namespace ulvo::platform::linux_gtk

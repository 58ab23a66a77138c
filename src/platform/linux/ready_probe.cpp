/*
 * Polls the main window's page every 5 ms until it reports the time its frame was ready, then
 * prints that to standard error and stops. Both entry points do nothing unless ULVO_REPORT_READY
 * is set. watch_for_ready starts the first evaluation, and on_ready_value either prints the result
 * or schedules the next poll.
 */
#include "platform/linux/ready_probe.hpp"

#include <cstdio>
#include <cstdlib>

namespace ulvo::platform::linux_gtk {

namespace {

constexpr guint kPollMs = 5;
// The time the frame was drawn, then the start-up stages the page noted on its way there.
constexpr const char* kReadyScript =
    "window.__ULVO_READY_AT__ === undefined ? null"
    " : window.__ULVO_READY_AT__ + ' marks=' + (window.__ULVO_STARTUP_MARKS__ ?? '')";

void on_ready_value(GObject* source, GAsyncResult* result, gpointer) {
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
    const bool ready = value && jsc_value_is_string(value);
    if (ready) {
        char* text = jsc_value_to_string(value);
        std::fprintf(stderr, "ulvo-ready epochMs=%s\n", text);
        std::fflush(stderr);
        g_free(text);
    }
    if (value) g_object_unref(value);
    // A null or non-string result schedules a one-shot timer whose evaluation calls this function
    // again, so polling goes on until a string comes back.
    if (!ready) {
        g_timeout_add(
            kPollMs,
            [](gpointer view) -> gboolean {
                webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), kReadyScript, -1, nullptr, nullptr, nullptr,
                                                    on_ready_value, nullptr);
                return G_SOURCE_REMOVE;
            },
            source);
    }
}

}  // namespace

void note_host_stage(const char* name) {
    if (!std::getenv("ULVO_REPORT_READY")) return;
    // Milliseconds since the epoch, from the microseconds g_get_real_time gives.
    std::fprintf(stderr, "ulvo-stage %s %lld\n", name, static_cast<long long>(g_get_real_time() / 1000));
    std::fflush(stderr);
}

void watch_for_ready(WebKitWebView* view) {
    if (!std::getenv("ULVO_REPORT_READY")) return;
    webkit_web_view_evaluate_javascript(view, kReadyScript, -1, nullptr, nullptr, nullptr, on_ready_value, nullptr);
}

}  // namespace ulvo::platform::linux_gtk

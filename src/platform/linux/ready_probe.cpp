#include "platform/linux/ready_probe.hpp"

#include <cstdio>
#include <cstdlib>

namespace ulvo::platform::linux_gtk {

namespace {

constexpr guint kPollMs = 5;

void on_ready_value(GObject* source, GAsyncResult* result, gpointer) {
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
    const bool ready = value && jsc_value_is_number(value);
    if (ready) {
        std::fprintf(stderr, "ulvo-ready epochMs=%.0f\n", jsc_value_to_double(value));
        std::fflush(stderr);
    }
    if (value) g_object_unref(value);
    if (!ready) {
        g_timeout_add(
            kPollMs,
            [](gpointer view) -> gboolean {
                webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), "window.__ULVO_READY_AT__ ?? null", -1,
                                                    nullptr, nullptr, nullptr, on_ready_value, nullptr);
                return G_SOURCE_REMOVE;
            },
            source);
    }
}

}  // namespace

void watch_for_ready(WebKitWebView* view) {
    if (!std::getenv("ULVO_REPORT_READY")) return;
    webkit_web_view_evaluate_javascript(view, "window.__ULVO_READY_AT__ ?? null", -1, nullptr, nullptr, nullptr,
                                        on_ready_value, nullptr);
}

}  // namespace ulvo::platform::linux_gtk

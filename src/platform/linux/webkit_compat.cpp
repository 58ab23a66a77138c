/*
 * Implements the WebKitGTK workarounds: script replies go back as marked error text, app views get
 * a policy that allows autoplay, and settings lose features or GL painting. Feature switches are
 * looked up by identifier in WebKit's full feature list, and a missing one is reported to the
 * caller.
 */
#include "platform/linux/webkit_compat.hpp"

#include <cstring>
#include <filesystem>
#include <system_error>

namespace ulvo::platform::linux_gtk {

void return_envelope_text(WebKitScriptMessageReply* reply, const std::string& envelope_json) {
    webkit_script_message_reply_return_error_message(reply, (kReplyEnvelopeMark + envelope_json).c_str());
    webkit_script_message_reply_unref(reply);
}

WebKitWebsitePolicies* app_view_policies() {
    return webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
}

namespace {

// False when this WebKit has no such feature, so that a caller can refuse to go on without it.
bool turn_feature_off(WebKitSettings* settings, const char* identifier) {
    // Every entry with a matching identifier is switched off, not just the first one; the list is
    // released once the search is done.
    bool found = false;
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        if (std::strcmp(webkit_feature_get_identifier(feature), identifier) == 0) {
            webkit_settings_set_feature_enabled(settings, feature, FALSE);
            found = true;
        }
    }
    webkit_feature_list_unref(features);
    return found;
}

}  // namespace

// The result is dropped here, so a WebKit without this switch does not stop the view from being
// set up.
void keep_timers_when_hidden(WebKitSettings* settings) { turn_feature_off(settings, "HiddenPageDOMTimerThrottling"); }

bool withhold_shared_workers(WebKitSettings* settings) { return turn_feature_off(settings, "SharedWorker"); }

namespace {

bool has_gpu_render_node() {
    std::error_code error;
    // The error_code overload keeps a missing or unreadable /dev/dri from throwing: the loop
    // simply runs no times, the answer is false, and painting goes without GL.
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
        // A render node's name starts this way, for example "renderD128".
        if (entry.path().filename().string().starts_with("renderD")) return true;
    }
    return false;
}

}  // namespace

void paint_without_gl_when_no_gpu(WebKitSettings* settings) {
    if (!has_gpu_render_node()) {
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
}

}  // namespace ulvo::platform::linux_gtk

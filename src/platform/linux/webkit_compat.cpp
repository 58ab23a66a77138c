#include "platform/linux/webkit_compat.hpp"

namespace ulvo::platform::linux_gtk {

JSCContext* new_reply_context() { return jsc_context_new(); }

JSCValue* reply_value(JSCContext* reply_context, const char* json_text) {
    return jsc_value_new_from_json(reply_context, json_text);
}

WebKitWebsitePolicies* app_view_policies() {
    return webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
}

}  // namespace ulvo::platform::linux_gtk

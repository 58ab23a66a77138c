/*
 * Fills the shell's application context with the manifest's name, version and identifier, the
 * window table, a copy of the embedded icon bytes and a pointer to the embedded UI.
 */
#include "startup/app_context.hpp"

#include "lib/manifest.hpp"
#include "startup/window_icon.hpp"

namespace ulvo {

platform::AppContext build_app_context() {
    platform::AppContext context;
    context.product_name = kProductName;
    context.version = kAppVersion;
    context.identifier = kIdentifier;
    context.windows = window_table();
    auto icon = window_icon_png();
    context.window_icon_png.assign(icon.begin(), icon.end());
    context.ui_files = &platform::embedded_ui();
    return context;
}

}  // namespace ulvo

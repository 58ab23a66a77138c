/*
 * Writes each line to GLib's log at info level under a fixed log domain.
 */
#include "lib/operational_log.hpp"

#include <glib.h>

#include <string>

namespace ulvo {

void operational_log(std::string_view line) {
    const std::string text(line);
    // The "%s" format prints a '%' in the line literally.
    g_log("UlvoPlayer", G_LOG_LEVEL_INFO, "%s", text.c_str());
}

}  // namespace ulvo

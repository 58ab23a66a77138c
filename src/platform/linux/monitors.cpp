/*
 * Lists the display's monitors in physical pixels, multiplying every coordinate and size of both
 * the full area and the work area by the monitor's whole-number scale. monitors() converts each
 * monitor GDK reports for the default display, primary_monitor() converts only the one marked
 * primary, and both return nothing without a default display.
 */
#include "platform/linux/gtk_shell.hpp"

namespace ulvo::platform::linux_gtk {

namespace {

// GDK 3 reports monitors in logical pixels with a whole-number scale per monitor.
Monitor to_physical(GdkMonitor* monitor) {
    GdkRectangle area, work;
    gdk_monitor_get_geometry(monitor, &area);
    gdk_monitor_get_workarea(monitor, &work);
    const int reported = gdk_monitor_get_scale_factor(monitor);
    // A reported scale of 0 or less counts as 1, so values pass through unchanged rather than
    // collapsing to zero; a 1920x1080 area at scale 2 becomes 3840x2160.
    const int scale = reported > 0 ? reported : 1;
    return Monitor{
        .position = {area.x * scale, area.y * scale},
        .size = {area.width * scale, area.height * scale},
        .work_position = {work.x * scale, work.y * scale},
        .work_size = {work.width * scale, work.height * scale},
        .scale_factor = double(scale),
    };
}

}  // namespace

std::vector<Monitor> GtkShell::monitors() const {
    std::vector<Monitor> found;
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return found;
    for (int i = 0, count = gdk_display_get_n_monitors(display); i < count; ++i)
        if (GdkMonitor* monitor = gdk_display_get_monitor(display, i)) found.push_back(to_physical(monitor));
    return found;
}

std::optional<Monitor> GtkShell::primary_monitor() const {
    GdkDisplay* display = gdk_display_get_default();
    // With no primary monitor set, the result is empty; there is no fallback to the first monitor.
    GdkMonitor* primary = display ? gdk_display_get_primary_monitor(display) : nullptr;
    if (!primary) return std::nullopt;
    return to_physical(primary);
}

}  // namespace ulvo::platform::linux_gtk

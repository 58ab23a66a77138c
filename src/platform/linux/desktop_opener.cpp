/*
 * Hands addresses and local files to the desktop through GIO and the session bus. The free
 * functions do the work, and GtkShell's open_uri, open_file and reveal_in_file_manager only
 * forward to them. Each returns no error on success, or the GError's message once take_error has
 * freed it. A local path is first turned into a file URI through GFile, both for launching and for
 * the FileManager1 ShowItems call, which blocks for up to kFileManagerTimeoutMs.
 */
#include "platform/linux/desktop_opener.hpp"

#include <gdk/gdk.h>
#include <gio/gio.h>

#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include "platform/linux/gtk_shell.hpp"
#include "platform/linux/session_bus.hpp"

namespace ulvo::platform::linux_gtk {

namespace {

// A reveal that has not answered by then is treated as failed; the folder opens instead.
constexpr int kFileManagerTimeoutMs = 3000;

// Takes ownership of `error`, which must be set: it is only called after a GIO call failed and
// filled it in.
ShellError take_error(GError* error) {
    std::string text = error->message;
    g_error_free(error);
    return text;
}

}  // namespace

ShellError launch_default_for_uri(const std::string& uri) {
    GError* error = nullptr;
    GAppLaunchContext* context = new_launch_context();
    const gboolean launched = g_app_info_launch_default_for_uri(uri.c_str(), context, &error);
    // The launch context is released whether or not the launch worked.
    g_object_unref(context);
    if (!launched) return take_error(error);
    return std::nullopt;
}

ShellError launch_default_for_path(const std::string& path) {
    GFile* file = g_file_new_for_path(path.c_str());
    char* uri = g_file_get_uri(file);
    g_object_unref(file);
    ShellError result = launch_default_for_uri(uri);
    g_free(uri);
    return result;
}

ShellError show_item_with_file_manager(const std::string& path) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) return take_error(error);
    GFile* file = g_file_new_for_path(path.c_str());
    char* uri = g_file_get_uri(file);
    g_object_unref(file);
    const char* uris[] = {uri, nullptr};
    // "(^ass)" packs the null-terminated `uris` array as the list of items and an empty string as
    // the startup id. The floating variant is consumed by the call.
    GVariant* reply =
        g_dbus_connection_call_sync(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                    "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""),
                                    nullptr, G_DBUS_CALL_FLAGS_NONE, kFileManagerTimeoutMs, nullptr, &error);
    // Freed only after the call, since `uris` points into this string.
    g_free(uri);
    g_object_unref(bus);
    if (!reply) return take_error(error);
    g_variant_unref(reply);
    return std::nullopt;
}

bool GtkShell::uses_wayland() const {
#ifdef GDK_WINDOWING_WAYLAND
    GdkDisplay* display = gdk_display_get_default();
    // There is no default display before GTK opens one, and that case counts as not Wayland.
    return display && GDK_IS_WAYLAND_DISPLAY(display);
#else
    return false;
#endif
}

ShellError GtkShell::open_uri(const std::string& uri) { return launch_default_for_uri(uri); }

ShellError GtkShell::open_file(const std::string& path) { return launch_default_for_path(path); }

ShellError GtkShell::reveal_in_file_manager(const std::string& path) { return show_item_with_file_manager(path); }

}  // namespace ulvo::platform::linux_gtk

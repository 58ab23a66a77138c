#include "platform/linux/session_bus.hpp"

namespace ulvo::platform::linux_gtk {

namespace {

constexpr const char* kAddressVariable = "DBUS_SESSION_BUS_ADDRESS";
// Where the web processes look for the bus instead. Without any address they would start a bus of
// their own through X11 autolaunch.
constexpr const char* kNoBusAddress = "unix:path=/nonexistent/ulvo-player/no-session-bus";

std::string& remembered_address() {
    static std::string address;
    return address;
}

}  // namespace

void keep_session_bus_from_web_processes() {
    const char* address = g_getenv(kAddressVariable);
    if (!address) return;
    // The shared connection outlives the variable: GIO reuses it for every later bus user of this
    // process (the single-instance name, the media controls, the keyring, portals).
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return;
    (void)g_object_ref(bus);  // held until the process ends
    g_object_unref(bus);
    remembered_address() = address;
    g_setenv(kAddressVariable, kNoBusAddress, TRUE);
}

std::vector<std::string> session_bus_environment() {
    if (remembered_address().empty()) return {};
    return {std::string(kAddressVariable) + "=" + remembered_address()};
}

GAppLaunchContext* new_launch_context() {
    GAppLaunchContext* context = g_app_launch_context_new();
    if (!remembered_address().empty())
        g_app_launch_context_setenv(context, kAddressVariable, remembered_address().c_str());
    return context;
}

}  // namespace ulvo::platform::linux_gtk

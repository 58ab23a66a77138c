// The session bus address, kept from the web processes and handed to the programs the app starts.
#pragma once

#include <gio/gio.h>

#include <string>
#include <vector>

namespace ulvo::platform::linux_gtk {

// Connects this process to the session bus for good, then points the bus address of the
// environment at nothing before the first web process starts. A web process on the bus publishes
// an MPRIS player of its own for every page that plays audio, next to the host's; WebKit hands its
// web processes the bus named in the environment, and no feature switch of WebKitGTK 2.50 turns
// that player off ("MediaSession" does not).
void keep_session_bus_from_web_processes();

// "DBUS_SESSION_BUS_ADDRESS=<address>" for a program the app starts; empty without a bus.
std::vector<std::string> session_bus_environment();

// A launch context that gives launched applications the session bus address. Caller owns it.
GAppLaunchContext* new_launch_context();

}  // namespace ulvo::platform::linux_gtk

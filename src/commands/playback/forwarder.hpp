// The loopback stream relay.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "lib/command.hpp"

namespace ulvo {

class HostState;

namespace forwarder {
class Relay;
}

// The relay's port (0 until the listener has bound) and the per-run token every relay address
// carries, so that no other local program or web page can use the relay.
struct ForwarderPortState {
    ForwarderPortState();
    ~ForwarderPortState();

    std::atomic<uint16_t> port{0};
    const std::string token;
    std::shared_ptr<forwarder::Relay> relay;  // set once by start_forwarder
};

// Starts the listener thread (set-up hook step 4).
void start_forwarder(HostState& host);

// Stops the relay while the rest of the host state still exists: its request threads log and
// read the proxy settings through it.
void stop_forwarder(HostState& host);

// The module's command rows, in table order.
std::vector<CommandRow> forwarder_commands();

}  // namespace ulvo

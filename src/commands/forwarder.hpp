// The loopback stream relay.
#pragma once

#include <atomic>
#include <cstdint>

namespace ulvo {

class HostState;

// The relay's port; 0 until the listener has bound.
struct ForwarderPortState {
    std::atomic<uint16_t> port{0};
};

// Starts the listener thread (set-up hook step 4).
void start_forwarder(HostState& host);

}  // namespace ulvo

/*
 * Defines start_forwarder, the start entry point taking the host's shared state.
 */
#include "commands/forwarder.hpp"

#include "lib/host_state.hpp"

namespace ulvo {

void start_forwarder(HostState&) {}

}  // namespace ulvo

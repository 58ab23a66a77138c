#include "commands/diagnostics.hpp"

#include "lib/host_state.hpp"

namespace ulvo {

void write_app_start_record(HostState&) {}

}  // namespace ulvo

#include "commands/app_config.hpp"

#include "lib/host_state.hpp"

namespace ulvo {

bool config_bool(const HostState&, const std::string&, bool fallback) { return fallback; }

}  // namespace ulvo

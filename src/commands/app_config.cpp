/*
 * Ignores the host: the snapshot is always empty and config_bool always returns the fallback.
 */
#include "commands/app_config.hpp"

#include "lib/host_state.hpp"

namespace ulvo {

nlohmann::json config_snapshot(const HostState&) { return nlohmann::json::object(); }

bool config_bool(const HostState&, const std::string&, bool fallback) { return fallback; }

}  // namespace ulvo

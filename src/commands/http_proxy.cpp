#include "commands/http_proxy.hpp"

#include "lib/host_state.hpp"

namespace ulvo {

bool user_proxy_active(const HostState&) { return false; }

bool user_proxy_active_at_startup() { return false; }

std::optional<std::string> apply_proxy_to_web_view(HostState&, const std::string&) { return std::nullopt; }

}  // namespace ulvo

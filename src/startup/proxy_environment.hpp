// The first start-up step: keep every HTTP client of the process away from a system proxy
// unless the user's own proxy is in use.
#pragma once

namespace ulvo {

// Must run while the process has a single thread: the environment is not thread-safe.
// proxy_active: the user's proxy is enabled and its address is valid.
void prepare_proxy_environment(bool proxy_active);

}  // namespace ulvo

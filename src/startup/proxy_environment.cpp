/*
 * With the user's proxy active, both spellings of NO_PROXY are removed; otherwise both are set to
 * "*".
 */
#include "startup/proxy_environment.hpp"

#include <cstdlib>

namespace ulvo {

void prepare_proxy_environment(bool proxy_active) {
    if (proxy_active) {
        unsetenv("NO_PROXY");
        unsetenv("no_proxy");
        return;
    }
    setenv("NO_PROXY", "*", 1);
    setenv("no_proxy", "*", 1);
}

}  // namespace ulvo

/*
 * Applies proxy choices. Curl handles get an empty proxy string, which in libcurl turns off any
 * proxy, including environment ones. Both checks report no active proxy.
 */
#include "commands/http_proxy.hpp"

#include <curl/curl.h>

#include "lib/host_state.hpp"

namespace ulvo {

void apply_proxy_to_curl(CURL* handle, const HostState&) { curl_easy_setopt(handle, CURLOPT_PROXY, ""); }

bool user_proxy_active(const HostState&) { return false; }

bool user_proxy_active_at_startup() { return false; }

std::optional<std::string> apply_proxy_to_web_view(HostState&, const std::string&) { return std::nullopt; }

}  // namespace ulvo

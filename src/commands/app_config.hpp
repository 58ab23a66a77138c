// The configuration file "app-config.json" and its commands.
#pragma once

#include <string>

namespace ulvo {

class HostState;

// Reads one boolean key; the default when the file, the key or a boolean value is missing.
bool config_bool(const HostState& host, const std::string& key, bool fallback);

}  // namespace ulvo

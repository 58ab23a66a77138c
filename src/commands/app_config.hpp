// The configuration file "app-config.json" and its commands.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace ulvo {

class HostState;

// The whole configuration object as stored (secrets merged back); an empty object when there is
// no file. Takes the configuration lock for the read.
nlohmann::json config_snapshot(const HostState& host);

// Reads one boolean key; the default when the file, the key or a boolean value is missing.
bool config_bool(const HostState& host, const std::string& key, bool fallback);

}  // namespace ulvo

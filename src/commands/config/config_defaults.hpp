// The host's copy of the UI's default configuration table, used only to tell every window and the
// tray which values a reset brings back.
#pragma once

#include <nlohmann/json.hpp>

namespace ulvo {

const nlohmann::json& config_defaults();

// For each given key: its default, or null when the table has none.
nlohmann::json defaults_for_keys(const nlohmann::json& keys);

}  // namespace ulvo

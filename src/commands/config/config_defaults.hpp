// The host's copy of the UI's default configuration table, used only to tell every window and the
// tray which values a reset brings back.
#pragma once

#include "platform/json.hpp"

namespace ulvo {

const Json& config_defaults();

// For each given key: its default, or null when the table has none.
Json defaults_for_keys(const Json& keys);

}  // namespace ulvo

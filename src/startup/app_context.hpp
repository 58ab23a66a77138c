// The application context the shell runs with: the manifest's identity and windows, the icon and
// the embedded UI.
#pragma once

#include "platform/shell.hpp"

namespace ulvo {

// Builds the whole application context (identity, windows, icon, embedded UI).
platform::AppContext build_app_context();

}  // namespace ulvo

// Update check, download, verification and installation.
#pragma once

#include <mutex>

#include "lib/command.hpp"

namespace ulvo {

// Held through a whole check, download or install; a second one fails at once.
struct AppUpdateState {
    std::mutex busy;
};

// The module's command rows, in table order.
std::vector<CommandRow> updater_commands();

}  // namespace ulvo

// Update check, download, verification and installation.
#pragma once

#include <mutex>

namespace ulvo {

// Held through a whole check, download or install; a second one fails at once.
struct AppUpdateState {
    std::mutex busy;
};

}  // namespace ulvo

// Downloads of tracks into files, with cancellation by task id.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "lib/command.hpp"

namespace ulvo {

struct DownloadCancelState {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<std::atomic<bool>>> flags;
};

// The module's command rows, in table order.
std::vector<CommandRow> download_commands();

}  // namespace ulvo

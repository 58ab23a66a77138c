// Downloads of tracks into files, with cancellation by task id.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace ulvo {

struct DownloadCancelState {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<std::atomic<bool>>> flags;
};

}  // namespace ulvo

// Changes a quit had to end without (a page's save that did not finish, a tag write stopped), kept
// in the data folder until the next start's main window has told the user which they were.
#pragma once

#include <filesystem>
#include <mutex>

#include "platform/json.hpp"

namespace ulvo {

// The file's name in the data folder; the main window reads it at start and removes it once told.
inline constexpr const char* kUnsavedAtQuitFile = "unsaved-at-quit.json";

class UnsavedAtQuit {
  public:
    explicit UnsavedAtQuit(std::filesystem::path file) : file_(std::move(file)) {}

    // Adds one lost change ({"kind": "store", "window", "stores", "reason"} or {"kind": "tag",
    // "path"}) with the time, and writes the file at once: the process may be killed next.
    // Entries an earlier run left untold are kept. Any thread.
    void add(Json entry);

  private:
    std::mutex mutex_;
    std::filesystem::path file_;
    Json entries_;  // null until the file was read
};

}  // namespace ulvo

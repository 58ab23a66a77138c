// How often a window's page is loaded again after its web process ended: a page that keeps dying
// (a crash at start, a memory or file-size limit it always reaches) must not be reloaded forever.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

namespace ulvo::platform::linux_gtk {

class PageReloads {
  public:
    static constexpr size_t kMaxReloads = 3;
    static constexpr int64_t kWindowMs = 60000;

    // Whether the page may be loaded again now; counts the reload when it may.
    bool allow(int64_t now_ms);

  private:
    std::deque<int64_t> recent_;
};

}  // namespace ulvo::platform::linux_gtk

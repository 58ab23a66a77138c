// The desktop lyric window: visibility, keep-above, lock and its remembered placement.
#pragma once

#include <mutex>

#include "lib/command.hpp"

namespace ulvo {

class HostState;

struct LyricWindowState {
    std::mutex mutex;
};

struct LyricSwitches {
    bool enabled = false;
    bool always_on_top = true;
    bool locked = false;
};

// Starts the thread that saves the window's placement after a quiet spell (set-up hook step 5).
void start_lyric_placement_thread(HostState& host);

// Brings the lyric window into line with the switches; cannot fail.
void sync_lyric_window(HostState& host, const LyricSwitches& switches);

// The module's command rows, in table order.
std::vector<CommandRow> lyric_window_commands();

}  // namespace ulvo

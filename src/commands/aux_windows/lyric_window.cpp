#include "commands/aux_windows/lyric_window.hpp"

#include "lib/host_state.hpp"

namespace ulvo {

void start_lyric_placement_thread(HostState&) {}

void sync_lyric_window(HostState&, const LyricSwitches&) {}

}  // namespace ulvo

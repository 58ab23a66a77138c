#include "commands/playback/desktop_media.hpp"

#include "lib/host_state.hpp"

namespace ulvo {

void start_media_controls(HostState&) {}

}  // namespace ulvo

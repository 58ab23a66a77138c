// The desktop's now-playing display and media keys.
#pragma once

#include "lib/command.hpp"

namespace ulvo {

class HostState;

// Creates the media controls and attaches the media-key handler (set-up hook step 1).
void start_media_controls(HostState& host);

// The module's command rows, in table order.
std::vector<CommandRow> desktop_media_commands();

}  // namespace ulvo

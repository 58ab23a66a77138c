// The desktop's now-playing display and media keys.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "lib/command.hpp"
#include "platform/shell.hpp"

namespace ulvo {

class HostState;

// Creates the media controls and attaches the media-key handler (set-up hook step 1).
void start_media_controls(HostState& host);

// The now-playing state of a `MediaState` record; times that are not usable are left out.
platform::NowPlaying now_playing_from(const Json& state);

// The module's command rows, in table order.
std::vector<CommandRow> desktop_media_commands();

}  // namespace ulvo

// The desktop's now-playing display and media keys.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/command.hpp"
#include "platform/shell.hpp"

namespace ulvo {

class HostState;

// Creates the media controls and attaches the media-key handler (set-up hook step 1).
void start_media_controls(HostState& host);

// The now-playing state of a `MediaState` record; times that are not usable are left out.
platform::NowPlaying now_playing_from(const Json& state);

// A burst of the desktop's requests as the player needs to hear it: play, pause and toggles fold
// into their net effect, every skip is kept in its order (each moves one track, and a next and a
// previous are two moves in a shuffled queue, not none), and of the seeks, volumes and rates only
// the last counts. A seek that came before a skip is dropped with the old track.
std::vector<platform::MediaRequest> collapse_media_requests(const std::vector<platform::MediaRequest>& requests);

// The module's command rows, in table order.
std::vector<CommandRow> desktop_media_commands();

}  // namespace ulvo

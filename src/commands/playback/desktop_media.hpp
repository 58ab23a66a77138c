// The desktop's now-playing display and media keys.
#pragma once

namespace ulvo {

class HostState;

// Creates the media controls and attaches the media-key handler (set-up hook step 1).
void start_media_controls(HostState& host);

}  // namespace ulvo

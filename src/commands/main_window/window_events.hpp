// The window-event handler and the second-launch hand-over.
#pragma once

#include "platform/shell.hpp"

namespace ulvo {

class HostState;

platform::CloseDecision on_window_event(HostState& host, const platform::WindowEvent& event);

// A second launch of the executable restores and focuses the main window.
void on_second_launch(HostState& host);

}  // namespace ulvo

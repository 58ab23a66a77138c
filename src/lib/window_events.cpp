#include "lib/window_events.hpp"

#include "lib/host_state.hpp"

namespace ulvo {

// Every window event lets the close go ahead.
platform::CloseDecision on_window_event(HostState&, const platform::WindowEvent&) {
    return platform::CloseDecision::Allow;
}

void on_second_launch(HostState& host) {
    // The window is found by its manifest label. When there is no such window, nothing happens.
    if (auto* main = host.shell().window("main")) {
        main->unminimize();
        main->show();
        main->focus();
    }
}

}  // namespace ulvo

#include "commands/main_window/window_events.hpp"

#include "commands/aux_windows/lyric_window.hpp"
#include "lib/host_state.hpp"

namespace ulvo {

platform::CloseDecision on_window_event(HostState& host, const platform::WindowEvent& event) {
    if (event.label == kLyricWindowLabel) return handle_lyric_window_event(host, event);
    // The hidden lyric and mini-mode windows would otherwise keep a process without a main window.
    if (event.label == "main" && event.kind == platform::WindowEventKind::Destroyed) host.shell().exit(0);
    return platform::CloseDecision::Allow;
}

void on_second_launch(HostState& host) {
    if (auto* main = host.shell().window("main")) {
        main->unminimize();
        main->show();
        main->focus();
    }
}

}  // namespace ulvo

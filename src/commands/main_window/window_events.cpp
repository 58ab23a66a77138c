#include "commands/main_window/window_events.hpp"

#include "commands/aux_windows/lyric_window.hpp"
#include "commands/main_window/main_window.hpp"
#include "commands/system/minimode.hpp"
#include "lib/host_state.hpp"

namespace ulvo {

namespace {

constexpr const char* kQuitOnClose = "exit_app";

platform::CloseDecision on_main_close_request(HostState& host) {
    if (read_close_behavior(host) == kQuitOnClose) {
        // The window stays until the pages have written what they hold; quitting closes it.
        host.shell().exit(0);
        return platform::CloseDecision::Prevent;
    }
    if (auto* main = host.shell().window("main")) main->minimize();
    return platform::CloseDecision::Prevent;
}

}  // namespace

platform::CloseDecision on_window_event(HostState& host, const platform::WindowEvent& event) {
    if (event.label == kLyricWindowLabel) return handle_lyric_window_event(host, event);
    if (event.label == kMinimodeWindowLabel && event.kind == platform::WindowEventKind::CloseRequested) {
        // A closed card could not be shown again: closing it leaves mini mode instead.
        exit_minimode(host);
        return platform::CloseDecision::Prevent;
    }
    if (event.label != "main") return platform::CloseDecision::Allow;
    switch (event.kind) {
        case platform::WindowEventKind::CloseRequested:
            return on_main_close_request(host);
        case platform::WindowEventKind::Destroyed:
            // The hidden lyric and mini-mode windows would otherwise keep a process without a main
            // window (a test driver closes it directly).
            host.shell().exit(0);
            return platform::CloseDecision::Allow;
        default:
            return platform::CloseDecision::Allow;
    }
}

void on_second_launch(HostState& host) { restore_main_window(host); }

}  // namespace ulvo

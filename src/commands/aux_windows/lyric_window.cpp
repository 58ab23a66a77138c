#include "commands/aux_windows/lyric_window.hpp"

#include "lib/host_state.hpp"

namespace ulvo {

void start_lyric_placement_thread(HostState&) {}

void sync_lyric_window(HostState&, const LyricSwitches&) {}

std::vector<CommandRow> lyric_window_commands() {
    return {
        {.name = "ignore_mouse_event", .args = {required_arg("ignore", ArgType::Boolean)}},
        {.name = "sync_lyric_window",
         .args = {required_arg("enabled", ArgType::Boolean), required_arg("alwaysOnTop", ArgType::Boolean),
                  required_arg("locked", ArgType::Boolean)}},
    };
}

}  // namespace ulvo

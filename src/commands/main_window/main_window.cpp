#include "commands/main_window/main_window.hpp"

#include "lib/host_state.hpp"
#include "platform/shell.hpp"

namespace ulvo {

namespace {

// The frameless windows have no title bar of their own: pressing their drag strip asks the window
// manager to move the calling window for as long as the button stays down.
CommandResult start_window_drag(const Args&, const CommandContext& ctx) {
    platform::Window* window = ctx.host.shell().window(ctx.caller);
    if (!window) return CommandResult::failure("window not found: " + ctx.caller);
    window->begin_move_drag();
    return CommandResult::success();
}

}  // namespace

std::vector<CommandRow> main_window_commands() {
    return {
        {.name = "minimize_window", .args = {optional_arg("skipTaskBar", ArgType::Boolean)}},
        {.name = "show_main_window"},
        {.name = "toggle_maximize"},
        {.name = "toggle_visible"},
        {.name = "start_window_drag", .handler = start_window_drag},
    };
}

}  // namespace ulvo

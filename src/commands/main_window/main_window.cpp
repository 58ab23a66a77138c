#include "commands/main_window/main_window.hpp"

namespace ulvo {

std::vector<CommandRow> main_window_commands() {
    return {
        {.name = "minimize_window", .args = {optional_arg("skipTaskBar", ArgType::Boolean)}},
        {.name = "show_main_window"},
        {.name = "toggle_maximize"},
        {.name = "toggle_visible"},
    };
}

}  // namespace ulvo

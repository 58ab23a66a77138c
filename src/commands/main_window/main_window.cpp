#include "commands/main_window/main_window.hpp"

#include "commands/config/app_config.hpp"
#include "commands/system/minimode.hpp"
#include "lib/host_state.hpp"
#include "platform/shell.hpp"

namespace ulvo {

namespace {

constexpr const char* kCloseBehaviorKey = "normal.closeBehavior";
constexpr const char* kDefaultCloseBehavior = "minimize";

platform::Window* caller_window(const CommandContext& ctx) { return ctx.host.shell().window(ctx.caller); }

// `skipTaskBar` is accepted for the UI's sake; the window stays in the taskbar either way.
CommandResult minimize_window(const Args&, const CommandContext& ctx) {
    if (auto* window = caller_window(ctx)) window->minimize();
    return CommandResult::success();
}

CommandResult show_main_window(const Args&, const CommandContext& ctx) {
    restore_main_window(ctx.host);
    return CommandResult::success();
}

CommandResult toggle_maximize(const Args&, const CommandContext& ctx) {
    if (auto* window = caller_window(ctx)) window->toggle_maximize();
    return CommandResult::success();
}

CommandResult toggle_visible(const Args&, const CommandContext& ctx) {
    auto* window = caller_window(ctx);
    if (!window) return CommandResult::success();
    if (window->is_visible()) {
        window->hide();
    } else {
        window->show();
        window->focus();
    }
    return CommandResult::success();
}

}  // namespace

void restore_main_window(HostState& host) {
    auto* main = host.shell().window("main");
    if (!main) return;
    // The main window takes the mini-mode card's place, as leaving mini mode does: both on screen
    // would make the next switch in the main window leave mini mode instead of entering it.
    if (auto* card = host.shell().window(kMinimodeWindowLabel)) card->hide();
    main->set_skip_taskbar(false);
    main->unminimize();
    main->show();
    main->focus();
}

std::string read_close_behavior(const HostState& host) {
    const Json config = read_config_value(host);
    if (!config.is_object()) return kDefaultCloseBehavior;
    auto found = config.find(kCloseBehaviorKey);
    if (found == config.end() || !found->is_string()) return kDefaultCloseBehavior;
    return found->get<std::string>();
}

std::vector<CommandRow> main_window_commands() {
    return {
        {.name = "minimize_window",
         .args = {optional_arg("skipTaskBar", ArgType::Boolean)},
         .handler = minimize_window},
        {.name = "show_main_window", .handler = show_main_window},
        {.name = "toggle_maximize", .handler = toggle_maximize},
        {.name = "toggle_visible", .handler = toggle_visible},
    };
}

}  // namespace ulvo

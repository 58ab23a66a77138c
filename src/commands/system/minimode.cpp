/*
 * Three commands swap the window labelled main for the card labelled minimode and back; both
 * windows are looked up by label on each call, and the toggle reads the card's visibility to pick
 * enter or exit.
 */
#include "commands/system/minimode.hpp"

#include "lib/host_state.hpp"
#include "platform/shell.hpp"

namespace ulvo {

namespace {

constexpr const char* kMainWindowLabel = "main";

void show_focused(platform::Window* window) {
    // A missing window is skipped, so exiting with no main window only hides the card.
    if (!window) return;
    window->show();
    window->focus();
}

CommandResult enter_command(const Args&, const CommandContext& ctx) {
    enter_minimode(ctx.host);
    return CommandResult::success();
}

CommandResult exit_command(const Args&, const CommandContext& ctx) {
    exit_minimode(ctx.host);
    return CommandResult::success();
}

CommandResult toggle_command(const Args&, const CommandContext& ctx) {
    toggle_minimode(ctx.host);
    return CommandResult::success();
}

}  // namespace

void enter_minimode(HostState& host) {
    auto& shell = host.shell();
    auto* card = shell.window(kMinimodeWindowLabel);
    if (!card) return;
    // The card is looked up first so the main window is hidden only when something will take its
    // place.
    if (auto* main = shell.window(kMainWindowLabel)) main->hide();
    show_focused(card);
}

void exit_minimode(HostState& host) {
    auto& shell = host.shell();
    if (auto* card = shell.window(kMinimodeWindowLabel)) card->hide();
    show_focused(shell.window(kMainWindowLabel));
}

void toggle_minimode(HostState& host) {
    auto* card = host.shell().window(kMinimodeWindowLabel);
    if (!card) return;
    // A card that exists but is hidden counts as out of mini mode, even if the main window is
    // hidden too.
    if (card->is_visible())
        exit_minimode(host);
    else
        enter_minimode(host);
}

std::vector<CommandRow> minimode_commands() {
    return {
        {.name = "enter_minimode", .handler = enter_command},
        {.name = "exit_minimode", .handler = exit_command},
        {.name = "toggle_minimode", .handler = toggle_command},
    };
}

}  // namespace ulvo

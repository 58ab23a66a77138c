// Swapping the main window for the mini-mode card and back.
#pragma once

#include <vector>

#include "lib/command.hpp"

namespace ulvo {

class HostState;

inline constexpr const char* kMinimodeWindowLabel = "minimode";

// Hides the main window and shows the card, focused. Without a card window the main window stays:
// hiding it would leave nothing on screen to come back from.
void enter_minimode(HostState& host);

// Hides the card and shows the main window, focused, whether or not the card was showing.
void exit_minimode(HostState& host);

// The card showing: leave mini mode; hidden: enter it; no card window: nothing.
void toggle_minimode(HostState& host);

// The module's command rows, in table order.
std::vector<CommandRow> minimode_commands();

}  // namespace ulvo

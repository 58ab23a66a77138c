// The desktop's open and save dialogs, shown for the UI.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "lib/command.hpp"
#include "platform/shell.hpp"

namespace ulvo {

// Extensions a filter can use: not empty, not "*", not starting with ".".
std::vector<std::string> usable_extensions(const std::vector<std::string>& extensions);

// The filters of an options record, those without a usable extension dropped.
std::vector<platform::FileFilter> dialog_filters(const Json& options);

struct SaveTarget {
    std::string folder;
    std::string file_name;
};

// Splits a save dialog's default path at its last "/" or "\" into starting folder and name.
SaveTarget split_save_default(const std::string& default_path);

platform::FileDialogRequest open_dialog_request(const Json& options);
platform::FileDialogRequest save_dialog_request(const Json& options);

// Field checks of the two option records, for the argument decoding.
std::optional<std::string> check_open_dialog_options(const Json& options);
std::optional<std::string> check_save_dialog_options(const Json& options);

// The module's command rows, in table order.
std::vector<CommandRow> dialog_commands();

}  // namespace ulvo

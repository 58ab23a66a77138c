// Puts a new executable in place of the running one: written beside it, synced, made executable
// and renamed over it, so the path holds either the old or the whole new program.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "commands/updates/update_reason.hpp"

namespace ulvo {

// Why the program could not be put in place, or nullopt once the new program is there.
std::optional<UpdateReason> install_executable(const std::string& executable_path, std::string_view program);

// Whether a file name is one of install_executable's temporary names.
bool is_update_leftover_name(std::string_view name);

// Deletes what an install cut short (the process killed between writing and renaming) left
// beside the program: regular files of the temporary name owned by this user. The count removed.
size_t remove_update_leftovers(const std::string& executable_path);

}  // namespace ulvo

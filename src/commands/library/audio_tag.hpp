// Writing tags, covers and lyrics into downloaded audio files.
#pragma once

#include "lib/command.hpp"

namespace ulvo {

// The module's command rows, in table order.
std::vector<CommandRow> audio_tag_commands();

}  // namespace ulvo

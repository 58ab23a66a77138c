// Local music files: folder scans, tags, embedded covers and lyric files beside a track.
#pragma once

#include "lib/command.hpp"

namespace ulvo {

// The module's command rows, in table order.
std::vector<CommandRow> local_meta_commands();

}  // namespace ulvo

// The library backup on a WebDAV server: connection test, upload and download.
#pragma once

#include "lib/command.hpp"

namespace ulvo {

// The module's command rows, in table order.
std::vector<CommandRow> webdav_commands();

}  // namespace ulvo

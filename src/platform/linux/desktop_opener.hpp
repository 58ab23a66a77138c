// Handing addresses and files to the desktop's default applications and its file manager.
#pragma once

#include <string>

#include "platform/shell.hpp"

namespace ulvo::platform::linux_gtk {

// Launches the default handler of `uri` (GIO's mime and scheme associations).
ShellError launch_default_for_uri(const std::string& uri);

// Launches the default application of a local file or folder.
ShellError launch_default_for_path(const std::string& path);

// Asks org.freedesktop.FileManager1 on the session bus to show the item selected in its folder.
ShellError show_item_with_file_manager(const std::string& path);

}  // namespace ulvo::platform::linux_gtk

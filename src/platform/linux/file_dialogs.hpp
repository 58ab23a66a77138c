// How the open and save dialogs decide which files a filter offers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ulvo::platform::linux_gtk {

// Whether the file's name, taken as the bytes the file system holds, ends in a dot and one of the
// extensions (ASCII letters in any case). The dialog's own patterns see only the name as it is
// shown, which for a name that is not UTF-8 carries a note after the extension.
bool file_name_has_extension(std::string_view path, const std::vector<std::string>& extensions);

}  // namespace ulvo::platform::linux_gtk

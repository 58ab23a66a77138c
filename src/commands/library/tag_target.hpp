// The file a tag write replaces: the real file behind the name the user gave, held against the
// writes of other copies of the player, and checked to be the very file that was read before its
// tagged copy takes its place.
#pragma once

#include <optional>
#include <string>

#include "lib/regular_file.hpp"

namespace ulvo {

// The real location of `path` with every symbolic link on the way resolved: the tagged copy must
// replace the file a link points at, not the link. The error text names `path`.
std::optional<std::string> real_location(const std::string& path, std::string& real);

// The real file, open and locked against other processes' tag writes until the object goes.
struct TagTarget {
    std::string path;
    RegularFile file;  // its `info` is what was read: compared again before the file is replaced
};

// Opens and locks the file at `real` (found by real_location from the user's `path`, which every
// error text names), waiting while another copy of the player writes it. Refused when the file
// has more than one name: the copy would take the place of one and leave the others behind.
std::optional<std::string> claim_tag_target(const std::string& real, const std::string& path, TagTarget& target);

// Whether `target.path` still names the file that was claimed, unchanged: same device and inode,
// same size, modification and change time. Another program may have saved or renamed over it
// meanwhile.
bool still_as_claimed(const TagTarget& target);

}  // namespace ulvo

// Checking an MP4 file's atom sizes before the tag library rewrites it. The library trusts every
// declared size: a size larger than the file turns into that many real bytes written out, or into
// an allocation of gigabytes, and an atom that overlaps its neighbours is saved as a file nothing
// can read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ulvo {

// Walks the atom tree of the open file `fd` (`file_size` bytes) through the same containers the
// tag library descends into, reading only atom headers. Nothing when every atom's size fits its
// parent and the children of each container fill it exactly; otherwise what is wrong (for the log).
// Depth and the number of atoms are bounded, so a hostile file costs at most a few hundred
// thousand small reads.
std::optional<std::string> check_mp4_atoms(int fd, uint64_t file_size);

}  // namespace ulvo

// Checking an MP4 file's atom sizes before the tag library reads or rewrites it. The library trusts
// every declared size: a size larger than the file turns into that many real bytes written out, or
// into an allocation of gigabytes, and an atom that overlaps its neighbours is saved as a file
// nothing can read. It also descends into nested containers by recursion, so a long enough chain of
// them ends the process.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ulvo {

// Whether the tag library will take the file for an MP4 one: by its extension (".m4a", any case)
// or by an "ftyp" atom at its start.
bool looks_like_mp4(int fd, const std::string& extension);

// Whether the file starts with an "ftyp" atom, as every MP4 file written this century does.
bool starts_with_file_type(int fd);

// Walks the atom tree of the open file `fd` (`file_size` bytes) the way the tag library does when
// it reads the file, reading only atom headers. Nothing when the walk stays within a bounded depth
// and number of atoms; otherwise what is wrong (for the log). Sizes that do not add up are left to
// the library's reader, which copes with them.
std::optional<std::string> check_mp4_nesting(int fd, uint64_t file_size);

// An item of the tag list: its name ("----" items as "----:" and their own name) and its texts
// (each followed by a NUL), the bytes as they are in the file.
struct Mp4Item {
    std::string name, text;
    auto operator<=>(const Mp4Item&) const = default;
};

// What a tag write must leave as it was: where the media data of every chunk and fragment lies,
// and the items of the tag list.
struct Mp4Layout {
    std::vector<uint64_t> media_offsets;  // chunk offsets, then fragments' absolute base offsets
    std::vector<Mp4Item> items;
};

// Walks the atom tree of the open file `fd` (`file_size` bytes) through the same containers the
// tag library descends into, reading only atom headers and the offset tables. The layout when every
// atom's size fits its parent and the children of each container fill it exactly; otherwise what
// is wrong (for the log). Depth and the number of atoms are bounded, so a hostile file costs at
// most a few hundred thousand small reads.
struct Mp4Check {
    std::optional<Mp4Layout> layout;
    std::string failure;
};
Mp4Check check_mp4_atoms(int fd, uint64_t file_size);

}  // namespace ulvo

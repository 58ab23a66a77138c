// What a tag write must leave as it was, read from the file's own bytes apart from the tag library:
// the audio around the tags, and the items the library may not have understood (it drops what it
// cannot read when it saves).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ulvo::tag_keep {

// A range of bytes of a file, [begin, end).
struct Span {
    uint64_t begin = 0, end = 0;
};

// The audio of an MP3 file: after the ID3v2 tag at its start, before the APE and ID3v1 tags at its
// end. A footer the header announces counts only when it is there.
std::optional<Span> mp3_audio(int fd, uint64_t size);

// The audio frames of a FLAC file: after its metadata blocks, before an ID3v1 tag at its end.
std::optional<Span> flac_audio(int fd, uint64_t size);

// The contents of a FLAC file's blocks of one type, in order: its Vorbis comment blocks (a file
// may hold more than one, which the tag library merges into the first) or its picture blocks.
enum class FlacBlock { Comment = 4, Picture = 6 };
std::optional<std::vector<std::string>> flac_blocks_of(int fd, uint64_t size, FlacBlock type);

// Whether the two spans hold the same bytes.
bool same_bytes(int fd_a, Span a, int fd_b, Span b);

// The fields of a Vorbis comment (the vendor string onwards) as upper-case key and value, in their
// order: as many as the count says while each fits in the block. An entry without a name (no "="
// or nothing before it) comes out whole, under a name no real field has; so does a mark where an
// entry's length runs past the block.
using Field = std::pair<std::string, std::string>;
std::vector<Field> vorbis_fields(std::string_view block);

// The frames of an ID3v2.3 or 2.4 tag at the start of the file: their identifiers and values, and
// whether any of them cannot be read as it is (encrypted, or a text frame whose text is not valid
// in the encoding it names). A value is what a reader sees: texts decoded (so a frame saved in
// another encoding compares equal), link addresses without a closing terminator, other frames by
// their bytes. `version` is the tag's (2, 3 or
// 4; 0 for no tag); frames are listed for 3 and 4 only. `damaged` is set when a frame's size runs
// past the end of the tag, when frames follow what reads as padding, or when the header holds
// bytes no tag has (a version other than 2, 3 or 4, a revision of 0xFF, a size byte with its top
// bit set).
struct Id3Frame {
    std::string id, value;
    bool front_cover = false;
    auto operator<=>(const Id3Frame&) const = default;
};
struct Id3Frames {
    int version = 0;
    std::vector<std::string> ids;
    std::vector<Id3Frame> frames;
    bool unreadable = false;
    bool damaged = false;
};
Id3Frames id3v2_frames(int fd, uint64_t size);

// Where the ID3v2 tag at the start of the file ends (its footer included); 0 without one.
uint64_t leading_id3v2_end(int fd, uint64_t size);

// Whether the ID3v2 tags the tag library would read in the file (at its start, or in the ID3 chunk
// of a WAV or AIFF file) hold chapter frames nested no deeper than a real file's. The library
// reads nested frames by recursion, so a long enough chain ends the process.
bool id3v2_nesting_ok(int fd, uint64_t size);

}  // namespace ulvo::tag_keep

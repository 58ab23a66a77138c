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

// The content of a FLAC file's Vorbis comment block; empty when it has none.
std::optional<std::string> flac_comment_block(int fd, uint64_t size);

// Whether the two spans hold the same bytes.
bool same_bytes(int fd_a, Span a, int fd_b, Span b);

// The fields of a Vorbis comment (the vendor string onwards) as upper-case key and value, in their
// order: as many as the count says while each fits in the block.
using Field = std::pair<std::string, std::string>;
std::vector<Field> vorbis_fields(std::string_view block);

// The frames of an ID3v2.3 or 2.4 tag at the start of the file, as their identifiers, and whether
// any of them cannot be read as it is: encrypted, or a text frame whose text is not valid in the
// encoding it names. Nothing for another version or no tag.
struct Id3Frames {
    std::vector<std::string> ids;
    bool unreadable = false;
};
Id3Frames id3v2_frames(int fd, uint64_t size);

// Whether the ID3v2 tags the tag library would read in the file (at its start, or in the ID3 chunk
// of a WAV or AIFF file) hold chapter frames nested no deeper than a real file's. The library
// reads nested frames by recursion, so a long enough chain ends the process.
bool id3v2_nesting_ok(int fd, uint64_t size);

// The identifier an ID3v2.3 frame is saved under as ID3v2.4; empty for the frames 2.4 has no
// place for.
std::string id3v24_id(const std::string& id);

}  // namespace ulvo::tag_keep

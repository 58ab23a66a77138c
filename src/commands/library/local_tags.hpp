// Reading what a local audio file says about itself: tags, duration, embedded lyric and picture.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace ulvo::local {

// What a read keeps of a tag's text: a title or a name is never this long in a real file, and a
// scan of files that say megabytes there must not carry them into the library and the page.
inline constexpr size_t kMaxTagTextBytes = 1024;
// An embedded lyric, cut there: the lyric of a whole album stays far below it.
inline constexpr size_t kMaxLyricBytes = 1024 * 1024;
// A picture larger than this is not exported as a cover.
inline constexpr size_t kMaxPictureBytes = 16 * 1024 * 1024;

struct AudioMeta {
    // None when missing or only white space; cut to kMaxTagTextBytes.
    std::optional<std::string> title, artist, album;
    std::optional<double> duration;  // seconds in whole milliseconds; none when zero
};

struct Picture {
    std::string mime_type;
    std::vector<unsigned char> data;
};

// Each reads the file at `path` (bytes, as the system names it); the error is a text.
struct MetaOutcome {
    std::optional<AudioMeta> meta;
    std::string error;
    // The read was given up on at its deadline: trying an unchanged file again costs as long again.
    bool timed_out = false;
};
MetaOutcome read_audio_meta(const std::string& path);

struct LyricOutcome {
    std::optional<std::string> lyric;  // none when the tag holds none or only white space
    std::string error;
    bool ok = true;
};
LyricOutcome read_embedded_lyric(const std::string& path);

struct PictureOutcome {
    std::optional<Picture> picture;  // none when the file has no (non-empty) picture
    std::string error;
    bool ok = true;
};
PictureOutcome read_embedded_picture(const std::string& path);

}  // namespace ulvo::local

// Reading what a local audio file says about itself: tags, duration, embedded lyric and picture.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ulvo::local {

struct AudioMeta {
    std::optional<std::string> title, artist, album;  // none when missing or only white space
    std::optional<double> duration;                   // seconds in whole milliseconds; none when zero
};

struct Picture {
    std::string mime_type;
    std::vector<unsigned char> data;
};

// Each reads the file at `path` (bytes, as the system names it); the error is a text.
struct MetaOutcome {
    std::optional<AudioMeta> meta;
    std::string error;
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

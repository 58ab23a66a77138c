// The cache of covers exported from local audio files: one file per audio file's version (its
// modification time and size), reused until the file changes, aged out after 30 days.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "commands/library/local_tags.hpp"

namespace ulvo::local {

// The cached cover's name before the dot, for the audio file's text path, time and size.
std::string cover_stem(const std::string& path_text, uint64_t mtime_ms, uint64_t size);

// The audio file's name made safe for a file name: control characters and <>:"/\|?* become "_",
// cut to 48 characters, "cover" appended when nothing but underscores is left.
std::string cover_name_part(const std::string& file_name);

// The picture's file extension: from its MIME type, else guessed from its first bytes.
std::string picture_extension(const std::string& mime_type, const std::vector<unsigned char>& data);
std::string sniff_picture_extension(const std::vector<unsigned char>& data);

struct ExportOutcome {
    std::optional<std::string> path;  // none: the file has no picture
    std::string error;
    bool ok = true;
};

// Reads the embedded picture of the file at a path (bytes).
using PictureReader = std::function<PictureOutcome(const std::string&)>;

// Exports the embedded cover of the audio file at `path_text` into `cache_folder`, reading it
// with `read` only when the cache has no copy yet.
ExportOutcome export_cover(const std::filesystem::path& cache_folder, const std::string& path_text,
                           const PictureReader& read);

}  // namespace ulvo::local

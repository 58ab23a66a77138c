// Putting a lyric and a cover into the working copy of an audio file with the tag library, and
// checking the result against the file it was copied from. Runs inside a tag worker, never in the
// player: a damaged file can crash the library.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ulvo::tag_write {

struct Cover {
    std::string bytes;
    std::string mime;
};

// What to write; absent parts leave the file's own items alone.
struct TagChange {
    std::optional<std::string> lyrics;
    std::optional<Cover> cover;
};

inline constexpr const char* kDamagedText = "音频文件结构异常，未写入标签：";
inline constexpr const char* kGrowthText = "写入标签会使文件异常增大，未写入标签：";

// Writes `change` into `working`, the copy of the audio file `path` (named in every error text)
// that held `original_size` bytes; the error text, or nothing when the copy may replace the file.
std::optional<std::string> write_and_check(const std::string& working, const std::string& path, const TagChange& change,
                                           uint64_t original_size);

}  // namespace ulvo::tag_write

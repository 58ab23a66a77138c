// Walking a music folder for audio files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ulvo::local {

struct FoundFile {
    std::string path;  // text (see byte_path.hpp)
    uint64_t size = 0;
    uint64_t mtime_ms = 0;  // 0 when unknown or before the epoch
};

struct ScanOutcome {
    std::vector<FoundFile> files;
    std::optional<std::string> error;  // the chosen folder itself could not be read
};

// The key a path is compared by: trailing slashes removed, a path of only slashes kept as "/".
std::string exclusion_key(const std::string& path);

// Whether `entry_key` is `excluded_key` or lies under it.
bool is_excluded(const std::string& entry_key, const std::string& excluded_key);

// Lists the regular files under `folder` (text path) whose extension from the last dot, lower-cased,
// is one of `extensions` (lower-cased, with their dot). Links are never followed; folders deeper than
// 16 levels below `folder` are not read; unreadable folders and entries inside are skipped. A folder
// that is missing or unreadable itself fails the scan, so the library keeps what it had (an unmounted
// disk looks exactly like that).
ScanOutcome scan_folder(const std::string& folder, const std::vector<std::string>& excluded,
                        const std::vector<std::string>& extensions);

}  // namespace ulvo::local

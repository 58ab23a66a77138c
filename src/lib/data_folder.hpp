// Upkeep of the application's own data folder: owner-only permissions, and no temporary files
// left behind by a copy of the app that crashed mid-write.
#pragma once

#include <chrono>
#include <filesystem>

namespace ulvo {

inline constexpr unsigned kPrivateFolderMode = 0700;
inline constexpr unsigned kPrivateFileMode = 0600;

// Whether the path lies inside the folder (compared lexically, after normalisation).
bool is_inside(const std::filesystem::path& path, const std::filesystem::path& folder);

// Gives every folder under `root` (itself included) mode 0700 and every file 0600, removes stale
// temporary files of the app's own naming ("<name>.<pid>-<n>.tmp" of a process that is gone,
// "<name>.json.tmp" untouched for longer than `settled`), and never follows a link. Bounded in
// depth; errors are skipped.
void tidy_data_folder(const std::filesystem::path& root, std::chrono::seconds settled = std::chrono::seconds(30));

// The same, on a thread of its own: start-up does not wait for it.
void tidy_data_folder_in_background(std::filesystem::path root);

}  // namespace ulvo

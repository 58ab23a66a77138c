// Upkeep of the application's own data folder: owner-only permissions, and no temporary files
// left behind by a copy of the app that crashed mid-write.
#pragma once

#include <chrono>
#include <filesystem>

#include "lib/app_paths.hpp"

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

// At start-up, before anything writes there: creates the user-data, cache and web view folders
// with mode 0700 and tightens those that exist (their top only; the rest follows in the background).
void make_private_folders(const AppPaths& paths);

// Like tidy_data_folder without removing anything: every folder 0700, every file 0600.
void tighten_tree(const std::filesystem::path& root);

// At start-up, on a thread of its own so that nothing waits for it: tidies the user-data folder and
// tightens everything in the cache and web view folders, which WebKit fills.
void tidy_data_folder_in_background(const AppPaths& paths);

// Mode 0700 for an existing folder (not through a link); nothing else.
void tighten_folder(const std::filesystem::path& folder);

}  // namespace ulvo

// Removing a folder tree of any depth. The standard library's removal keeps one open descriptor
// per level and fails with "Too many open files" on a tree a few thousand folders deep; this one
// holds at most three descriptors whatever the depth, and never follows a link.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace ulvo {

// Removes `path` and everything below it; a link (at the top or anywhere below) is removed as a
// link. A missing path is no error. The error text of the first entry that could not be removed.
std::optional<std::string> remove_tree(const std::filesystem::path& path);

}  // namespace ulvo

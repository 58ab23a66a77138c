// Theme pack archives: zip files (".mftheme" or ".zip") whose entries are stored or deflated.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "commands/main_window/theme_pack_folder.hpp"

namespace ulvo {

inline constexpr uint64_t kMaxArchiveBytes = 50ull << 20;
inline constexpr const char* kArchiveTooLarge = "Theme pack archive is too large";

struct ZipEntry {
    std::vector<std::string> segments;  // the checked, normalised name
    uint16_t method = 0;
    std::string_view data;  // the entry's stored bytes inside the archive
};

struct ZipListing {
    std::vector<ZipEntry> entries;     // in central-directory order
    std::vector<std::string> skipped;  // raw names of entries that are never written
};

// Reads the central directory. Folders, links and names that could leave the pack (absolute,
// drive, ".." or backslash) are skipped; a damaged archive, an unknown method or more entries
// than the budget allows fail with the error text.
std::variant<ZipListing, std::string> list_zip_entries(std::string_view archive, const PackBudget& budget = {});

// Writes every listed entry into the pack folder, inflating as a stream; the first failure stops.
std::optional<std::string> extract_zip_entries(const ZipListing& listing, PackFolder& folder);

}  // namespace ulvo

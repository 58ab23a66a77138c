// The configuration file on disk: where it lives, how it is read, written and moved aside.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/json.hpp"

namespace ulvo {

// "app-config.json" in the given user-data folder ("." when the folder is unknown). The folder is
// created (0700) on every call; a failure to create it shows up at the next read or write.
std::filesystem::path config_file_path(const std::filesystem::path& user_data);

// "app-config.json" becomes "app-config.json.tmp": beside the file, same name plus ".tmp".
std::filesystem::path temporary_path_for(const std::filesystem::path& file);

// Repaired: the file held bytes that are not UTF-8, each read as U+FFFD; everything else in it is
// as stored.
enum class StoredKind { Missing, Parsed, Repaired, Corrupt };

struct StoredConfig {
    StoredKind kind = StoredKind::Missing;
    Json value;  // null unless Parsed or Repaired
};

// Reads and parses the file; never throws. Anything but a regular file holding a JSON object
// (a folder, a FIFO, broken JSON, an array, a document nested past 64 levels) is Corrupt.
StoredConfig read_stored_config(const std::filesystem::path& file);

// Whether the value nests deeper than a stored configuration may (arrays and objects count).
bool deeper_than_config_allows(const Json& value);

// The keys of a configuration object whose values are far longer, as JSON text, than their
// setting can use (a brand name of megabytes): such a value counts as one of the wrong type.
std::vector<std::string> overlong_config_keys(const Json& config);

// Renames an unreadable file to "<name>.corrupt-<milliseconds since epoch>" so that nothing writes
// over the user's old settings; the new path, or the rename's error text.
struct MovedAside {
    std::optional<std::filesystem::path> moved_to;
    std::string error;
};
MovedAside move_aside(const std::filesystem::path& file);

// Copies the file beside itself ("<file>.too-long-<time>", 0600) before a read drops values from
// it, so that the next write keeps nothing from the user that is not also kept there.
MovedAside copy_aside(const std::filesystem::path& file);

// Copies the file as it is to "<file>.corrupt-<time>" (0600) before a read replaces bytes in it.
MovedAside copy_corrupt_aside(const std::filesystem::path& file);

// Two-space indentation, members sorted by key bytes at every depth, no final newline. Throws
// Json::exception for text that is not valid UTF-8.
std::string serialize_config(const Json& value);

// Writes the bytes to "<file>.tmp" (0600), syncs it and renames it over the file. Only when the
// rename itself fails is the file written in place. An error text when nothing could be written.
std::optional<std::string> write_file_atomically(const std::filesystem::path& file, const std::string& bytes);

}  // namespace ulvo

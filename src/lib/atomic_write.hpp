// Replacing a file so that readers, and a crash at any moment, see either the old content or the
// new one, never a mix.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace ulvo {

// Why a write failed, as the user is told: a Chinese reason for the failures a user can mend (a
// read-only or full disk, missing rights, a size limit), then "：" and the system's description;
// the system's description alone for any other.
std::string write_error_text(int code);

// What the user is told of a write_error_text: its Chinese reason alone where it has one (the
// system's own words are for the diagnostic log), else the whole text.
std::string write_error_reason(const std::string& error_text);

// Writes `bytes` to a temporary file beside `target`, flushes it to disk and renames it onto the
// target (the rename is tried three times, 20 ms and 40 ms apart). Returns the error text of the
// step that failed, or nothing on success. `mode` applies to a newly created file, less the umask.
std::optional<std::string> write_atomic(const std::filesystem::path& target, std::span<const uint8_t> bytes,
                                        mode_t mode = 0666);

// The same with the temporary file's content written by `fill` (a copy, for example); `fill`
// gets the open descriptor and returns an error text or nothing.
std::optional<std::string> write_atomic_with(const std::filesystem::path& target, mode_t mode,
                                             const std::function<std::optional<std::string>(int fd)>& fill);

// Creates or truncates `path`, writes `bytes` and flushes them to disk before closing.
std::optional<std::string> write_file_synced(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                                             mode_t mode = 0666);

// Adds `bytes` at the end of `path` (created when missing) and flushes them to disk. Not atomic:
// callers assemble a file under a temporary name this way and rename it onto its target.
std::optional<std::string> append_file_synced(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                                              mode_t mode = 0666);

// Flushes a folder's entries, so that a rename inside it survives a crash.
void sync_folder(const std::filesystem::path& folder);

// How many atomic writes of this process are under way (their temporary file exists or is being
// made). Any thread.
size_t atomic_writes_under_way();

// For the process's last moment, when it ends with writes still under way: removes their
// temporary files, so that the folder keeps only the old documents; those writes and any write
// started later fail. Any thread.
void abandon_atomic_writes();

// The temporary name a write with sequence number `sequence` uses in this process.
std::filesystem::path atomic_temp_path(const std::filesystem::path& target, uint64_t sequence);

}  // namespace ulvo

// Reading a whole file that must be an ordinary one. Opened without blocking, so that a FIFO put
// where a file belongs cannot hang the reader and a device such as /dev/zero cannot fill memory.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace ulvo {

inline constexpr const char* kNotRegularFile = "not a regular file";

enum class ReadFailure { None, Missing, NotRegular, TooLarge, Io };

struct FileRead {
    std::string content;
    ReadFailure failure = ReadFailure::None;
    std::string error;  // the system's description, or kNotRegularFile, or `too_large`
    bool ok() const { return failure == ReadFailure::None; }
};

// A regular file open for reading; closed with the object.
struct RegularFile {
    int fd = -1;
    int open_error = 0;  // errno of a failed open
    struct stat info {};
    RegularFile() = default;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;
    ~RegularFile();
};

// Opens `path` for reading: the system's description on failure, kNotRegularFile for anything
// but a regular file.
std::optional<std::string> open_regular_file(const std::filesystem::path& path, RegularFile& file);

// The whole content, refused past `limit` bytes (also when the file grows while being read).
FileRead read_regular_file(const std::filesystem::path& path, uint64_t limit, const std::string& too_large);

}  // namespace ulvo

// Opening a local file for an HTTP answer with an optional single byte range. The file is opened
// once and every later step works on that descriptor, so a path swapped underneath cannot change
// what is served.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ulvo {

struct ByteRange {
    uint64_t start = 0;
    uint64_t length = 0;
};

// Parses a "Range" header against a file of `total` bytes. nullopt: no usable range (serve the
// whole file). A range that is syntactically valid but outside the file yields length 0.
std::optional<ByteRange> parse_range(const std::string& header, uint64_t total, bool* unsatisfiable);

class OpenedRange {
  public:
    OpenedRange() = default;
    OpenedRange(OpenedRange&& other) noexcept;
    OpenedRange& operator=(OpenedRange&& other) noexcept;
    OpenedRange(const OpenedRange&) = delete;
    OpenedRange& operator=(const OpenedRange&) = delete;
    ~OpenedRange();

    int status = 404;  // 200, 206, 404 (missing, unreadable or not a regular file) or 416
    int fd = -1;       // positioned at `start` for 200 and 206
    uint64_t start = 0;
    uint64_t length = 0;
    uint64_t total = 0;

    // Gives up ownership of the descriptor.
    int release();
};

OpenedRange open_file_range(const std::string& path, const std::optional<std::string>& range_header);

// The content type a local file is served with, chosen by its extension (any case).
const char* media_type_for_file(std::string_view path);

}  // namespace ulvo

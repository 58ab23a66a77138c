// The UI files stored inside the executable, each one brotli-compressed on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ulvo::platform {

struct EmbeddedFile {
    std::string_view path;  // request path, e.g. "/mainWindow.html"
    size_t raw_size;
    const uint8_t* data;  // one complete brotli stream
    size_t size;
};

class EmbeddedTable {
  public:
    virtual ~EmbeddedTable() = default;
    virtual const EmbeddedFile* find(std::string_view path) const = 0;
    virtual std::span<const EmbeddedFile> files() const = 0;
    // CSP sources ('sha256-...') of the pages' inline scripts, separated by blanks.
    virtual std::string_view inline_script_sources() const = 0;
};

// The table generated at build time from the web UI's output.
const EmbeddedTable& embedded_ui();

// Decompresses into a buffer of exactly the raw size; nullopt when the stream is damaged or
// its length differs from the recorded size.
std::optional<std::vector<uint8_t>> decompress(const EmbeddedFile& file);

// The media type the scheme answers with, chosen by the path's extension.
std::string_view mime_type_for(std::string_view path);

}  // namespace ulvo::platform

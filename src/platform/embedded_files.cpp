/*
 * Turns the table's compressed entries back into their bytes, and names the media type the scheme
 * serves for a path.
 */
#include "platform/embedded_files.hpp"

#include <brotli/decode.h>

#include <array>
#include <utility>

namespace ulvo::platform {

// The output buffer is exactly raw_size long, so the decoder cannot write past the recorded
// length.
std::optional<std::vector<uint8_t>> decompress(const EmbeddedFile& file) {
    std::vector<uint8_t> out(file.raw_size);
    size_t out_size = out.size();
    // One spare byte would reveal a stream longer than recorded; the decoder reports that as
    // "needs more output", which counts as damage here.
    if (BrotliDecoderDecompress(file.size, file.data, &out_size, out.data()) != BROTLI_DECODER_RESULT_SUCCESS)
        return std::nullopt;
    // A shorter stream still decodes successfully; this check rejects it.
    if (out_size != file.raw_size) return std::nullopt;
    return out;
}

std::string_view mime_type_for(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kTypes{{
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".png", "image/png"},
        {".svg", "image/svg+xml"},
        {".webp", "image/webp"},
        {".woff2", "font/woff2"},
        {".ico", "image/x-icon"},
        {".wasm", "application/wasm"},
        {".txt", "text/plain; charset=utf-8"},
    }};
    // The first suffix that matches wins, and the match is case-sensitive: "/logo.PNG" finds no
    // entry and is served as application/octet-stream.
    for (const auto& [ext, type] : kTypes)
        if (path.size() >= ext.size() && path.substr(path.size() - ext.size()) == ext) return type;
    return "application/octet-stream";
}

}  // namespace ulvo::platform

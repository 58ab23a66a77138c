// The file route of the relay: the web view's audio element cannot open asset addresses, so local
// tracks reach it over loopback HTTP with byte ranges. The path is opened once and only that
// descriptor is served.
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "commands/playback/forwarder_relay.hpp"
#include "lib/byte_path.hpp"
#include "lib/file_range.hpp"

namespace ulvo::forwarder {

namespace {

constexpr size_t kFileChunkBytes = 64 * 1024;

void stream_range(const RequestContext& context, ReplyWriter& writer, const OpenedRange& opened) {
    std::vector<char> buffer(kFileChunkBytes);
    uint64_t offset = opened.start;
    uint64_t left = opened.length;
    while (left > 0 && !context.stopping.load()) {
        const size_t wanted = size_t(std::min<uint64_t>(left, buffer.size()));
        const ssize_t got = ::pread(opened.fd, buffer.data(), wanted, off_t(offset));
        if (got < 0 && errno == EINTR) continue;
        // A file that shrank underneath ends the reply short; the reader sees the length unmet.
        if (got <= 0) return;
        if (!writer.send_body(buffer.data(), size_t(got))) return;
        offset += uint64_t(got);
        left -= uint64_t(got);
    }
}

}  // namespace

void serve_file(const RequestContext& context, int fd, const RequestHead& request, const std::string& path_text) {
    if (path_text.empty() || path_text.front() != '/')
        return respond_plain(fd, 400, "file path must be absolute", context.config.origin);
    // A local track whose name is not UTF-8 arrives with its bytes escaped (see byte_path.hpp).
    const std::string path = resolve_text_path(path_text);
    const OpenedRange opened = open_file_range(path, request.header("range"));
    if (opened.status == 404) return respond_plain(fd, 404, "file not found", context.config.origin);
    HeaderList headers{
        {"Access-Control-Allow-Origin", context.config.origin},
        {"Content-Type", media_type_for_file(path)},
        {"Accept-Ranges", "bytes"},
    };
    ReplyWriter writer(fd, request);
    if (opened.status == 416) {
        headers.emplace_back("Content-Range", "bytes */" + std::to_string(opened.total));
        writer.send_head(416, headers, 0, true);
        return;
    }
    if (opened.status == 206) {
        const uint64_t last = opened.start + opened.length - 1;
        headers.emplace_back("Content-Range", "bytes " + std::to_string(opened.start) + "-" + std::to_string(last) +
                                                  "/" + std::to_string(opened.total));
    }
    if (!writer.send_head(opened.status, headers, opened.length, true) || !writer.wants_body()) return;
    stream_range(context, writer, opened);
}

}  // namespace ulvo::forwarder

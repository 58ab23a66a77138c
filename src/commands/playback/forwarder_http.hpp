// The relay's side of HTTP/1.1 towards the web view: reading one request head from a socket and
// writing one reply (plain, fixed length, chunked or up to the close) back to it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "commands/playback/forwarder_query.hpp"

namespace ulvo::forwarder {

struct RequestHead {
    std::string method;
    std::string target;
    int minor_version = 1;  // HTTP/1.x
    HeaderList headers;

    // The first header of that name (any case).
    std::optional<std::string> header(std::string_view name) const;
    size_t header_count(std::string_view name) const;
};

enum class HeadError { Closed, Malformed, TooLarge };

inline constexpr size_t kMaxRequestHead = 64 * 1024;

// Parses a complete head (request line, header lines, blank line); nothing for a malformed one.
std::optional<RequestHead> parse_request_head(std::string_view text);

// Writes everything or fails with the socket's errno.
int send_all(int fd, std::string_view bytes);

enum class BodyFraming { None, Length, Chunked, UntilClose };

// One reply on a client connection; the connection closes after it.
class ReplyWriter {
  public:
    ReplyWriter(int fd, const RequestHead& request);

    // Chooses the framing from the length and the request (HEAD gets no body, HTTP/1.0 no chunks).
    bool send_head(int status, const HeaderList& headers, std::optional<uint64_t> length, bool status_has_body);
    bool send_body(const char* data, size_t size);
    bool finish();  // the closing chunk when chunked

    bool wants_body() const { return framing_ != BodyFraming::None; }
    int error() const { return error_; }

  private:
    int fd_;
    bool head_only_;
    bool chunks_allowed_;
    BodyFraming framing_ = BodyFraming::None;
    int error_ = 0;
};

// A short text reply; failures to send it are ignored.
void respond_plain(int fd, int status, std::string_view text, std::string_view origin);

std::string_view reason_phrase(int status);
// The name of a socket error's kind, as written to the diagnostic log ("TimedOut", ...).
std::string error_kind_name(int error);
// The web view closing its side: a broken pipe or an aborted, refused or reset connection.
bool is_peer_gone(int error);

}  // namespace ulvo::forwarder

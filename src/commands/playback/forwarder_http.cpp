/*
 * Parses a request head line by line into method, target, version and header pairs, refusing
 * anything outside a strict HTTP/1.0 or 1.1 form, and writes replies back to the socket. A
 * ReplyWriter serves one request: send_head chooses the body framing and must run before
 * send_body, and finish adds the closing chunk only for chunked bodies. Every write goes through
 * send_vector, which retries interrupted and partial sendmsg calls until all buffers are out and
 * returns the errno on failure. reason_phrase, error_kind_name and is_peer_gone turn numbers into
 * the text used in replies and logs.
 */
#include "commands/playback/forwarder_http.hpp"

#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace ulvo::forwarder {

namespace {

// The header count is checked in parse_request_head; a head with more header lines than this is
// refused as malformed, even when it fits in kMaxRequestHead.
constexpr size_t kMaxHeaderLines = 200;

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The line must be method, target and version separated by single spaces. For "GET /a b HTTP/1.1",
// first_space is 3 and second_space is 6, so the version becomes "b HTTP/1.1" and the line is
// refused.
bool parse_request_line(std::string_view line, RequestHead& head) {
    const auto first_space = line.find(' ');
    if (first_space == std::string_view::npos) return false;
    const auto second_space = line.find(' ', first_space + 1);
    if (second_space == std::string_view::npos) return false;
    head.method = std::string(line.substr(0, first_space));
    head.target = std::string(line.substr(first_space + 1, second_space - first_space - 1));
    const std::string_view version = line.substr(second_space + 1);
    if (!valid_header_name(head.method) || head.target.empty()) return false;
    // Space, control bytes and DEL in the target are refused, so the target cannot carry a hidden
    // second token.
    for (char c : head.target)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return false;
    if (version == "HTTP/1.1") {
        head.minor_version = 1;
    } else if (version == "HTTP/1.0") {
        head.minor_version = 0;
    } else {
        return false;
    }
    return true;
}

bool parse_header_line(std::string_view line, RequestHead& head) {
    // The name is everything before the first colon, so "Host : x" gives the name "Host ", which
    // fails the token check. Only the value is trimmed of spaces and tabs.
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = trim_blanks(line.substr(colon + 1));
    // A name followed by blanks, or a folded continuation line, is refused as request smuggling.
    if (!valid_header_name(name) || !valid_header_value(value)) return false;
    head.headers.emplace_back(std::string(name), std::string(value));
    return true;
}

// sendmsg may write only part of the data. After each call, the iovecs that were fully sent are
// skipped and the partly sent one is advanced; the caller's iovec array is modified in place.
// Example: with parts of 5 and 10 bytes and 7 sent, the first part is dropped, left becomes 2, and
// the second part starts 2 bytes in with 8 left.
int send_vector(int fd, iovec* parts, int count) {
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = size_t(count);
    while (message.msg_iovlen > 0) {
        // MSG_NOSIGNAL makes a write to a closed peer return EPIPE instead of raising SIGPIPE.
        const ssize_t sent = ::sendmsg(fd, &message, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        size_t left = size_t(sent);
        while (message.msg_iovlen > 0 && left >= message.msg_iov->iov_len) {
            left -= message.msg_iov->iov_len;
            ++message.msg_iov;
            --message.msg_iovlen;
        }
        if (message.msg_iovlen > 0) {
            message.msg_iov->iov_base = static_cast<char*>(message.msg_iov->iov_base) + left;
            message.msg_iov->iov_len -= left;
        }
    }
    return 0;
}

}  // namespace

// Both names are lowercased before comparing, and the first header in arrival order that matches
// wins.
std::optional<std::string> RequestHead::header(std::string_view name) const {
    const std::string wanted = lower_ascii(name);
    for (const auto& [key, value] : headers)
        if (lower_ascii(key) == wanted) return value;
    return std::nullopt;
}

size_t RequestHead::header_count(std::string_view name) const {
    const std::string wanted = lower_ascii(name);
    return size_t(std::count_if(headers.begin(), headers.end(),
                                [&](const auto& header) { return lower_ascii(header.first) == wanted; }));
}

// Every line must end in CRLF; text that runs out before the blank line yields nothing. The first
// line is the request line, and anything after the blank line is ignored.
std::optional<RequestHead> parse_request_head(std::string_view text) {
    RequestHead head;
    bool first = true;
    while (true) {
        const auto end = text.find("\r\n");
        if (end == std::string_view::npos) return std::nullopt;
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 2);
        if (first) {
            if (!parse_request_line(line, head)) return std::nullopt;
            first = false;
            continue;
        }
        // Two Host headers leave it to the reader which one counts: refused, as HTTP asks.
        if (line.empty()) return head.header_count("host") > 1 ? std::nullopt : std::optional(std::move(head));
        // The count is checked before each new line is added, so at most kMaxHeaderLines headers
        // are accepted and the next one refuses the whole head.
        if (head.headers.size() >= kMaxHeaderLines || !parse_header_line(line, head)) return std::nullopt;
    }
}

int send_all(int fd, std::string_view bytes) {
    // iovec takes a non-const pointer; send_vector changes only the iovec itself, never the bytes
    // it points at.
    iovec part{const_cast<char*>(bytes.data()), bytes.size()};
    return send_vector(fd, &part, 1);
}

ReplyWriter::ReplyWriter(int fd, const RequestHead& request)
    : fd_(fd), head_only_(request.method == "HEAD"), chunks_allowed_(request.minor_version >= 1) {}

bool ReplyWriter::send_head(int status, const HeaderList& headers, std::optional<uint64_t> length,
                            bool status_has_body) {
    // The status line always says HTTP/1.1, even when answering a 1.0 request. A status missing
    // from reason_phrase gets an empty reason.
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason_phrase(status)) + "\r\n";
    for (const auto& [name, value] : headers) head += name + ": " + value + "\r\n";
    // Framing is chosen in this order: Content-Length when the length is known, then chunked for
    // 1.1, then until-close. A status without a body gets no framing header at all.
    BodyFraming framing = BodyFraming::None;
    if (status_has_body) {
        if (length) {
            head += "Content-Length: " + std::to_string(*length) + "\r\n";
            framing = BodyFraming::Length;
        } else if (chunks_allowed_) {
            head += "Transfer-Encoding: chunked\r\n";
            framing = BodyFraming::Chunked;
        } else {
            // An HTTP/1.0 reader cannot take chunks; the end of the connection ends the body.
            framing = BodyFraming::UntilClose;
        }
    }
    head += "Connection: close\r\n\r\n";
    // A HEAD reply still carries the Content-Length or Transfer-Encoding header the GET would have
    // had, but framing_ stays None, so send_body and finish write nothing.
    framing_ = head_only_ ? BodyFraming::None : framing;
    error_ = send_all(fd_, head);
    return error_ == 0;
}

bool ReplyWriter::send_body(const char* data, size_t size) {
    // A zero-size call sends nothing. This matters for chunked framing, where an empty chunk would
    // read as the end of the body.
    if (size == 0 || framing_ == BodyFraming::None) return true;
    if (framing_ != BodyFraming::Chunked) {
        error_ = send_all(fd_, std::string_view(data, size));
        return error_ == 0;
    }
    char prefix[24];
    // The chunk size is written in lowercase hex, so 4096 bytes gives "1000\r\n". The size line,
    // the data and the trailing CRLF go out in one sendmsg sequence.
    const int prefix_length = std::snprintf(prefix, sizeof prefix, "%zx\r\n", size);
    iovec parts[3] = {
        {prefix, size_t(prefix_length)},
        {const_cast<char*>(data), size},
        {const_cast<char*>("\r\n"), 2},
    };
    error_ = send_vector(fd_, parts, 3);
    return error_ == 0;
}

bool ReplyWriter::finish() {
    // Length and UntilClose bodies end by their count or by the connection closing, so only
    // chunked framing needs the terminating zero chunk.
    if (framing_ != BodyFraming::Chunked) return true;
    error_ = send_all(fd_, "0\r\n\r\n");
    return error_ == 0;
}

void respond_plain(int fd, int status, std::string_view text, std::string_view origin) {
    std::string reply = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason_phrase(status)) + "\r\n";
    reply += "Content-Type: text/plain; charset=UTF-8\r\n";
    reply += "Access-Control-Allow-Origin: " + std::string(origin) + "\r\n";
    reply += "Content-Length: " + std::to_string(text.size()) + "\r\nConnection: close\r\n\r\n";
    reply += text;
    // The result of send_all is discarded, so the caller learns nothing about a failed reply.
    send_all(fd, reply);
}

std::string_view reason_phrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 204:
            return "No Content";
        case 206:
            return "Partial Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 304:
            return "Not Modified";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 410:
            return "Gone";
        case 416:
            return "Range Not Satisfiable";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        default:
            return "";
    }
}

std::string error_kind_name(int error) {
    switch (error) {
        case EPIPE:
            return "BrokenPipe";
        case ECONNRESET:
            return "ConnectionReset";
        case ECONNABORTED:
            return "ConnectionAborted";
        case ECONNREFUSED:
            return "ConnectionRefused";
        case ETIMEDOUT:
        // EAGAIN and ETIMEDOUT are logged under the same name.
        case EAGAIN:
            return "TimedOut";
        case ENOTCONN:
            return "NotConnected";
        case EINTR:
            return "Interrupted";
        case EHOSTUNREACH:
            return "HostUnreachable";
        case ENETUNREACH:
            return "NetworkUnreachable";
        default:
            return "Other";
    }
}

bool is_peer_gone(int error) {
    // Callers treat these four codes as the web view going away, not as a send error worth
    // recording.
    return error == EPIPE || error == ECONNRESET || error == ECONNABORTED || error == ECONNREFUSED;
}

}  // namespace ulvo::forwarder

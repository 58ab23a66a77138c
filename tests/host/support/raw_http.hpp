// A bare HTTP client for tests that need to send exactly the bytes they choose (odd Host headers,
// HTTP/1.0, broken heads) and to see the reply's framing as it arrived.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "http_fixture.hpp"

namespace ulvo::testing {

// The reply as parse_reply reads it. When the raw text has no blank line ending the head, status
// stays 0, headers stay empty and body stays empty.
struct RawReply {
    int status = 0;
    Headers headers;
    std::string body;  // de-chunked when the reply was chunked
    bool chunked = false;
    std::optional<std::string> header(const std::string& name) const { return find_header(headers, name); }
};

inline int connect_loopback(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends the bytes and reads until the server closes.
inline std::string raw_exchange(uint16_t port, const std::string& request) {
    const int fd = connect_loopback(port);
    // A failed connection yields an empty string. parse_reply turns that into a reply with status
    // 0, which the test then sees.
    if (fd < 0) return {};
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string reply;
    char chunk[65536];
    ssize_t got;
    while ((got = ::recv(fd, chunk, sizeof chunk, 0)) > 0) reply.append(chunk, size_t(got));
    ::close(fd);
    return reply;
}

// Walks the chunk-size lines. Example: "3\r\nabc\r\n0\r\n\r\n" has line_end 1, appends "abc" and
// moves at to 1+2+3+2 = 8. There it reads size 0 and stops, so anything after the zero chunk is
// ignored.
inline std::string dechunk(const std::string& raw) {
    std::string body;
    size_t at = 0;
    while (at < raw.size()) {
        const size_t line_end = raw.find("\r\n", at);
        // A body cut off before a line end stops here, keeping the chunks gathered so far.
        if (line_end == std::string::npos) break;
        // The size line is read as hex, so "1a" means 26 bytes. A line with no hex digits makes
        // std::stoul throw out of the call.
        const size_t size = std::stoul(raw.substr(at, line_end - at), nullptr, 16);
        if (size == 0) break;
        body += raw.substr(line_end + 2, size);
        at = line_end + 2 + size + 2;
    }
    return body;
}

// Splits head from body at the first blank line. The status is taken from bytes 9 to 11, which
// matches a status line such as "HTTP/1.1 200 OK".
inline RawReply parse_reply(const std::string& raw) {
    RawReply reply;
    const size_t head_end = raw.find("\r\n\r\n");
    if (head_end == std::string::npos) return reply;
    size_t at = raw.find("\r\n");
    reply.status = std::stoi(raw.substr(9, 3));
    // at always points at the CRLF ending the previous line. Each pass takes the text up to the
    // next CRLF, splits it at the first colon and skips the two characters after it. The loop ends
    // once at reaches the CRLF before the blank line.
    while (at < head_end) {
        const size_t next = raw.find("\r\n", at + 2);
        const std::string line = raw.substr(at + 2, next - at - 2);
        const size_t colon = line.find(':');
        reply.headers.emplace_back(line.substr(0, colon), line.substr(colon + 2));
        at = next;
    }
    reply.body = raw.substr(head_end + 4);
    // Only an exact "chunked" value counts; the body is then replaced by its de-chunked form.
    reply.chunked = reply.header("transfer-encoding") == "chunked";
    if (reply.chunked) reply.body = dechunk(reply.body);
    return reply;
}

inline std::string form_encode(const std::string& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '*') {
            out += char(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

}  // namespace ulvo::testing

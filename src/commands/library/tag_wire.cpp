#include "commands/library/tag_wire.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace ulvo::tag_wire {

namespace {

constexpr uint32_t kAbsent = 0xFFFFFFFFu;

void put_u32(std::string& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out += char((value >> shift) & 0xFF);
}

uint32_t get_u32(const char* bytes) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | uint8_t(bytes[i]);
    return value;
}

// Waits until `fd` is ready for `events`; false when the deadline passes first.
bool wait_ready(int fd, short events, const Deadline& deadline) {
    while (true) {
        int timeout = -1;
        if (deadline) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            timeout = int(std::min<int64_t>(left.count(), 60'000));
        }
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, timeout);
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return true;  // the read or write itself then says what failed
    }
}

// Reads ahead as much as the peer has sent: a message of many small fields then costs a few reads,
// not two per field. Only the one message a request or its answer is ever waits in the socket.
class Incoming {
  public:
    Incoming(int fd, const Deadline& deadline) : fd_(fd), deadline_(deadline) {}

    Io take(char* into, size_t count) {
        while (buffer_.size() - at_ < count) {
            if (at_ > 0) {
                buffer_.erase(0, at_);
                at_ = 0;
            }
            if (!wait_ready(fd_, POLLIN, deadline_)) return Io::TimedOut;
            const size_t old_size = buffer_.size();
            const size_t wanted = std::max<size_t>(count - old_size, kReadAhead);
            buffer_.resize(old_size + wanted);
            const ssize_t got = ::recv(fd_, buffer_.data() + old_size, wanted, 0);
            buffer_.resize(old_size + (got > 0 ? size_t(got) : 0));
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (got <= 0) return Io::Closed;
        }
        std::copy_n(buffer_.data() + at_, count, into);
        at_ += count;
        return Io::Ok;
    }

  private:
    static constexpr size_t kReadAhead = 64 * 1024;
    int fd_;
    const Deadline& deadline_;
    std::string buffer_;
    size_t at_ = 0;
};

}  // namespace

Io send_message(int fd, const Message& message, Deadline deadline) {
    if (message.size() > kMaxFields) return Io::Malformed;
    std::string bytes;
    put_u32(bytes, uint32_t(message.size()));
    for (const auto& field : message) {
        if (field && field->size() >= kAbsent) return Io::Malformed;
        put_u32(bytes, field ? uint32_t(field->size()) : kAbsent);
        if (field) bytes += *field;
    }
    if (bytes.size() > kMaxMessageBytes) return Io::Malformed;
    for (size_t done = 0; done < bytes.size();) {
        if (!wait_ready(fd, POLLOUT, deadline)) return Io::TimedOut;
        // Not a signal when the peer is gone: its end is an answer like any other.
        const ssize_t put = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (put < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (put <= 0) return Io::Closed;
        done += size_t(put);
    }
    return Io::Ok;
}

Io receive_message(int fd, Message& message, Deadline deadline) {
    message.clear();
    Incoming incoming(fd, deadline);
    char header[4];
    if (auto io = incoming.take(header, 4); io != Io::Ok) return io;
    const uint32_t count = get_u32(header);
    if (count > kMaxFields) return Io::Malformed;
    uint64_t total = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (auto io = incoming.take(header, 4); io != Io::Ok) return io;
        const uint32_t length = get_u32(header);
        if (length == kAbsent) {
            message.emplace_back();
            continue;
        }
        total += length;
        if (total > kMaxMessageBytes) return Io::Malformed;
        std::string field(length, '\0');
        if (auto io = incoming.take(field.data(), length); io != Io::Ok) return io;
        message.emplace_back(std::move(field));
    }
    return Io::Ok;
}

}  // namespace ulvo::tag_wire

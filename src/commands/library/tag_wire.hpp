// The messages between the player and its tag workers: a list of byte fields, each present or
// absent, over a stream socket. Both sides bound what they accept, since either may be the one a
// damaged file has turned.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ulvo::tag_wire {

using Field = std::optional<std::string>;
using Message = std::vector<Field>;

// Room for the answers of a batch of files, five fields each.
inline constexpr size_t kMaxFields = 1024;
// Above any cover a write carries (20 MiB) with its lyric (1 MiB), and any picture exported
// (16 MiB); it bounds what one request holds of the player's memory.
inline constexpr uint64_t kMaxMessageBytes = 24ull * 1024 * 1024;

// None: wait as long as it takes (the worker's side, whose peer ends it when it waits too long).
using Deadline = std::optional<std::chrono::steady_clock::time_point>;

enum class Io { Ok, Closed, TimedOut, Malformed };

Io send_message(int fd, const Message& message, Deadline deadline);
Io receive_message(int fd, Message& message, Deadline deadline);

}  // namespace ulvo::tag_wire

// The diagnostic log files: "playback.log" and its two rotated copies, one compact JSON line per
// entry, behind one lock shared by every writer, reader and clearer in the process.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "platform/json.hpp"

namespace ulvo {

inline constexpr size_t kLogEntryCap = 16384;
inline constexpr uint64_t kLogRotateLimit = 1048576;
// A log file is read whole up to this size, and only its newest lines beyond it.
inline constexpr uint64_t kLogReadLimit = 2 * kLogRotateLimit;

// Text of a failed operation, or nothing on success.
using LogError = std::optional<std::string>;

struct LogContent {
    std::string path;     // playback.log, as text
    std::string content;  // the header line, then the files from oldest to newest
    LogError error;
};

uint64_t now_ms();
uint32_t process_id();

class DiagnosticLog {
  public:
    // An empty folder means the platform gave no data folder: every operation then fails.
    explicit DiagnosticLog(std::filesystem::path folder) : folder_(std::move(folder)) {}
    DiagnosticLog(const DiagnosticLog&) = delete;
    DiagnosticLog& operator=(const DiagnosticLog&) = delete;

    // n = 0: playback.log; 1 and 2: playback.1.log and playback.2.log (the oldest).
    std::filesystem::path file(unsigned n) const;

    // Writes the entry as one line, replacing an oversized one by its marker and rotating first
    // when the line would take playback.log past the limit. The entry is taken as given: callers
    // redact it first.
    LogError append(const Json& entry);

    // The header line followed by every log file's text, invalid UTF-8 replaced. A file larger
    // than kLogReadLimit gives a marker line and its newest lines; one that is not a regular file
    // is skipped.
    LogContent read(const std::string& header_line);

    // Writes the header line and every log file, oldest first, to `target`, replacing it
    // atomically. Unlike read() nothing is cut: the files are copied in fixed-size buffers, so a
    // file of any size is exported whole without being held in memory. Invalid UTF-8 is replaced
    // as in read(); anything but a regular file is skipped. `mode` applies to a new target.
    LogError export_to(const std::string& header_line, const std::filesystem::path& target, mode_t mode);

    LogError clear();

  private:
    LogError ensure_folder() const;
    LogError rotate() const;
    LogError write_line(const std::string& line) const;

    std::filesystem::path folder_;
    std::mutex lock_;
};

}  // namespace ulvo

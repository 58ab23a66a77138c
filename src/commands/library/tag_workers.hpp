// The processes that run the tag library for the player. Every file a user keeps is read by it,
// and a damaged one can crash it, exhaust its memory or keep it busy for good: out here that ends
// one worker and fails one file, never the player. Workers stay up across files, so a scan pays
// for a process start only when one has died.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "commands/library/tag_wire.hpp"
#include "commands/library/working_copies.hpp"

namespace ulvo {

// Why a worker gave no answer for a file. Stopped: it was ended by a signal that only someone
// outside sends (a user's kill, the system's memory killer), so the file says nothing about it.
// Busy: the deadline passed while every worker the request may use was busy with other files.
enum class TagFailure { None, NotStarted, Crashed, TimedOut, OutOfMemory, Stopped, Busy };

struct TagAnswer {
    TagFailure failure = TagFailure::None;
    tag_wire::Message fields;  // the worker's answer when failure is None
};

// The worker program shipped beside the player: in the build folder, or in the libexec folder of
// an installation.
std::string tag_worker_program();

class TagWorkers {
  public:
    struct Settings {
        std::string program = tag_worker_program();
        // The tags of a sound file take milliseconds; a file that needs seconds is one the library
        // has lost itself in.
        std::chrono::milliseconds read_deadline{10'000};
        // A write copies and re-reads the whole file (up to 4 GiB) inside the worker.
        std::chrono::milliseconds write_deadline{180'000};
        // For each kind: reads may start workers of their own while writes hold this many (and the
        // other way round), so a read never waits behind a write that takes minutes. Idle, no
        // more than this many are kept.
        size_t max_workers = 4;
        // Where the workers' own messages go (their stderr, a line at a time).
        std::function<void(std::string_view)> log;
    };

    explicit TagWorkers(Settings settings);
    TagWorkers(const TagWorkers&) = delete;
    TagWorkers& operator=(const TagWorkers&) = delete;
    ~TagWorkers();

    enum class Kind { Read, Write };
    // Sends `request` to a free worker (starting one when none is free and fewer than the limit of
    // `kind` run, else waiting for one) and waits for its answer. The deadline of `kind` counts from
    // this call, the wait for a worker included. A worker that crashes, runs out of memory or
    // overruns the deadline is ended and replaced later.
    // An answer that `well_formed` refuses counts as a crash: a worker that says anything else than
    // what was asked is not trusted with the next file.
    using Shape = std::function<bool(const tag_wire::Message&)>;
    TagAnswer ask(const tag_wire::Message& request, Kind kind, const Shape& well_formed);

    // Puts a line into the log the workers' own messages go to: which file ended a worker, and why.
    void note(std::string_view line) const;

    // The processes running now (for the tests: a dead one must not linger).
    std::vector<pid_t> running() const;

  private:
    struct Worker {
        pid_t pid = -1;
        int fd = -1;
    };
    // Nothing (pid -1, fd -1) when the deadline passed first; pid -1 with fd 0 when none started.
    Worker take(Kind kind, std::chrono::steady_clock::time_point deadline);
    void give_back(Worker worker, Kind kind);
    TagFailure end(Worker worker, Kind kind, tag_wire::Io io);
    // Ends the process (reaped as it ended by itself when its channel closed: true, its status in
    // `status`) and forgets it.
    bool end_process(Worker worker, tag_wire::Io io, int* status);
    Worker start();

    Settings settings_;
    mutable std::mutex mutex_;
    std::condition_variable freed_;
    std::vector<Worker> idle_;
    std::vector<pid_t> alive_;
    size_t reading_ = 0, writing_ = 0;  // workers busy with each kind
    std::shared_ptr<std::function<void(std::string_view)>> log_;
};

// Several writes to one file run one after another: each copies the file, and the later rename
// would otherwise drop what the earlier one wrote.
class FileWriteTurns {
  public:
    class Turn {
      public:
        Turn(FileWriteTurns& owner, std::string key);
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        ~Turn();

      private:
        FileWriteTurns& owner_;
        std::string key_;
    };
    // Waits until no other write holds `path` (by its real location), then holds it.
    std::unique_ptr<Turn> wait_for(const std::string& path);

  private:
    std::mutex mutex_;
    std::condition_variable released_;
    std::vector<std::string> held_;
};

// The tag workers and write turns of the running player, as managed state.
struct TagState {
    explicit TagState(TagWorkers::Settings settings = {}) : workers(std::move(settings)) {}
    TagWorkers workers;
    FileWriteTurns writes;
    WorkingCopies copies;
    // Tag writes asked for and not yet answered: a quit waits for them.
    std::atomic<size_t> writes_running{0};
};

}  // namespace ulvo

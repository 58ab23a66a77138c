// Downloads of tracks into files, with cancellation by task id.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "commands/network/network.hpp"
#include "lib/command.hpp"

namespace ulvo {

// The downloads in flight, each under its task id and the generation the queue gave that run.
// A cancel names the generation it means, so one that arrives before its call registered is kept
// and honoured, and a newer run of the same task never cancels or releases an older run's entry.
class DownloadCancelState {
  public:
    struct Registration {
        std::shared_ptr<CancelSignal> signal;
        std::shared_ptr<std::mutex> writer;  // held while the call writes the file
    };

    // Registers a call; its signal has already fired when that generation was cancelled. A
    // still-running older generation of the task is cancelled, so it lets go of the file.
    Registration register_call(const std::string& task, uint64_t generation);
    // Cancels the registered run (any generation when none is named), and remembers a named
    // generation that has not registered yet.
    void cancel(const std::string& task, std::optional<uint64_t> generation);
    // Removes the call's own entry; an entry a newer call put there stays.
    void release(const std::string& task, const Registration& registration);
    // Stops every run and waits, at most `wait`, until each has closed its file: a run stopped
    // this way records its partial file as it does when paused, so the next start can resume it.
    // True when every run ended in time.
    bool stop_all(std::chrono::milliseconds wait);

    // A transfer slower than this many bytes per second for `stall_time` fails as stalled.
    long stall_bytes_per_second = 512;
    std::chrono::seconds stall_time{30};

  private:
    struct Entry {
        uint64_t generation = 0;
        std::shared_ptr<CancelSignal> signal;
    };
    std::mutex mutex_;
    std::condition_variable released_;
    std::map<std::string, Entry> active_;
    std::map<std::string, uint64_t> cancelled_through_;
    std::map<std::string, std::shared_ptr<std::mutex>> writers_;
};

// The module's command rows, in table order.
std::vector<CommandRow> download_commands();

}  // namespace ulvo

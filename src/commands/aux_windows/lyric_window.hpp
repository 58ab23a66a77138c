// The desktop lyric window: visibility, keep-above, lock and its remembered placement.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "commands/aux_windows/lyric_placement.hpp"
#include "lib/command.hpp"
#include "platform/shell.hpp"

namespace ulvo {

class HostState;

inline constexpr const char* kLyricWindowLabel = "lyric";
// Quiet time after the last move or resize before the placement is saved.
inline constexpr std::chrono::milliseconds kPlacementQuiet{600};
// How long after the host places the window its own move and resize events are not the user's.
inline constexpr std::chrono::milliseconds kHostMoveSuppression{400};

// Wakes the placement thread: a count of empty messages, closed when the sender goes away.
class PlacementSignal {
  public:
    void send();
    void close();
    // Blocks until a message arrives (true) or the signal is closed (false).
    bool wait();
    // Waits at most `timeout`; true when a message arrived, false on quiet; none when closed.
    std::optional<bool> wait_for(std::chrono::milliseconds timeout);

  private:
    bool take_locked();
    std::mutex mutex_;
    std::condition_variable wake_;
    size_t pending_ = 0;
    bool closed_ = false;
};

// Four slots, each behind its own lock and never locked together.
class LyricWindowState {
  public:
    ~LyricWindowState();

    std::mutex suppress_lock;
    std::optional<std::chrono::steady_clock::time_point> suppress_until;
    std::mutex pending_lock;
    std::optional<Placement> pending;
    std::mutex persisted_lock;
    std::optional<Placement> last_persisted;
    std::mutex notifier_lock;
    std::shared_ptr<PlacementSignal> notifier;

    // The running placement thread; joined when the state goes (tests), left to the process's
    // end otherwise.
    std::thread placement_thread;
};

struct LyricSwitches {
    bool enabled = false;
    bool always_on_top = true;
    bool locked = false;
};

// Stores a new notifier (closing any earlier one) and starts the placement thread (set-up hook).
void init_lyric_window(HostState& host, std::chrono::milliseconds quiet = kPlacementQuiet);

// Brings the lyric window into line with the switches; cannot fail. Main thread.
void sync_lyric_window(HostState& host, const LyricSwitches& switches);

// Every event of the window "lyric"; a close request is always refused. Main thread.
platform::CloseDecision handle_lyric_window_event(HostState& host, const platform::WindowEvent& event);

// The window's placement as it is now; none when it cannot be read. Main thread.
std::optional<Placement> read_webview_placement(const platform::Window& window);

// The saved placement from the configuration; none when absent or malformed.
std::optional<Placement> read_placement(const HostState& host);

// Saves the placement unless it is the one saved last. Any thread; never holds a state lock
// while the configuration is written.
void write_placement(HostState& host, const Placement& placement);

// Saves the placement of the window while it is shown; a hidden window's geometry is never
// taken for the user's choice. Main thread.
void persist_current(HostState& host);

bool is_suppressed(HostState& host);

// The module's command rows, in table order.
std::vector<CommandRow> lyric_window_commands();

}  // namespace ulvo

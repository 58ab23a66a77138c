#include "commands/library/tag_workers.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "lib/utf8_repair.hpp"

extern char** environ;

namespace ulvo {

namespace {

namespace fs = std::filesystem;

constexpr const char* kWorkerName = "ulvo-tag-worker";
// The channel's number inside the worker, right after the standard three.
constexpr int kWorkerChannel = 3;
// Bounds what one worker may put into the diagnostic log: a damaged file can make the library
// complain once per frame.
constexpr size_t kMaxLogLineBytes = 512;
constexpr size_t kMaxLogLinesPerWorker = 100;

// Passes a worker's stderr on line by line until the worker is gone.
void forward_messages(int fd, std::shared_ptr<std::function<void(std::string_view)>> log) {
    std::string pending;
    size_t lines = 0;
    char buffer[4096];
    auto emit = [&](std::string line) {
        if (line.size() > kMaxLogLineBytes) line.resize(kMaxLogLineBytes);
        if (lines++ < kMaxLogLinesPerWorker && *log) (*log)(repair_utf8(line));
    };
    while (true) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        pending.append(buffer, size_t(got));
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
            emit(pending.substr(0, end));
            pending.erase(0, end + 1);
        }
        if (pending.size() > kMaxLogLineBytes) {
            emit(pending);
            pending.clear();
        }
    }
    if (!pending.empty()) emit(pending);
    ::close(fd);
}

}  // namespace

std::string tag_worker_program() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return kWorkerName;
    const fs::path beside = self.parent_path() / kWorkerName;
    const fs::path installed = self.parent_path().parent_path() / "libexec" / "ulvo-player" / kWorkerName;
    if (!fs::exists(beside, ec) && fs::exists(installed, ec)) return installed.string();
    return beside.string();
}

TagWorkers::TagWorkers(Settings settings)
    : settings_(std::move(settings)), log_(std::make_shared<std::function<void(std::string_view)>>(settings_.log)) {}

TagWorkers::~TagWorkers() {
    std::lock_guard lock(mutex_);
    for (auto& worker : idle_) {
        ::kill(worker.pid, SIGKILL);
        ::waitpid(worker.pid, nullptr, 0);
        ::close(worker.fd);
    }
}

void TagWorkers::note(std::string_view line) const {
    if (*log_) (*log_)(repair_utf8(line));
}

std::vector<pid_t> TagWorkers::running() const {
    std::lock_guard lock(mutex_);
    return alive_;
}

TagWorkers::Worker TagWorkers::start() {
    int channel[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0) return {};
    int messages[2];
    if (::pipe2(messages, O_CLOEXEC) != 0) {
        ::close(channel[0]);
        ::close(channel[1]);
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, messages[1], 1);
    posix_spawn_file_actions_adddup2(&actions, messages[1], 2);
    posix_spawn_file_actions_adddup2(&actions, channel[1], kWorkerChannel);
    // The player's threads may block or ignore signals; the worker starts with none of that.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::string program = settings_.program;
    char* argv[] = {program.data(), nullptr};
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(channel[1]);
    ::close(messages[1]);
    if (spawned != 0) {
        ::close(channel[0]);
        ::close(messages[0]);
        return {};
    }
    std::thread(forward_messages, messages[0], log_).detach();
    return {pid, channel[0]};
}

TagWorkers::Worker TagWorkers::take(Kind kind, std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    // Each kind counts only its own busy workers: neither waits for the other.
    size_t& busy = kind == Kind::Read ? reading_ : writing_;
    if (!freed_.wait_until(lock, deadline, [&] { return busy < settings_.max_workers; })) return {-1, -1};
    ++busy;
    if (!idle_.empty()) {
        const Worker worker = idle_.back();
        idle_.pop_back();
        return worker;
    }
    alive_.push_back(-1);  // holds the place while the process starts, outside the lock
    lock.unlock();
    const Worker worker = start();
    lock.lock();
    // This start's own place only: others may be starting at the same time.
    alive_.erase(std::find(alive_.begin(), alive_.end(), -1));
    if (worker.pid >= 0)
        alive_.push_back(worker.pid);
    else
        --busy;
    freed_.notify_all();
    return worker.pid >= 0 ? worker : Worker{-1, 0};
}

void TagWorkers::give_back(Worker worker, Kind kind) {
    std::unique_lock lock(mutex_);
    --(kind == Kind::Read ? reading_ : writing_);
    // The workers started beside busy writes (or reads) are not kept once those are done.
    const bool spare = alive_.size() > settings_.max_workers;
    if (!spare) idle_.push_back(worker);
    lock.unlock();
    if (spare) end_process(worker, tag_wire::Io::Ok, nullptr);
    freed_.notify_all();
}

namespace {

bool stopped_from_outside(int status) {
    if (!WIFSIGNALED(status)) return false;
    const int signal = WTERMSIG(status);
    return signal == SIGKILL || signal == SIGTERM || signal == SIGINT || signal == SIGHUP || signal == SIGQUIT;
}

// A worker whose channel closed is on its way out: how it ended tells a crash from a kill. One
// that keeps running without its channel is not waited for long.
bool reaped_by_itself(pid_t pid, int& status) {
    for (int poll = 0; poll < 100; ++poll) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) return true;
        if (done < 0) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

}  // namespace

bool TagWorkers::end_process(Worker worker, tag_wire::Io io, int* status) {
    int ended = 0;
    const bool gone = io == tag_wire::Io::Closed && reaped_by_itself(worker.pid, ended);
    if (!gone) {
        ::kill(worker.pid, SIGKILL);
        ::waitpid(worker.pid, nullptr, 0);
    }
    ::close(worker.fd);
    std::lock_guard lock(mutex_);
    std::erase(alive_, worker.pid);
    if (status) *status = ended;
    return gone;
}

TagFailure TagWorkers::end(Worker worker, Kind kind, tag_wire::Io io) {
    int status = 0;
    const bool gone = end_process(worker, io, &status);
    {
        std::lock_guard lock(mutex_);
        --(kind == Kind::Read ? reading_ : writing_);
    }
    freed_.notify_all();
    if (gone && stopped_from_outside(status)) return TagFailure::Stopped;
    // Past the deadline it was ended here; otherwise the library brought it down (a process over
    // its address-space limit fails its allocations and aborts as well).
    return io == tag_wire::Io::TimedOut ? TagFailure::TimedOut : TagFailure::Crashed;
}

TagAnswer TagWorkers::ask(const tag_wire::Message& request, Kind kind, const Shape& well_formed) {
    const auto limit = kind == Kind::Read ? settings_.read_deadline : settings_.write_deadline;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // A worker that died while idle shows only when it is sent the next request: that request
    // then goes to a fresh one.
    for (int attempt = 0;; ++attempt) {
        const Worker worker = take(kind, deadline);
        if (worker.pid < 0) return {worker.fd < 0 ? TagFailure::Busy : TagFailure::NotStarted, {}};
        auto io = tag_wire::send_message(worker.fd, request, deadline);
        if (io == tag_wire::Io::Closed && attempt == 0) {
            end(worker, kind, io);
            continue;
        }
        TagAnswer answer;
        if (io == tag_wire::Io::Ok) io = tag_wire::receive_message(worker.fd, answer.fields, deadline);
        if (io == tag_wire::Io::Ok && !(answer.fields.size() == 1 && answer.fields[0] == "memory") &&
            !well_formed(answer.fields))
            io = tag_wire::Io::Malformed;
        if (io != tag_wire::Io::Ok) return {end(worker, kind, io), {}};
        // The library may have kept much of what it allocated before it failed; a new process
        // gives all of it back.
        if (!answer.fields.empty() && answer.fields[0] == "memory") {
            end(worker, kind, io);
            return {TagFailure::OutOfMemory, {}};
        }
        give_back(worker, kind);
        return answer;
    }
}

FileWriteTurns::Turn::Turn(FileWriteTurns& owner, std::string key) : owner_(owner), key_(std::move(key)) {}

FileWriteTurns::Turn::~Turn() {
    {
        std::lock_guard lock(owner_.mutex_);
        owner_.held_.erase(std::find(owner_.held_.begin(), owner_.held_.end(), key_));
    }
    owner_.released_.notify_all();
}

std::unique_ptr<FileWriteTurns::Turn> FileWriteTurns::wait_for(const std::string& path) {
    std::error_code ec;
    auto real = fs::weakly_canonical(fs::path(path), ec);
    std::string key = ec ? path : real.string();
    std::unique_lock lock(mutex_);
    released_.wait(lock, [&] { return std::find(held_.begin(), held_.end(), key) == held_.end(); });
    held_.push_back(key);
    return std::make_unique<Turn>(*this, std::move(key));
}

}  // namespace ulvo

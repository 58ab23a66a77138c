/*
 * Builds each theme pack in a private folder named with the unfinished prefix, this process's id
 * and a random pack id, then renames it to the bare id on commit or removes it on discard. A
 * PackFolder holds a descriptor to that folder for its whole life. write_file walks each path from
 * a duplicate of that descriptor through open_parent, counting every folder made and every file
 * written against the budget, and streams the content through a Sink that also counts bytes. The
 * descriptor carries an exclusive flock, and remove_unfinished_installs tests that lock, the pid
 * in the folder name and the program behind that pid before it deletes what other runs left.
 * create comes first, then the write_file calls, then commit or discard.
 */
#include "commands/main_window/theme_pack_folder.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "lib/data_folder.hpp"
#include "lib/folder_tree.hpp"

namespace ulvo {

namespace fs = std::filesystem;

namespace {

// The alphabet that new_pack_id draws from; its size is the bound passed to randombytes_uniform.
constexpr std::string_view kIdAlphabet = "useandom-26T198340PX75pxJACKVERYMINDBUSHWOLF_GQZbfghjklqvwyrict";
constexpr size_t kIdLength = 12;

// Closes the descriptor it owns when it leaves scope; release hands the descriptor back and leaves
// -1, so the destructor then does nothing. Copying is deleted so one descriptor cannot be closed
// twice.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

  private:
    int fd_;
};

// Loops because write may accept fewer bytes than asked. An interrupted call is retried, and any
// other error returns its strerror text. Example: a 65536-byte piece written as 40000 and then
// 25536 bytes ends with done at 65536 and returns nothing.
std::optional<std::string> write_all(int fd, std::span<const uint8_t> bytes) {
    for (size_t done = 0; done < bytes.size();) {
        ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0) {
            if (errno == EINTR) continue;
            return std::strerror(errno);
        }
        done += size_t(written);
    }
    return std::nullopt;
}

}  // namespace

// Every '/' is a separator, so a leading, trailing or doubled slash yields an empty segment and
// fails the whole name. Examples: "a/b" gives {"a","b"}, while "a//b", "/a" and "" give nothing.
std::optional<std::vector<std::string>> safe_segments(std::string_view relative) {
    std::vector<std::string> segments;
    size_t start = 0;
    // The <= bound lets the segment after the last slash be examined; once end reaches the size,
    // start moves past it and the loop ends.
    while (start <= relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string_view::npos) end = relative.size();
        const std::string_view segment = relative.substr(start, end - start);
        if (segment.empty() || segment == "." || segment == ".." || segment.find('\0') != std::string_view::npos)
            return std::nullopt;
        segments.emplace_back(segment);
        start = end + 1;
    }
    if (segments.empty()) return std::nullopt;
    return segments;
}

std::string new_pack_id() {
    std::string id;
    // randombytes_uniform returns a value below the bound without modulo bias, so every alphabet
    // index is equally likely.
    for (size_t i = 0; i < kIdLength; ++i) id += kIdAlphabet[randombytes_uniform(uint32_t(kIdAlphabet.size()))];
    return id;
}

// Makes packs_root and calls tighten_folder on it, then tries up to 8 random ids. An id is skipped
// when a pack of that name exists or when mkdir reports EEXIST. Any other mkdir or open failure
// ends the call with its error text, and 8 misses end it with "no free pack folder name".
std::optional<PackFolder> PackFolder::create(const fs::path& packs_root, std::string& error, PackBudget budget) {
    std::error_code ec;
    fs::create_directories(packs_root, ec);
    if (ec) {
        error = ec.message();
        return std::nullopt;
    }
    tighten_folder(packs_root);
    // The pid in the name is what installer_of reads back, so a later clean-up can tell which
    // process owns this install.
    const std::string prefix = std::string(kUnfinishedPrefix) + std::to_string(::getpid()) + "-";
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string id = new_pack_id();
        std::error_code exists;
        // symlink_status also reports a dangling link, so a broken link with the id's name blocks
        // that id. A status that cannot be read counts as not existing.
        if (fs::exists(fs::symlink_status(packs_root / id, exists))) continue;
        fs::path path = packs_root / (prefix + id);
        // mkdir creates the folder atomically, so two installers that draw the same id cannot both
        // own it; the one that loses sees EEXIST and draws again.
        if (::mkdir(path.c_str(), kPrivateFolderMode) != 0) {
            if (errno == EEXIST) continue;
            error = std::strerror(errno);
            return std::nullopt;
        }
        // O_NOFOLLOW refuses a link put in place of the new folder between mkdir and open. On
        // failure the empty folder is removed, so nothing is left behind.
        int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            error = std::strerror(errno);
            ::rmdir(path.c_str());
            return std::nullopt;
        }
        // Held until the descriptor closes: another copy's clean-up sees the install is alive.
        ::flock(fd, LOCK_EX | LOCK_NB);
        // The returned PackFolder owns fd and closes it in its destructor.
        return PackFolder(std::move(path), std::move(id), fd, budget);
    }
    error = "no free pack folder name";
    return std::nullopt;
}

// Leaves the moved-from object with fd -1, so its destructor does not close the descriptor the new
// object now owns.
PackFolder::PackFolder(PackFolder&& other) noexcept
    : path_(std::move(other.path_)),
      id_(std::move(other.id_)),
      fd_(other.fd_),
      budget_(other.budget_),
      entries_(other.entries_),
      bytes_(other.bytes_) {
    other.fd_ = -1;
}

PackFolder::~PackFolder() {
    if (fd_ >= 0) ::close(fd_);
}

// The unfinished name and the pack name share a parent. RENAME_NOREPLACE makes the rename fail
// with EEXIST instead of overwriting. The descriptor stays open until destruction.
std::optional<std::string> PackFolder::commit() {
    const fs::path final_path = path_.parent_path() / id_;
    // Never onto an existing name: a plain rename would replace an empty folder of that name.
    if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, final_path.c_str(), RENAME_NOREPLACE) != 0)
        return std::string(std::strerror(errno));
    // Later path() calls, such as the install's answer, see the pack name.
    path_ = final_path;
    return std::nullopt;
}

// Closing the descriptor drops its lock before the tree is removed.
void PackFolder::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    remove_tree(path_);
}

// Opens (making it when missing) each parent segment below the pack folder in turn; O_NOFOLLOW
// refuses a link at every step, so a path can only ever lead to a folder this writer made.
int PackFolder::open_parent(const std::vector<std::string>& segments, std::string& error) {
    // Works on a duplicate, so the walk can close its descriptors while fd_ stays open for the
    // next file.
    int current = ::dup(fd_);
    if (current < 0) {
        error = std::strerror(errno);
        return -1;
    }
    // Every segment but the last is a folder. For a one-segment path the loop is skipped and the
    // duplicate of the pack folder itself is returned.
    for (size_t i = 0; i + 1 < segments.size(); ++i) {
        // Wrapping current on each round closes the previous level once the next one opens, and
        // also on any early return.
        Descriptor parent(current);
        if (::mkdirat(parent.get(), segments[i].c_str(), kPrivateFolderMode) == 0) {
            // Only a folder this call created counts as an entry; an existing one is reused
            // without counting. Example: writing a/b/x and then a/b/y counts a, b, x and y, four
            // entries in all.
            if (++entries_ > budget_.max_entries) {
                error = kTooManyEntries;
                return -1;
            }
        } else if (errno != EEXIST) {
            error = std::strerror(errno);
            return -1;
        }
        // If the existing name is a link or not a folder, O_NOFOLLOW or O_DIRECTORY makes this
        // open fail, so the walk stays inside the pack.
        current = ::openat(parent.get(), segments[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (current < 0) {
            error = std::strerror(errno);
            return -1;
        }
    }
    return current;
}

std::optional<std::string> PackFolder::write_file(const std::vector<std::string>& segments,
                                                  const std::function<std::optional<std::string>(const Sink&)>& fill) {
    // A discarded or moved-from folder has fd -1 and refuses every write.
    if (fd_ < 0 || segments.empty()) return std::string("pack folder is closed");
    // Checked before any folder is made, so a path that is too deep creates nothing.
    if (segments.size() > kMaxPathSegments) return std::string(kPathTooDeep);
    // The file counts as an entry before it is opened. With max_entries at 2000, the 2001st file
    // or folder fails.
    if (++entries_ > budget_.max_entries) return std::string(kTooManyEntries);
    std::string error;
    Descriptor parent(open_parent(segments, error));
    if (parent.get() < 0) return error;
    // O_NOFOLLOW stops a link at the final name from redirecting the write. O_TRUNC means writing
    // the same path again replaces its content, and it still counts as a new entry.
    Descriptor file(::openat(parent.get(), segments.back().c_str(),
                             O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode));
    if (file.get() < 0) return std::string(std::strerror(errno));
    // Bytes are counted before writing, so the piece that crosses max_bytes is refused whole and
    // never reaches the file. Example: with 100 MiB allowed and 99.99 MiB written, a 64 KiB piece
    // takes bytes_ over the limit and fails. The lambda captures file by reference, so it is valid
    // only during fill.
    const Sink sink = [&](std::span<const uint8_t> piece) -> std::optional<std::string> {
        bytes_ += piece.size();
        if (bytes_ > budget_.max_bytes) return std::string(kTooManyBytes);
        return write_all(file.get(), piece);
    };
    return fill(sink);
}

namespace {

// An unreadable /proc exe link gives an empty string.
std::string program_of(const std::string& proc_exe) {
    std::error_code ec;
    std::string target = fs::read_symlink(proc_exe, ec).string();
    if (ec) return {};
    // A copy started before an update names its program as deleted.
    constexpr std::string_view kDeleted = " (deleted)";
    if (target.ends_with(kDeleted)) target.resize(target.size() - kDeleted.size());
    return target;
}

// The pid an unfinished folder's name carries (".install-<pid>-<id>"); none for other names.
std::optional<pid_t> installer_of(std::string_view name) {
    // Callers pass only names that start with the prefix, so removing its length leaves
    // "<pid>-<id>".
    name.remove_prefix(kUnfinishedPrefix.size());
    const size_t dash = name.find('-');
    if (dash == std::string_view::npos || dash == 0) return std::nullopt;
    pid_t pid = 0;
    // from_chars must consume exactly the text before the dash and give a positive number.
    // "12x-abc", "0-abc" and "-abc" all yield nothing.
    const auto [end, ec] = std::from_chars(name.data(), name.data() + dash, pid);
    if (ec != std::errc() || end != name.data() + dash || pid <= 0) return std::nullopt;
    return pid;
}

// A live process running this program: a pid reused by anything else says the installer is gone.
bool is_running_copy(pid_t pid) {
    // Signal 0 only probes whether the process exists. EPERM means it exists but belongs to
    // someone else; any other failure means it is gone.
    if (::kill(pid, 0) != 0 && errno != EPERM) return false;
    const std::string own = program_of("/proc/self/exe");
    // Comparing program paths rejects a pid that now belongs to an unrelated process. An empty
    // path for this process makes every installer count as gone.
    return !own.empty() && program_of("/proc/" + std::to_string(pid) + "/exe") == own;
}

// The installing copy holds a lock on its folder for as long as it writes into it.
bool is_locked(const fs::path& folder) {
    // A folder that cannot be opened, including a link in its place, counts as unlocked.
    Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) return false;
    // The lock can be taken only when no installer holds it, and it is dropped at once so the
    // check never blocks an owner. Only EWOULDBLOCK means held; any other error counts as
    // unlocked.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
        ::flock(fd.get(), LOCK_UN);
        return false;
    }
    return errno == EWOULDBLOCK;
}

}  // namespace

// Walks packs_root once and stops at the first iteration error. A folder is kept when its pid is
// this process's or a running copy's, or when it is locked. A prefixed name without a valid pid is
// judged by the lock test alone.
void remove_unfinished_installs(const fs::path& packs_root) {
    std::error_code ec;
    for (fs::directory_iterator it(packs_root, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(kUnfinishedPrefix)) continue;
        const auto installer = installer_of(name);
        if (installer && (*installer == ::getpid() || is_running_copy(*installer))) continue;
        if (is_locked(it->path())) continue;
        remove_tree(it->path());
    }
}

}  // namespace ulvo

#include "commands/library/working_copies.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <span>

#include "commands/library/working_copy.hpp"
#include "lib/atomic_write.hpp"

namespace ulvo {

namespace {

// Far more than the writes that can run at once; a record larger than this is no record of ours.
constexpr size_t kMaxRecordBytes = 1 << 20;

std::string read_record(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    std::string bytes;
    bytes.resize(kMaxRecordBytes + 1);
    in.read(bytes.data(), std::streamsize(bytes.size()));
    bytes.resize(size_t(in.gcount()));
    return bytes.size() > kMaxRecordBytes ? std::string() : bytes;
}

void remove_left_over(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.front() != '/') return;
    if (name.empty()) {
        remove_stale_working_copies(folder);
        return;
    }
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    remove_stale_working_copy(fd, name);
    ::close(fd);
}

}  // namespace

std::string working_copies_record(const std::vector<std::pair<std::string, std::string>>& copies) {
    std::string bytes;
    for (const auto& [folder, name] : copies) {
        bytes += folder;
        bytes += '\0';
        bytes += name;
        bytes += '\0';
    }
    return bytes;
}

std::vector<std::pair<std::string, std::string>> parse_working_copies_record(const std::string& bytes) {
    std::vector<std::pair<std::string, std::string>> copies;
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1)
        fields.push_back(bytes.substr(start, end - start));
    for (size_t i = 0; i + 1 < fields.size(); i += 2) copies.emplace_back(fields[i], fields[i + 1]);
    return copies;
}

WorkingCopies::~WorkingCopies() {
    for (const auto& entry : live_)
        if (entry.folder_fd >= 0) ::close(entry.folder_fd);
}

void WorkingCopies::keep_record_in(const std::filesystem::path& file) {
    // Only copies nobody holds are removed (remove_stale_working_copy): a writer still running
    // somewhere keeps its copy.
    for (const auto& [folder, name] : parse_working_copies_record(read_record(file)))
        if (name.empty() || is_working_copy_name(name)) remove_left_over(folder, name);
    std::lock_guard lock(mutex_);
    file_ = file;
    save_locked();
}

WorkingCopies::Ticket WorkingCopies::begin(const std::string& folder, const std::string& target) {
    {
        std::lock_guard lock(mutex_);
        if (abandoned_) {
            errno = ECANCELED;
            return {};
        }
    }
    // Only a handle for removing the copy by name: a folder the user may write but not list will do.
    const int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return {};
    std::lock_guard lock(mutex_);
    const uint64_t id = next_id_++;
    live_.push_back(Entry{id, folder, {}, target, fd});
    save_locked();
    return {id, fd};
}

int WorkingCopies::make_copy(uint64_t id, std::string& name_template, int suffix_length) {
    std::lock_guard lock(mutex_);
    const auto found = std::ranges::find(live_, id, &Entry::id);
    if (abandoned_ || found == live_.end()) {
        errno = ECANCELED;
        return -1;
    }
    const int fd = ::mkostemps(name_template.data(), suffix_length, O_CLOEXEC);
    if (fd < 0) return -1;
    const int saved = errno;
    found->name = std::filesystem::path(name_template).filename().string();
    save_locked();
    errno = saved;
    return fd;
}

void WorkingCopies::end(uint64_t id) {
    std::lock_guard lock(mutex_);
    const auto found = std::ranges::find(live_, id, &Entry::id);
    if (found == live_.end()) return;
    ::close(found->folder_fd);
    live_.erase(found);
    save_locked();
}

std::vector<std::string> WorkingCopies::abandon() {
    std::lock_guard lock(mutex_);
    abandoned_ = true;
    std::vector<std::string> targets;
    for (auto& entry : live_) {
        // The copy may have replaced the file a moment ago: then the name is gone and this does nothing.
        if (!entry.name.empty()) ::unlinkat(entry.folder_fd, entry.name.c_str(), 0);
        targets.push_back(entry.target);
    }
    // Each stays on record until its writer lets go (never, as the process ends now): a copy that
    // could not be removed here is removed by the next start.
    return targets;
}

void WorkingCopies::save_locked() {
    if (file_.empty()) return;
    std::vector<std::pair<std::string, std::string>> copies;
    for (const auto& entry : live_) copies.emplace_back(entry.folder, entry.name);
    const std::string bytes = working_copies_record(copies);
    // Without a record a copy left by a kill waits for the next write in its folder, as before.
    if (bytes.empty()) {
        std::error_code ignored;
        std::filesystem::remove(file_, ignored);
        return;
    }
    write_atomic(file_, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0600);
}

}  // namespace ulvo

// The working copies of the tag writes under way, recorded in the app's data folder before they
// are made, so that a copy a run could not remove (the run was killed, or ended in the middle of a
// write) is removed by the next start, in the folders the record names and nowhere else.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace ulvo {

class WorkingCopies {
  public:
    WorkingCopies() = default;
    WorkingCopies(const WorkingCopies&) = delete;
    WorkingCopies& operator=(const WorkingCopies&) = delete;
    ~WorkingCopies();

    // Keeps the record in `file` from now on, after removing the copies an earlier run recorded
    // whose writers are gone. Called once at start, before any write.
    void keep_record_in(const std::filesystem::path& file);

    struct Ticket {
        uint64_t id = 0;
        int folder_fd = -1;  // the folder the copy goes into, open while the write lasts
    };
    // A write about to make a copy in `folder` for the user's file `target`; the folder is on
    // record before the copy exists. id 0 when the folder cannot be opened.
    Ticket begin(const std::string& folder, const std::string& target);
    // Makes the copy from `name_template` (a full path for mkostemps, `suffix_length` bytes after
    // its X) and records its name; answers its descriptor, or -1 with errno set. Refused once
    // abandon() has run, so no copy appears after the last clean-up.
    int make_copy(uint64_t id, std::string& name_template, int suffix_length);
    // The write is over: its copy replaced the file or was removed.
    void end(uint64_t id);

    // For the process's last moment, with writes still under way: removes their copies (through
    // the folder each was made in, wherever it has been moved since) and answers the user's files
    // those writes were for.
    std::vector<std::string> abandon();

  private:
    struct Entry {
        uint64_t id;
        std::string folder;
        std::string name;
        std::string target;
        int folder_fd;
    };
    void save_locked();

    std::mutex mutex_;
    std::filesystem::path file_;
    std::vector<Entry> live_;
    uint64_t next_id_ = 1;
    bool abandoned_ = false;
};

// The record's content: each copy as its folder and its name (empty while not yet made), every
// field ended by a NUL byte, as paths may hold any other byte.
std::string working_copies_record(const std::vector<std::pair<std::string, std::string>>& copies);
std::vector<std::pair<std::string, std::string>> parse_working_copies_record(const std::string& bytes);

}  // namespace ulvo

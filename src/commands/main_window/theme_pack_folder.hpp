// A new theme pack folder that files are written into by relative path. Every path is walked one
// segment at a time from the pack folder's own descriptor, never through a symbolic link, so no
// name an archive or a copied folder carries can place a file anywhere else.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ulvo {

// What one pack may hold: counted over every file written into it.
struct PackBudget {
    uint64_t max_entries = 2000;
    uint64_t max_bytes = 100ull << 20;
};

inline constexpr const char* kTooManyEntries = "Theme pack has too many entries";
inline constexpr const char* kTooManyBytes = "Theme pack is too large once unpacked";
inline constexpr const char* kPathTooDeep = "Theme pack path is too deep";

// A pack file's path has at most this many segments (the file's name included): a pack needs a
// few levels of folders, and a deep path is only a way to make thousands of folders per entry.
inline constexpr size_t kMaxPathSegments = 8;

// Unfinished installs live beside the packs under this prefix, followed by the installing
// process's id, "-" and the future pack id; the packs list never shows them.
inline constexpr std::string_view kUnfinishedPrefix = ".install-";

// Splits a relative name into its segments when every one of them is safe to create below a
// folder: no empty name, no "." or "..", no NUL. Nothing for any other name.
std::optional<std::vector<std::string>> safe_segments(std::string_view relative);

class PackFolder {
  public:
    // Creates a fresh, randomly named folder for an unfinished install below `packs_root` (made
    // first when missing); `commit` gives it its pack name.
    static std::optional<PackFolder> create(const std::filesystem::path& packs_root, std::string& error,
                                            PackBudget budget = {});

    PackFolder(PackFolder&& other) noexcept;
    PackFolder& operator=(PackFolder&&) = delete;
    PackFolder(const PackFolder&) = delete;
    ~PackFolder();

    const std::filesystem::path& path() const { return path_; }

    // Receives a piece of a file's content; returns an error text to stop.
    using Sink = std::function<std::optional<std::string>(std::span<const uint8_t>)>;
    // Writes one file at `segments` (parent folders made as needed); `fill` produces its content
    // through the sink it is given. Fails once the budget is spent (every folder made counts as an
    // entry) or when the path is deeper than the limit.
    std::optional<std::string> write_file(const std::vector<std::string>& segments,
                                          const std::function<std::optional<std::string>(const Sink&)>& fill);

    // Renames the finished folder to its pack name, so that a pack is only ever seen whole.
    std::optional<std::string> commit();

    // Removes the folder and everything in it (links are removed, never followed).
    void discard();

  private:
    PackFolder(std::filesystem::path path, std::string id, int fd, PackBudget budget)
        : path_(std::move(path)), id_(std::move(id)), fd_(fd), budget_(budget) {}
    int open_parent(const std::vector<std::string>& segments, std::string& error);

    std::filesystem::path path_;
    std::string id_;
    int fd_ = -1;
    PackBudget budget_;
    uint64_t entries_ = 0;
    uint64_t bytes_ = 0;
};

// A new pack identifier: 12 characters of the nanoid alphabet.
std::string new_pack_id();

// Removes what installs left unfinished (a crash or kill mid-install) below `packs_root`: only
// folders whose installing process is gone and which no process holds locked. Run by the copy that
// keeps running, never by a launch that hands over to it.
void remove_unfinished_installs(const std::filesystem::path& packs_root);

}  // namespace ulvo

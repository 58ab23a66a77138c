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

// Splits a relative name into its segments when every one of them is safe to create below a
// folder: no empty name, no "." or "..", no NUL. Nothing for any other name.
std::optional<std::vector<std::string>> safe_segments(std::string_view relative);

class PackFolder {
  public:
    // Creates a fresh, randomly named folder below `packs_root` (made first when missing).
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
    // through the sink it is given. Fails once the budget is spent.
    std::optional<std::string> write_file(const std::vector<std::string>& segments,
                                          const std::function<std::optional<std::string>(const Sink&)>& fill);

    // Removes the folder and everything in it (links are removed, never followed).
    void discard();

  private:
    PackFolder(std::filesystem::path path, int fd, PackBudget budget)
        : path_(std::move(path)), fd_(fd), budget_(budget) {}
    int open_parent(const std::vector<std::string>& segments, std::string& error) const;

    std::filesystem::path path_;
    int fd_ = -1;
    PackBudget budget_;
    uint64_t entries_ = 0;
    uint64_t bytes_ = 0;
};

// A new pack identifier: 12 characters of the nanoid alphabet.
std::string new_pack_id();

}  // namespace ulvo

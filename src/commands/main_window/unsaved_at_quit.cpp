/*
 * Keeps a JSON list of entries in a file. The list is loaded from disk on the first add and then
 * held in memory under a mutex. Each add stamps the entry with the current time in milliseconds,
 * appends it, drops the oldest entries beyond 32, and rewrites the whole file atomically with mode
 * 0600.
 */
#include "commands/main_window/unsaved_at_quit.hpp"

#include <chrono>
#include <fstream>
#include <iterator>
#include <span>

#include "lib/atomic_write.hpp"

namespace ulvo {

namespace {

// A handful a quit at most; the oldest untold ones give way beyond this.
constexpr size_t kMaxEntries = 32;
constexpr size_t kMaxFileBytes = 256 * 1024;

// Reads at most one byte past the limit, so a file over 256 KiB shows as too long and is ignored.
// An empty, unparsable or wrongly shaped file also gives an empty list.
Json entries_on_disk(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string text;
    if (in) {
        text.resize(kMaxFileBytes + 1);
        in.read(text.data(), std::streamsize(text.size()));
        text.resize(size_t(in.gcount()));
    }
    if (text.empty() || text.size() > kMaxFileBytes) return Json::array();
    const Json document = Json::parse(text, nullptr, false);
    if (!document.is_object() || !document.contains("entries") || !document["entries"].is_array()) return Json::array();
    return document["entries"];
}

int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

void UnsavedAtQuit::add(Json entry) {
    // With no file set, entries are neither kept nor written.
    if (file_.empty()) return;
    std::lock_guard lock(mutex_);
    if (entries_.is_null()) entries_ = entries_on_disk(file_);
    entry["at"] = now_ms();
    entries_.push_back(std::move(entry));
    while (entries_.size() > kMaxEntries) entries_.erase(entries_.begin());
    // The replace handler keeps invalid UTF-8 in an entry from making dump throw.
    const std::string text = Json{{"entries", entries_}}.dump(-1, ' ', false, Json::error_handler_t::replace);
    write_atomic(file_, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), 0600);
}

}  // namespace ulvo

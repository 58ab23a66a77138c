#include "commands/config/config_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>
#include <vector>

#include "lib/atomic_write.hpp"
#include "lib/regular_file.hpp"
#include "lib/utf8_repair.hpp"

namespace ulvo {

namespace {

constexpr const char* kFileName = "app-config.json";
// Far beyond any real configuration; a file this large is not one.
constexpr uint64_t kMaxConfigBytes = 16ull << 20;
// Settings nest a few levels at most. A document far deeper would make every later serialisation
// recurse once per level and overflow the stack, so it is refused like broken JSON.
constexpr int kMaxConfigDepth = 64;

std::optional<std::string> write_file(const std::filesystem::path& path, const std::string& bytes) {
    return write_file_synced(path, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0600);
}

}  // namespace

std::filesystem::path config_file_path(const std::filesystem::path& user_data) {
    std::filesystem::path folder = user_data.empty() ? std::filesystem::path(".") : user_data;
    std::error_code ignored;
    if (!std::filesystem::exists(folder, ignored)) std::filesystem::create_directories(folder, ignored);
    // A folder that already existed with looser rights is tightened too.
    struct stat info {};
    if (!user_data.empty() && ::stat(folder.c_str(), &info) == 0 && (info.st_mode & 07777) != 0700)
        ::chmod(folder.c_str(), 0700);
    return folder / kFileName;
}

std::filesystem::path temporary_path_for(const std::filesystem::path& file) {
    std::filesystem::path tmp = file;
    tmp.replace_extension(".json.tmp");
    return tmp;
}

StoredConfig read_stored_config(const std::filesystem::path& file) {
    // A folder, a FIFO or a device in the file's place is as unusable as bad JSON, and is never
    // opened in a way that could block.
    auto read = read_regular_file(file, kMaxConfigBytes, "configuration file too large");
    if (read.failure == ReadFailure::Missing) return {};
    if (!read.ok()) return {StoredKind::Corrupt, nullptr};
    // One stray byte (a hand edit in another encoding) must not cost every other setting.
    const bool repaired = !is_valid_utf8(read.content);
    if (repaired) read.content = repair_utf8(read.content);
    bool too_deep = false;
    const Json::parser_callback_t limit_depth = [&too_deep](int depth, Json::parse_event_t, Json&) {
        if (depth > kMaxConfigDepth) too_deep = true;
        return !too_deep;
    };
    auto parsed = Json::parse(read.content, limit_depth, false);
    if (too_deep) return {StoredKind::Corrupt, nullptr};
    // Valid JSON that is not an object holds no settings, but it is still the user's file.
    if (parsed.is_discarded() || !parsed.is_object()) return {StoredKind::Corrupt, nullptr};
    return {repaired ? StoredKind::Repaired : StoredKind::Parsed, std::move(parsed)};
}

bool deeper_than_config_allows(const Json& value) {
    // Walked with an explicit stack: the value is the hostile one, so no recursion here either.
    std::vector<std::pair<const Json*, int>> pending{{&value, 1}};
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        if (!node->is_structured()) continue;
        if (depth > kMaxConfigDepth) return true;
        for (const auto& child : *node) pending.emplace_back(&child, depth + 1);
    }
    return false;
}

namespace {

// As JSON text. A brand name shows in one line of the side bar, and the lyric font is a few names
// of a font the system has; every other setting is a switch, a number, a short text, a path or a
// short list, all far below the general limit.
constexpr size_t kMaxSettingBytes = 64 << 10;
constexpr std::pair<const char*, size_t> kSettingLimits[] = {
    {"customize.brandName", 1 << 10},
    {"lyric.fontData", 16 << 10},
};

size_t setting_limit(const std::string& key) {
    for (const auto& [name, limit] : kSettingLimits)
        if (key == name) return limit;
    return kMaxSettingBytes;
}

// The value's JSON length, or a number past `limit` as soon as it is certain: strings, the only
// values that grow large in a file of bounded depth and size, are measured without being written.
size_t json_length_up_to(const Json& value, size_t limit) {
    if (value.is_string()) return value.get_ref<const std::string&>().size() + 2;
    if (!value.is_structured()) return value.dump().size();
    size_t total = 2;
    for (const auto& [key, item] : value.items()) {
        total += key.size() + 4 + json_length_up_to(item, limit - std::min(total, limit));
        if (total > limit) return total;
    }
    return total;
}

}  // namespace

std::vector<std::string> overlong_config_keys(const Json& config) {
    std::vector<std::string> keys;
    if (!config.is_object()) return keys;
    for (const auto& [key, value] : config.items()) {
        const size_t limit = setting_limit(key);
        if (json_length_up_to(value, limit) > limit) keys.push_back(key);
    }
    return keys;
}

namespace {

std::filesystem::path beside(const std::filesystem::path& file, const char* mark) {
    auto now =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    std::filesystem::path target = file;
    target += mark + std::to_string(now);
    return target;
}

MovedAside copy_beside(const std::filesystem::path& file, const char* mark) {
    const auto target = beside(file, mark);
    std::error_code error;
    std::filesystem::copy_file(file, target, std::filesystem::copy_options::none, error);
    if (error) return {std::nullopt, error.message()};
    std::filesystem::permissions(target, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 error);
    return {target, {}};
}

}  // namespace

MovedAside copy_aside(const std::filesystem::path& file) { return copy_beside(file, ".too-long-"); }

MovedAside copy_corrupt_aside(const std::filesystem::path& file) { return copy_beside(file, ".corrupt-"); }

MovedAside move_aside(const std::filesystem::path& file) {
    const auto target = beside(file, ".corrupt-");
    std::error_code error;
    std::filesystem::rename(file, target, error);
    if (error) return {std::nullopt, error.message()};
    return {target, {}};
}

std::string serialize_config(const Json& value) { return value.dump(2, ' ', false); }

std::optional<std::string> write_file_atomically(const std::filesystem::path& file, const std::string& bytes) {
    const auto tmp = temporary_path_for(file);
    if (auto error = write_file(tmp, bytes)) {
        std::error_code ignored;
        std::filesystem::remove(tmp, ignored);
        return error;
    }
    if (::rename(tmp.c_str(), file.c_str()) == 0) {
        sync_folder(file.parent_path());
        return std::nullopt;
    }
    // Some filesystems refuse renames; the temporary copy is complete, so writing in place is
    // the only remaining way to keep the change.
    std::error_code ignored;
    std::filesystem::remove(tmp, ignored);
    return write_file(file, bytes);
}

}  // namespace ulvo

/*
 * Finds, reads, moves aside and writes the configuration file with POSIX calls and
 * std::filesystem. Writes go to a sibling ".tmp" file through write_file (O_TRUNC, 0600) and
 * write_all_and_sync, which is then renamed over the target before the folder is synced. Reads
 * sort the file into Missing, Corrupt or Parsed only.
 */
#include "commands/config_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

namespace ulvo {

namespace {

constexpr const char* kFileName = "app-config.json";

std::string errno_text(int code) { return std::error_code(code, std::generic_category()).message(); }

// Writes everything and syncs; an error text on the first failure. The descriptor is closed.
std::optional<std::string> write_all_and_sync(int fd, const std::string& bytes) {
    size_t done = 0;
    // Loops because write may take fewer bytes than asked. EINTR retries the same chunk, and every
    // return path closes the descriptor once.
    while (done < bytes.size()) {
        ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0) {
            if (errno == EINTR) continue;
            int code = errno;
            ::close(fd);
            return errno_text(code);
        }
        done += static_cast<size_t>(written);
    }
    if (::fsync(fd) != 0) {
        int code = errno;
        ::close(fd);
        return errno_text(code);
    }
    if (::close(fd) != 0) return errno_text(errno);
    return std::nullopt;
}

std::optional<std::string> write_file(const std::filesystem::path& path, const std::string& bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return errno_text(errno);
    return write_all_and_sync(fd, bytes);
}

// The rename is durable only once the folder's entry is on disk too.
void sync_folder(const std::filesystem::path& folder) {
    // A bare file name has an empty parent, which means the current folder.
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

std::filesystem::path config_file_path(const std::filesystem::path& user_data) {
    std::filesystem::path folder = user_data.empty() ? std::filesystem::path(".") : user_data;
    std::error_code ignored;
    // The folder is created and set to 0700 only when it is missing. Errors are ignored here and
    // surface when the file is opened.
    if (!std::filesystem::exists(folder, ignored)) {
        std::filesystem::create_directories(folder, ignored);
        ::chmod(folder.c_str(), 0700);
    }
    return folder / kFileName;
}

std::filesystem::path temporary_path_for(const std::filesystem::path& file) {
    std::filesystem::path tmp = file;
    // replace_extension swaps only the last extension, so "app-config.json" becomes
    // "app-config.json.tmp".
    tmp.replace_extension(".json.tmp");
    return tmp;
}

StoredConfig read_stored_config(const std::filesystem::path& file) {
    std::error_code error;
    auto status = std::filesystem::status(file, error);
    if (error || !std::filesystem::exists(status)) return {};
    std::ifstream in(file, std::ios::binary);
    if (!in) return {StoredKind::Corrupt, nullptr};
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return {StoredKind::Corrupt, nullptr};
    // Exceptions are off, so broken text yields a discarded value that is checked next rather than
    // caught.
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    if (parsed.is_discarded()) return {StoredKind::Corrupt, nullptr};
    return {StoredKind::Parsed, std::move(parsed)};
}

MovedAside move_aside(const std::filesystem::path& file) {
    auto now =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    std::filesystem::path target = file;
    // For example, at 123456 ms "app-config.json" becomes "app-config.json.corrupt-123456".
    target += ".corrupt-" + std::to_string(now);
    std::error_code error;
    std::filesystem::rename(file, target, error);
    if (error) return {std::nullopt, error.message()};
    return {target, {}};
}

// Two-space indent with ensure_ascii off, so non-ASCII text stays raw UTF-8.
std::string serialize_config(const nlohmann::json& value) { return value.dump(2, ' ', false); }

std::optional<std::string> write_file_atomically(const std::filesystem::path& file, const std::string& bytes) {
    const auto tmp = temporary_path_for(file);
    // A failed temporary write leaves the target untouched and deletes the partial temporary.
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
    // O_TRUNC empties the target before it is rewritten, and no folder sync follows because
    // nothing was renamed.
    return write_file(file, bytes);
}

}  // namespace ulvo

#include "commands/updates/executable_install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace ulvo {

namespace {

constexpr std::string_view kTemporaryPrefix = ".ulvo-player-update-";
// mkostemp's six random characters.
constexpr size_t kTemporarySuffix = 6;

// The system's reasons a user can act on, in their words; the system's own text goes to the log.
std::string errno_reading(int code) {
    switch (code) {
        case EACCES:
        case EPERM:
            return "没有权限";
        case ENOSPC:
            return "磁盘空间不足";
        case EDQUOT:
            return "超出了磁盘配额";
        case EROFS:
            return "文件系统是只读的";
        case EIO:
            return "读写磁盘出错";
        case ETXTBSY:
        case EBUSY:
            return "文件正被占用";
        case ENOENT:
        case ENOTDIR:
            return "文件夹不存在";
        default:
            return "系统错误（" + std::to_string(code) + "）";
    }
}

UpdateReason system_error(const char* what) {
    const int code = errno;
    return {std::string(what) + "：" + errno_reading(code), std::string(what) + ": " + std::strerror(code)};
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes.remove_prefix(size_t(written));
    }
    return true;
}

}  // namespace

std::optional<UpdateReason> install_executable(const std::string& executable_path, std::string_view program) {
    namespace fs = std::filesystem;
    if (executable_path.empty())
        return UpdateReason{"找不到正在运行的程序文件", "the running executable's path is unknown"};
    const std::string folder = fs::path(executable_path).parent_path().string();
    // A packaged install lives in a folder only the system may change; it is updated through its
    // package manager, never with raised rights from here.
    if (::access(folder.c_str(), W_OK) != 0)
        return UpdateReason{
            "程序所在的文件夹 " + folder + " 不可写入（这是系统软件包的安装），请通过系统的软件包管理器更新",
            "the program's folder " + folder + " is not writable: " + std::strerror(errno)};
    std::string temporary = (fs::path(folder) / (std::string(kTemporaryPrefix) + "XXXXXX")).string();
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return system_error("无法在程序所在的文件夹中写入更新");
    bool ok = write_all(fd, program);
    UpdateReason error = ok ? UpdateReason{} : system_error("写入更新失败");
    if (ok && ::fchmod(fd, 0755) != 0) {
        ok = false;
        error = system_error("无法设置更新的执行权限");
    }
    if (ok && ::fsync(fd) != 0) {
        ok = false;
        error = system_error("写入更新失败");
    }
    ::close(fd);
    if (ok && ::rename(temporary.c_str(), executable_path.c_str()) != 0) {
        ok = false;
        error = system_error("无法替换程序文件");
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        return error;
    }
    // The rename itself reaches the disk only with the folder.
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return std::nullopt;
}

bool is_update_leftover_name(std::string_view name) {
    if (!name.starts_with(kTemporaryPrefix) || name.size() != kTemporaryPrefix.size() + kTemporarySuffix) return false;
    name.remove_prefix(kTemporaryPrefix.size());
    return std::all_of(name.begin(), name.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

size_t remove_update_leftovers(const std::string& executable_path) {
    if (executable_path.empty()) return 0;
    const auto folder = std::filesystem::path(executable_path).parent_path();
    size_t removed = 0;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const auto& path = it->path();
        if (!is_update_leftover_name(path.filename().string())) continue;
        // Only a plain file of ours: never a link, a folder or someone else's file of that name.
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) continue;
        if (::unlink(path.c_str()) == 0) ++removed;
    }
    return removed;
}

}  // namespace ulvo

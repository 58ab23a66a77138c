/*
 * Turns system error numbers and check failures into the reasons the user reads. system maps
 * common errno values to fixed texts and falls back to strerror for the rest; write_failed and
 * room_for both build on it, so each reason they give comes from that one mapping.
 */
#include "commands/library/tag_reasons.hpp"

#include <sys/resource.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>

namespace ulvo::tag_reasons {

std::string system(int error) {
    switch (error) {
        case ENOENT:
            return "文件不存在";
        case EACCES:
        case EPERM:
            return "没有访问该文件的权限";
        case ENOSPC:
            return "磁盘空间不足";
        case EDQUOT:
            return "超出磁盘配额";
        case EROFS:
            return "文件所在的磁盘是只读的";
        case EFBIG:
            return "文件超过系统允许的大小";
        case EIO:
            return "读写磁盘时出错";
        case EISDIR:
            return "这是一个文件夹";
        case ENOTDIR:
        case ELOOP:
        case ENAMETOOLONG:
            return "文件路径无效";
        case EMFILE:
        case ENFILE:
            return "打开的文件过多";
        case ENOMEM:
            return "内存不足";
        default:
            return std::string("系统错误：") + std::strerror(error);
    }
}

std::string mp4(const std::string& failure) {
    // Any failure text containing "nested too deep" gets the nesting reason; every other text, an
    // empty one included, counts as a damaged file.
    return failure.find("nested too deep") != std::string::npos ? kMp4NestedTooDeep : kMp4Damaged;
}

std::string write_failed(int error, const std::string& path) {
    return "写入标签失败（" + system(error) + "），未写入标签：" + path;
}

std::optional<std::string> room_for(int fd, uint64_t bytes, uint64_t size) {
    struct statvfs disk {};
    // When fstatvfs fails, the disk checks are skipped rather than refused, and only the file size
    // limit is checked.
    if (::fstatvfs(fd, &disk) == 0) {
        if (disk.f_flag & ST_RDONLY) return system(EROFS);
        // Space is the blocks free to an unprivileged process times the fragment size, taken in 64
        // bits: 1000 blocks of 4096 bytes give 4,096,000 bytes.
        if (uint64_t(disk.f_bavail) * disk.f_frsize < bytes) return system(ENOSPC);
    }
    rlimit limit{};
    // A size equal to the current limit still passes; only a larger one is refused.
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && size > limit.rlim_cur)
        return system(EFBIG);
    return std::nullopt;
}

}  // namespace ulvo::tag_reasons

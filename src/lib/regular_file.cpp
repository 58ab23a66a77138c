#include "lib/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ulvo {

namespace {

FileRead failed(ReadFailure failure, std::string error) {
    FileRead read;
    read.failure = failure;
    read.error = std::move(error);
    return read;
}

}  // namespace

FileRead read_regular_file(const std::filesystem::path& path, uint64_t limit, const std::string& too_large) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return failed(errno == ENOENT ? ReadFailure::Missing : ReadFailure::Io, std::strerror(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) return failed(ReadFailure::Io, std::strerror(errno));
    if (!S_ISREG(info.st_mode)) return failed(ReadFailure::NotRegular, kNotRegularFile);
    if (uint64_t(info.st_size) > limit) return failed(ReadFailure::TooLarge, too_large);
    FileRead read;
    read.content.reserve(size_t(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return failed(ReadFailure::Io, std::strerror(errno));
        }
        if (n == 0) return read;
        if (read.content.size() + size_t(n) > limit) return failed(ReadFailure::TooLarge, too_large);
        read.content.append(buffer, size_t(n));
    }
}

}  // namespace ulvo

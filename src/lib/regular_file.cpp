/*
 * Reads a whole file with a size limit and reports why a read failed. open_regular_file fills a
 * RegularFile, whose destructor closes the descriptor. read_regular_file turns each kind of
 * failure into a ReadFailure, then reads in 64 KiB chunks until end of file.
 */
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

RegularFile::~RegularFile() {
    if (fd >= 0) ::close(fd);
}

std::optional<std::string> open_regular_file(const std::filesystem::path& path, RegularFile& file) {
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer; the type check below
    // then refuses it.
    file.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (file.fd < 0) {
        // errno is saved right away so the caller can tell a missing file from other open
        // failures.
        file.open_error = errno;
        return std::strerror(file.open_error);
    }
    if (::fstat(file.fd, &file.info) != 0) return std::strerror(errno);
    if (!S_ISREG(file.info.st_mode)) return std::string(kNotRegularFile);
    return std::nullopt;
}

FileRead read_regular_file(const std::filesystem::path& path, uint64_t limit, const std::string& too_large) {
    RegularFile file;
    if (auto error = open_regular_file(path, file)) {
        // A negative fd means the open itself failed; otherwise the failure came from fstat or the
        // type check, told apart by the error text.
        if (file.fd < 0) return failed(file.open_error == ENOENT ? ReadFailure::Missing : ReadFailure::Io, *error);
        return failed(*error == kNotRegularFile ? ReadFailure::NotRegular : ReadFailure::Io, *error);
    }
    // A file already over the limit is refused before any byte is read.
    if (uint64_t(file.info.st_size) > limit) return failed(ReadFailure::TooLarge, too_large);
    FileRead read;
    read.content.reserve(size_t(file.info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(file.fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return failed(ReadFailure::Io, std::strerror(errno));
        }
        if (n == 0) return read;
        // The limit is checked again while reading, because the file can grow. With a limit of 100
        // and a size of 80 at open, growth to 120 passes the first check and is stopped here.
        if (read.content.size() + size_t(n) > limit) return failed(ReadFailure::TooLarge, too_large);
        read.content.append(buffer, size_t(n));
    }
}

}  // namespace ulvo

#include "lib/atomic_write.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>

#include "lib/file_size_signal.hpp"
#include "temp_dir.hpp"

namespace ulvo {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::TempDir;

std::span<const uint8_t> as_bytes(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

size_t entries_in(const fs::path& folder) {
    return size_t(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(AtomicWrite, ReplacesTargetAndLeavesNoTemporaryFile) {
    TempDir dir;
    testing::write_text(dir / "t.json", "old");
    ASSERT_EQ(write_atomic(dir / "t.json", as_bytes("new")), std::nullopt);
    EXPECT_EQ(read_text(dir / "t.json"), "new");
    EXPECT_EQ(entries_in(dir.path()), 1u);
}

TEST(AtomicWrite, TemporaryNameCarriesPidAndSequence) {
    EXPECT_EQ(atomic_temp_path("/a/b.json", 7).string(), "/a/b.json." + std::to_string(::getpid()) + "-7.tmp");
}

// Every name the folder accepts can be written, the longest ones included.
TEST(AtomicWrite, NamesUpToTheLimitAreWritten) {
    TempDir dir;
    for (size_t length : {200, 240, 244, 250, 254, 255}) {
        const auto target = dir / std::string(length, 'n');
        ASSERT_EQ(write_atomic(target, as_bytes("x")), std::nullopt) << length;
        EXPECT_EQ(read_text(target), "x");
        fs::remove(target);
    }
    // Multi-byte names too: the limit counts bytes.
    std::string wide;
    while (wide.size() + 3 <= 255) wide += "歌";
    ASSERT_EQ(write_atomic(dir / wide, as_bytes("y")), std::nullopt);
    EXPECT_EQ(read_text(dir / wide), "y");
    EXPECT_EQ(entries_in(dir.path()), 1u);
}

TEST(AtomicWrite, RenameFailingThreeTimesRemovesTemporaryFileAndReportsError) {
    TempDir dir;
    fs::create_directories(dir.path() / "target" / "child");
    const auto started = std::chrono::steady_clock::now();
    auto error = write_atomic(dir / "target", as_bytes("data"));
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(*error, std::strerror(EISDIR));        // what rename says about replacing a folder by a file
    EXPECT_GE(took, std::chrono::milliseconds(60));  // both pauses between the three attempts
    EXPECT_EQ(entries_in(dir.path()), 1u);           // only the folder: the temporary file is gone
    EXPECT_TRUE(fs::is_directory(dir.path() / "target" / "child"));
}

// A writer killed at any moment leaves the target whole: the old content or the new, never a mix.
TEST(AtomicWrite, KilledWriterNeverLeavesPartialTarget) {
    TempDir dir;
    const std::string target = dir / "big.bin";
    const std::string first(4 << 20, 'A'), second(4 << 20, 'B');
    ASSERT_EQ(write_atomic(target, as_bytes(first)), std::nullopt);
    std::mt19937 random(12345);
    for (int round = 0; round < 12; ++round) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = 0;; ++i) write_atomic(target, as_bytes(i % 2 ? first : second));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + random() % 60));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        const std::string seen = read_text(target);
        ASSERT_TRUE(seen == first || seen == second) << "round " << round << ": " << seen.size() << " bytes";
    }
}

// An immutable file (chattr +i, which even root cannot replace) refuses the save with the reason
// the user is told; the file keeps what it held.
TEST(AtomicWrite, AnImmutableTargetRefusesTheWriteWithItsReason) {
    TempDir dir;
    const std::string target = dir / "music-sheet.json";
    testing::write_text(target, "old");
    const std::string lock = "chattr +i '" + target + "' 2>/dev/null";
    if (std::system(lock.c_str()) != 0)
        GTEST_SKIP() << "the file system of the temporary folder has no immutable files";
    const auto error = write_atomic(target, as_bytes("new"));
    std::system(("chattr -i '" + target + "'").c_str());
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->starts_with("没有权限：")) << *error;
    EXPECT_EQ(read_text(target), "old");
}

// Under a file-size limit a save that passes it is a failed write, told with its reason, and the
// old file stays; the process goes on. A program it starts gets the signal's default back.
TEST(AtomicWrite, AWritePastTheFileSizeLimitFailsWithoutEndingTheProcess) {
    TempDir dir;
    const std::string target = dir / "music-sheet.json";
    testing::write_text(target, "old");
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        catch_file_size_signal();
        const rlimit limit{1024, 1024};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(10);
        const auto error = write_atomic(target, as_bytes(std::string(8192, 'x')));
        if (!error || !error->starts_with("文件超过了允许的大小：")) ::_exit(11);
        if (read_text(target) != "old") ::_exit(12);
        const std::string script = "head -c 8192 /dev/zero > '" + std::string(dir / "by-child") + "'";
        ::execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
        ::_exit(13);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The shell, not the app, is ended by the signal once it passes the limit.
    ASSERT_TRUE(WIFEXITED(status) || WIFSIGNALED(status));
    if (WIFEXITED(status)) {
        ASSERT_NE(WEXITSTATUS(status), 10) << "setrlimit failed";
        ASSERT_NE(WEXITSTATUS(status), 11) << "the write did not fail as a told failure";
        ASSERT_NE(WEXITSTATUS(status), 12) << "the old file was lost";
        ASSERT_NE(WEXITSTATUS(status), 13) << "no shell";
    }
    const bool ended_by_signal = (WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) ||
                                 (WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGXFSZ);
    EXPECT_TRUE(ended_by_signal) << "status " << status;
    EXPECT_EQ(read_text(target), "old");
}

// Giving the writes up is for the process's last moment and cannot be undone: it runs in a child.
TEST(AtomicWrite, WritesGivenUpAtTheEndLeaveTheOldTargetAndNoTemporaryFile) {
    TempDir dir;
    testing::write_text(dir / "t.json", "old");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::atomic<bool> filling{false};
        std::atomic<bool> release{false};
        std::optional<std::string> result;
        std::thread writer([&] {
            result = write_atomic_with(dir / "t.json", 0600, [&](int fd) -> std::optional<std::string> {
                filling = true;
                while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                return ::write(fd, "new", 3) == 3 ? std::nullopt : std::optional<std::string>("short");
            });
        });
        while (!filling) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        int code = atomic_writes_under_way() == 1 ? 0 : 1;
        abandon_atomic_writes();
        if (entries_in(dir.path()) != 1) code |= 2;
        release = true;
        writer.join();
        if (!result) code |= 4;
        if (read_text(dir / "t.json") != "old" || entries_in(dir.path()) != 1) code |= 8;
        if (!write_atomic(dir / "later.json", as_bytes("x")) || entries_in(dir.path()) != 1) code |= 16;
        if (atomic_writes_under_way() != 0) code |= 32;
        _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(AtomicWrite, TheUserIsToldTheReasonAloneWhereThereIsOne) {
    EXPECT_EQ(write_error_reason(write_error_text(EROFS)), "磁盘为只读");
    EXPECT_EQ(write_error_reason(write_error_text(ENOSPC)), "磁盘已满");
    EXPECT_EQ(write_error_reason(write_error_text(EIO)), std::strerror(EIO));
}

}  // namespace
}  // namespace ulvo

/*
 * Tests DiagnosticLog, which appends JSON entries as compact lines to a current log file in a
 * private folder. It rotates the log into numbered older files, reads them back oldest first
 * behind a header, exports them to a target file and clears them. Each test gets a fresh mkdtemp
 * root that is removed on teardown. The log folder does not exist until the log or the test
 * creates it. Helpers build entries of an exact serialized size and split file contents into
 * lines, so the tests can check the entry cap, the rotation boundary, concurrent writers, UTF-8
 * repair, and how a FIFO, folder or link in a log file's place is handled.
 */
#include "commands/diagnostics/diagnostic_log.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "lib/utf8_repair.hpp"

namespace ulvo {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes; a missing file gives an empty string.
std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces the file's contents with the given bytes, creating the file if needed.
void write_bytes(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Splits on line feeds and drops them; a last line without a line feed is still returned.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A UI entry whose compact text is exactly `bytes` long, padded with three-byte characters so that
// the cap is measured in UTF-8 bytes, not characters.
Json entry_of_bytes(size_t bytes) {
    // Size of the serialized entry with an empty message, 17 bytes. For bytes = 100 the pad budget
    // is 83, so the loop adds 27 three-byte characters (81 bytes) and two 'x' fill the rest.
    const size_t overhead = std::string(R"({"messages":[""]})").size();
    std::string pad;
    while (pad.size() + 3 <= bytes - overhead) pad += "中";
    // Fills the remainder, under three bytes, with ASCII so the total comes out exact.
    pad.append(bytes - overhead - pad.size(), 'x');
    auto entry = Json{{"messages", {pad}}};
    // Holds only if the dump writes the characters as raw UTF-8 rather than as escapes.
    EXPECT_EQ(entry.dump().size(), bytes);
    return entry;
}

class DiagnosticLogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, and root keeps the resulting path.
        char pattern[] = "/tmp/ulvo-log-XXXXXX";
        root = mkdtemp(pattern);
        // Only the path is set; the folders themselves are not created here.
        folder = root / "data" / "UlvoPlayer" / "logs";
    }
    void TearDown() override { fs::remove_all(root); }

    fs::path root, folder;
};

TEST_F(DiagnosticLogTest, WritesCompactLinesWithSortedKeysInPrivateFiles) {
    DiagnosticLog log(folder);
    // The keys are given out of order to show that the written line sorts them.
    ASSERT_EQ(log.append(Json::parse(
                  R"({"source":"renderer","level":"info","messages":[],"timestamp":"2026-01-01T00:00:00.000Z"})")),
              std::nullopt);
    EXPECT_EQ(
        read_bytes(log.file(0)),
        "{\"level\":\"info\",\"messages\":[],\"source\":\"renderer\",\"timestamp\":\"2026-01-01T00:00:00.000Z\"}\n");
    struct stat info {};
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    // The log folder is owner-only and the file owner read/write only.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(log.file(0).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(DiagnosticLogTest, CapsEntriesAtTheExactByteBoundary) {
    DiagnosticLog log(folder);
    const auto exact = entry_of_bytes(kLogEntryCap);
    ASSERT_EQ(log.append(exact), std::nullopt);
    // One byte over the cap, the entry is replaced by a marker instead of being written.
    ASSERT_EQ(log.append(entry_of_bytes(kLogEntryCap + 1)), std::nullopt);

    const auto lines = lines_of(read_bytes(log.file(0)));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], exact.dump());
    const auto marker = Json::parse(lines[1]);
    EXPECT_EQ(marker["event"], "entry-too-large");
    EXPECT_EQ(marker["originalBytes"], kLogEntryCap + 1);
    EXPECT_EQ(marker["source"], "diagnostics");
    EXPECT_GT(marker["timestampMs"].get<uint64_t>(), 0u);
    // The marker has exactly four fields: the entry's content is not kept at all.
    EXPECT_EQ(marker.size(), 4u);
}

TEST_F(DiagnosticLogTest, RotatesOnlyWhenTheLineWouldPassTheLimit) {
    DiagnosticLog log(folder);
    fs::create_directories(folder);
    // 599 bytes of JSON plus the line feed make 600.
    const auto entry = entry_of_bytes(599);  // 600 bytes with its line feed

    // Exactly at the limit: no rotation.
    write_bytes(log.file(0), std::string(kLogRotateLimit - 600, 'a'));
    ASSERT_EQ(log.append(entry), std::nullopt);
    EXPECT_EQ(fs::file_size(log.file(0)), kLogRotateLimit);
    EXPECT_FALSE(fs::exists(log.file(1)));

    // One byte more: the files shift and the old oldest is gone.
    write_bytes(log.file(0), std::string(kLogRotateLimit - 599, 'a'));
    write_bytes(log.file(1), "older\n");
    write_bytes(log.file(2), "oldest\n");
    ASSERT_EQ(log.append(entry), std::nullopt);
    // The new entry starts the fresh current file on its own.
    EXPECT_EQ(read_bytes(log.file(0)), entry.dump() + "\n");
    EXPECT_EQ(fs::file_size(log.file(1)), kLogRotateLimit - 599);
    EXPECT_EQ(read_bytes(log.file(2)), "older\n");
}

TEST_F(DiagnosticLogTest, RotationWithoutOlderFilesOnlyRenames) {
    DiagnosticLog log(folder);
    fs::create_directories(folder);
    // A file already at the limit makes any further line rotate.
    write_bytes(log.file(0), std::string(kLogRotateLimit, 'a'));
    ASSERT_EQ(log.append(Json{{"n", 1}}), std::nullopt);
    EXPECT_EQ(read_bytes(log.file(0)), "{\"n\":1}\n");
    EXPECT_EQ(fs::file_size(log.file(1)), kLogRotateLimit);
    EXPECT_FALSE(fs::exists(log.file(2)));
}

TEST_F(DiagnosticLogTest, ConcurrentWritersNeverInterleaveInsideALine) {
    DiagnosticLog log(folder);
    constexpr int kThreads = 3, kPerThread = 300;
    const std::string payload(2000, 'p');
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&, t] {
            // Each line carries about 2 KB, so that a torn write would show as a line that fails
            // to parse.
            for (int i = 0; i < kPerThread; ++i) log.append(Json{{"i", i}, {"p", payload}, {"t", t}});
        });
    }
    for (auto& writer : writers) writer.join();

    // 900 lines of ~2 KB pass the limit, so rotation happens under contention too.
    std::string all;
    // Joins the files from oldest to newest to recover the writing order.
    for (unsigned n : {2u, 1u, 0u}) all += fs::exists(log.file(n)) ? read_bytes(log.file(n)) : "";
    std::map<int, int> next;
    for (const auto& line : lines_of(all)) {
        const auto value = Json::parse(line);  // throws on a torn line
        const int t = value["t"], i = value["i"];
        EXPECT_EQ(value["p"], payload);
        // The first index seen for a thread may be above zero when rotation has dropped older
        // lines; from then on, indices must follow one by one.
        if (next.count(t)) {
            EXPECT_EQ(i, next[t]) << "thread " << t;
        }
        next[t] = i + 1;
    }
    // Every thread's last entry must be present.
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[t], kPerThread);
}

TEST_F(DiagnosticLogTest, ReadsOldestFirstBehindTheHeaderAndRepairsATornLine) {
    DiagnosticLog log(folder);
    fs::create_directories(folder);
    write_bytes(log.file(2), "{\"a\":2}\n");
    write_bytes(log.file(1), "{\"a\":1}\n");
    // The current file ends in the first two bytes of a three-byte character.
    write_bytes(log.file(0), "{\"a\":0}\n{\"m\":\"\xE4\xB8");  // cut inside a three-byte character
    const auto read = log.read("HEADER");
    ASSERT_EQ(read.error, std::nullopt);
    // Files come oldest first after the header, and each byte of the torn sequence becomes one
    // U+FFFD (EF BF BD).
    EXPECT_EQ(read.content, "HEADER\n{\"a\":2}\n{\"a\":1}\n{\"a\":0}\n{\"m\":\"\xEF\xBF\xBD\xEF\xBF\xBD");
    // The reported path is the current file's.
    EXPECT_EQ(read.path, log.file(0).string());
}

TEST_F(DiagnosticLogTest, EmptyLogReadsAsTheHeaderAloneAndClearsToNothing) {
    DiagnosticLog log(folder);
    const auto read = log.read("HEADER");
    EXPECT_EQ(read.error, std::nullopt);
    // With no files, the content is the header and its line feed alone.
    EXPECT_EQ(read.content, "HEADER\n");
    // Clearing a log that has no files succeeds.
    EXPECT_EQ(log.clear(), std::nullopt);

    ASSERT_EQ(log.append(Json{{"x", 1}}), std::nullopt);
    write_bytes(log.file(2), "old\n");
    EXPECT_EQ(log.clear(), std::nullopt);
    // Clear removes every numbered file, including an older one the log did not write itself.
    for (unsigned n : {0u, 1u, 2u}) EXPECT_FALSE(fs::exists(log.file(n)));
}

TEST_F(DiagnosticLogTest, WithoutAFolderEveryOperationFails) {
    DiagnosticLog log{fs::path()};
    // With an empty folder path, each operation returns the same error string and touches nothing.
    EXPECT_EQ(log.append(Json{{"x", 1}}), "无法获取日志目录");
    EXPECT_EQ(log.read("H").error, "无法获取日志目录");
    EXPECT_EQ(log.clear(), "无法获取日志目录");
}

// Whatever stands at a log file's place (a folder, a FIFO, a link to another file), writing and
// reading go on without blocking: it is set aside, the log continues in a new regular file, and
// nothing is written through the link.
TEST_F(DiagnosticLogTest, NonRegularLogFilesAreSetAsideWithoutBlocking) {
    // The first word of name picks what is placed, file is the index it takes, and rotate prefills
    // file 0 to the limit.
    struct Case {
        const char* name;
        unsigned file;
        bool rotate;  // the write passes the limit, so every file is touched
    };
    const Case cases[] = {
        {"fifo playback.log", 0, false},   {"folder playback.log", 0, false}, {"link playback.log", 0, false},
        {"fifo playback.2.log", 2, false}, {"fifo playback.2.log", 2, true},  {"folder playback.2.log", 2, true},
        {"fifo playback.1.log", 1, true},
    };
    const std::vector<std::function<void(const fs::path&)>> makers = {
        [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); },
        [](const fs::path& at) { fs::create_directories(at / "blocker"); },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty log folder.
        fs::remove_all(folder);
        fs::create_directories(folder);
        DiagnosticLog log(folder);
        const fs::path elsewhere = root / "elsewhere.txt";
        write_bytes(elsewhere, "not a log\n");
        // Takes the word before the first space as the kind.
        const std::string kind = std::string(c.name).substr(0, std::string(c.name).find(' '));
        if (kind == "fifo") makers[0](log.file(c.file));
        if (kind == "folder") makers[1](log.file(c.file));
        if (kind == "link") fs::create_symlink(elsewhere, log.file(c.file));
        // Filling file 0 to the limit makes the append rotate, so the blocker in an older slot is
        // touched too.
        if (c.rotate) write_bytes(log.file(0), std::string(kLogRotateLimit, 'a'));

        EXPECT_EQ(log.append(Json{{"x", 1}}), std::nullopt);
        // Whatever stood there before, file 0 now holds only the new entry.
        EXPECT_EQ(read_bytes(log.file(0)), "{\"x\":1}\n");
        // The link's target keeps its contents.
        EXPECT_EQ(read_bytes(elsewhere), "not a log\n");
        const auto read = log.read("HEADER");
        ASSERT_EQ(read.error, std::nullopt);
        // Only the end is checked, since what the read shows before the entry differs from case to
        // case.
        EXPECT_TRUE(read.content.ends_with("{\"x\":1}\n")) << read.content.substr(0, 200);
        EXPECT_EQ(log.clear(), std::nullopt);
    }
}

TEST_F(DiagnosticLogTest, AnOversizedFileReadsAsItsNewestLines) {
    DiagnosticLog log(folder);
    fs::create_directories(folder);
    std::string huge;
    // The older file is built to three times the read limit from short numbered lines.
    for (int n = 0; huge.size() < 3 * kLogReadLimit; ++n) huge += "{\"n\":" + std::to_string(n) + "}\n";
    write_bytes(log.file(1), huge);
    ASSERT_EQ(log.append(Json{{"newest", true}}), std::nullopt);

    const auto read = log.read("HEADER");
    ASSERT_EQ(read.error, std::nullopt);
    // The read stays near the limit; 4096 bytes leave room for the header, marker and newest line.
    EXPECT_LT(read.content.size(), kLogReadLimit + 4096);
    const auto lines = lines_of(read.content);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "HEADER");
    const auto marker = Json::parse(lines[1]);
    EXPECT_EQ(marker["event"], "log-file-truncated");
    EXPECT_EQ(marker["file"], "playback.1.log");
    // The kept part starts at a whole line and runs to the file's end; the marker counts the rest.
    const auto after_marker = read.content.substr(lines[0].size() + 1 + lines[1].size() + 1);
    const std::string newest = "{\"newest\":true}\n";
    ASSERT_TRUE(after_marker.ends_with(newest));
    const auto kept = after_marker.substr(0, after_marker.size() - newest.size());
    ASSERT_FALSE(kept.empty());
    EXPECT_TRUE(huge.ends_with(kept));
    // The byte just before the kept part is a line feed, so the kept part begins at a whole line.
    EXPECT_EQ(huge[huge.size() - kept.size() - 1], '\n');
    // Skipped bytes plus kept bytes add up to the whole file.
    EXPECT_EQ(marker["skippedBytes"].get<uint64_t>() + kept.size(), huge.size());
}

// The process's address space in bytes, from /proc/self/status.
uint64_t address_space() {
    // VmSize is given in kB, hence the multiplication; 0 is returned if the line is missing.
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("VmSize:")) return std::stoull(line.substr(7)) * 1024;
    return 0;
}

TEST_F(DiagnosticLogTest, ExportCopiesAFileFarLargerThanTheReadCapWholeInBoundedMemory) {
    DiagnosticLog log(folder);
    fs::create_directories(folder);
    write_bytes(log.file(2), "{\"oldest\":true}\n");
    // A sparse file of 96 MiB: its middle reads as zero bytes, without the test writing them.
    const uint64_t big = 96ull << 20;
    {
        // Only the first line at offset 0 and the last one ending at big are written, so the file
        // is exactly big bytes long.
        const int fd = ::open(log.file(1).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        const std::string first = "{\"first\":1}\n", last = "\n{\"last\":1}\n";
        ASSERT_EQ(::write(fd, first.data(), first.size()), ssize_t(first.size()));
        ASSERT_EQ(::pwrite(fd, last.data(), last.size(), off_t(big - last.size())), ssize_t(last.size()));
        ::close(fd);
    }
    ASSERT_EQ(log.append(Json{{"newest", true}}), std::nullopt);
    const fs::path target = root / "exported.log";

    // In a child whose address space may grow by far less than the file: an export that held the
    // file in memory would fail there.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // 24 MiB of headroom is far below the 96 MiB file, so reading it whole into memory would
        // fail.
        const rlim_t limit = address_space() + (24ull << 20);
        const rlimit cap{limit, limit};
        // Exit codes: 0 for success, 1 for an export error, 2 for an exception, 3 if the cap could
        // not be set; _exit skips the test framework's cleanup in the child.
        if (::setrlimit(RLIMIT_AS, &cap) != 0) ::_exit(3);
        try {
            ::_exit(log.export_to("HEADER", target, 0600) ? 1 : 0);
        } catch (...) {
            ::_exit(2);
        }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);

    const std::string head = "HEADER\n{\"oldest\":true}\n{\"first\":1}\n";
    const std::string tail = "\n{\"last\":1}\n{\"newest\":true}\n";
    // 7 bytes of header line, 16 for the oldest line, the whole sparse file, and 16 for the newest
    // line.
    EXPECT_EQ(fs::file_size(target), 7 + 16 + big + 16);
    const std::string exported = read_bytes(target);
    EXPECT_TRUE(exported.starts_with(head));
    EXPECT_TRUE(exported.ends_with(tail));
    // Unlike read, export keeps everything and adds no truncation marker.
    EXPECT_EQ(exported.find("log-file-truncated"), std::string::npos);
}

// Buffers are cut anywhere: a character across a cut must survive, and bad bytes are replaced
// exactly as the preview replaces them.
TEST_F(DiagnosticLogTest, ExportWritesWhatReadGivesForALogUnderTheCap) {
    DiagnosticLog log(folder);
    fs::create_directories(folder);
    std::string bytes;
    // Pads with 'a' to 65535 and 131070, then writes a three-byte and a four-byte character, so
    // each pair straddles a 64 KiB boundary (65536 and 131072).
    for (const size_t at : {size_t(65535), size_t(131070)}) {
        bytes.append(at - bytes.size(), 'a');
        bytes += "中\xf0\x9f\x8e\xb5";  // straddles the 64 KiB boundary
    }
    // Ends with a stray byte, a sequence cut by a line feed, and a sequence torn at the end of the
    // file.
    bytes += "\xff\xc3(\n\xe4\xb8";  // a stray byte, a cut sequence, one torn at the end
    write_bytes(log.file(1), bytes);
    write_bytes(log.file(0), "{\"n\":1}\n");

    const fs::path target = root / "out.log";
    ASSERT_EQ(log.export_to("HEADER", target, 0600), std::nullopt);
    const auto read = log.read("HEADER");
    ASSERT_EQ(read.error, std::nullopt);
    // Export gives byte-for-byte what read gives when the log is under the read cap.
    EXPECT_EQ(read_bytes(target), read.content);
    // The older file's bytes are repaired exactly as repair_utf8 does, and the current file
    // follows.
    EXPECT_EQ(read.content, "HEADER\n" + repair_utf8(bytes) + "{\"n\":1}\n");
}

TEST_F(DiagnosticLogTest, ExportSkipsWhatIsNotARegularFileAndKeepsTheTargetOnFailure) {
    DiagnosticLog log(folder);
    fs::create_directories(folder);
    const fs::path elsewhere = root / "elsewhere.txt";
    write_bytes(elsewhere, "not a log\n");
    // The FIFO at file 1 and the link at file 2 are skipped, and only file 0 is exported.
    ASSERT_EQ(::mkfifo(log.file(1).c_str(), 0600), 0);  // would block an ordinary open forever
    fs::create_symlink(elsewhere, log.file(2));
    write_bytes(log.file(0), "{\"n\":1}\n");
    const fs::path target = root / "out.log";
    ASSERT_EQ(log.export_to("HEADER", target, 0600), std::nullopt);
    EXPECT_EQ(read_bytes(target), "HEADER\n{\"n\":1}\n");

    // A target that cannot be written is reported, and what was there stays.
    fs::create_directories(root / "a folder");
    // A folder as the target is reported as an error, and the folder remains.
    EXPECT_NE(log.export_to("HEADER", root / "a folder", 0600), std::nullopt);
    EXPECT_TRUE(fs::is_directory(root / "a folder"));
    // A log with no folder fails with the folder error and does not touch the earlier export.
    EXPECT_EQ(DiagnosticLog(fs::path()).export_to("HEADER", target, 0600), "无法获取日志目录");
    EXPECT_EQ(read_bytes(target), "HEADER\n{\"n\":1}\n");
}

TEST_F(DiagnosticLogTest, UnwritableFolderIsReported) {
    fs::create_directories(root / "data");
    // A regular file stands where the app's data folder should be, so the log folder cannot be
    // created.
    write_bytes(root / "data" / "UlvoPlayer", "a file where the folder should be");
    DiagnosticLog log(folder);
    EXPECT_EQ(log.append(Json{{"x", 1}}), "无法创建日志目录");
}

}  // namespace
}  // namespace ulvo

// The tag library runs in worker processes: whatever a file does to a worker fails that file alone,
// with a reason, and the player (here: the test process) goes on with the next one.
#include "commands/library/tag_workers.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

#include "audio_fixtures.hpp"
#include "command_call.hpp"
#include "commands/library/tag_requests.hpp"
#include "temp_dir.hpp"

namespace ulvo::testing {
namespace {

namespace fs = std::filesystem;

const std::string kCrashed = "读取标签时程序崩溃，文件可能已损坏";
const std::string kTimedOut = "读取标签超时，文件可能已损坏";
const std::string kOutOfMemory = "读取标签所需内存超出限制，文件可能已损坏";

// Resident memory of this process in KiB.
long resident_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

class TagWorkerFiles : public ::testing::Test {
  protected:
    TagWorkerFiles() : harness(AppPaths{.cache = temp.path() / "cache"}) {
        harness.host.manage<TagState>();
        fs::create_directories(folder);
        make_audio(folder / "good.mp3");
        make_audio(folder / "good.wav");
        make_audio(folder / "good.aiff");
    }

    TempDir temp;
    fs::path folder = temp.path() / "music";
    CommandHarness harness;
};

TEST_F(TagWorkerFiles, EachCrashLayoutFailsAloneAndTheGoodFilesAroundItAreRead) {
    const std::string good = (folder / "good.mp3").string();
    std::vector<std::string> batch = {good};
    for (const auto& [name, bytes] :
         crash_layouts(file_bytes(good), file_bytes(folder / "good.wav"), file_bytes(folder / "good.aiff"))) {
        SCOPED_TRACE(name);
        const std::string path = (folder / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        batch.push_back(path);
        batch.push_back(good);
        for (const char* command : {"local_parse_meta", "local_read_lyric", "local_export_cover"}) {
            SCOPED_TRACE(command);
            const auto reply = harness.call(command, {{"filePath", path}});
            EXPECT_FALSE(reply.ok);
            EXPECT_EQ(reply.error, kCrashed);
        }
        const auto write = harness.call("write_audio_meta", {{"filePath", path}, {"lyrics", "[00:01.00]x"}});
        EXPECT_FALSE(write.ok);
        EXPECT_EQ(file_bytes(path), bytes);
        // The next file goes to a fresh worker.
        const auto after = harness.call("local_parse_meta", {{"filePath", good}});
        ASSERT_TRUE(after.ok) << after.error;
        EXPECT_EQ(after.value["title"], "标题");
    }
    const auto answers = harness.call("local_parse_meta_batch", {{"filePaths", batch}});
    ASSERT_TRUE(answers.ok) << answers.error;
    for (size_t i = 0; i < batch.size(); ++i) {
        SCOPED_TRACE(batch[i]);
        if (batch[i] == good)
            EXPECT_EQ(answers.value[i]["meta"]["title"], "标题");
        else
            EXPECT_EQ(answers.value[i]["error"], kCrashed);
    }
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".ulvo-tag-")) << entry.path();
}

// Millions of tiny frames: the library's objects for them would take gigabytes in the player.
TEST_F(TagWorkerFiles, AFileThatWouldTakeGigabytesFailsWithinItsBoundsAndThePlayerDoesNotGrow) {
    std::string frames;
    const std::string frame = std::string("TXXX\0\0\0\x01\0\0", 10) + std::string(1, '\0');
    for (size_t i = 0; i < 4'000'000; ++i) frames += frame;
    std::string tag = std::string("ID3\x03\0\0", 6);
    for (int shift = 21; shift >= 0; shift -= 7) tag += char((frames.size() >> shift) & 0x7F);
    const std::string path = (folder / "frames.mp3").string();
    std::ofstream(path, std::ios::binary) << with_leading_tag(file_bytes(folder / "good.mp3"), tag + frames);
    frames.clear();
    frames.shrink_to_fit();

    TagWorkers workers({.read_deadline = std::chrono::seconds(2)});
    const long before = resident_kib();
    const auto outcome = local::ask_audio_meta(workers, path);
    EXPECT_FALSE(outcome.meta);
    EXPECT_TRUE(outcome.error == kOutOfMemory || outcome.error == kTimedOut) << outcome.error;
    EXPECT_LT(resident_kib() - before, 64 * 1024);
    const auto good = local::ask_audio_meta(workers, (folder / "good.mp3").string());
    ASSERT_TRUE(good.meta) << good.error;
    EXPECT_EQ(good.meta->title, "标题");
}

// Stand-ins for a worker the library has brought down or lost: a script in its place.
class TagWorkerStandIn : public ::testing::Test {
  protected:
    std::string script(const std::string& body) {
        const std::string path = temp / "worker.sh";
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        ::chmod(path.c_str(), 0700);
        return path;
    }

    TempDir temp;
};

TEST_F(TagWorkerStandIn, AWorkerThatDiesFailsTheFileAndItsMessagesGoToTheLog) {
    std::mutex mutex;
    std::vector<std::string> lines;
    TagWorkers workers({.program = script("head -c 1 <&3 >/dev/null\necho 'worker trouble' >&2\nexit 3"),
                        .log = [&](std::string_view line) {
                            std::lock_guard lock(mutex);
                            lines.emplace_back(line);
                        }});
    const auto outcome = local::ask_audio_meta(workers, "/music/a.mp3");
    EXPECT_EQ(outcome.error, kCrashed);
    EXPECT_TRUE(workers.running().empty());
    // The worker's message is passed on by a thread of its own, which may still be at it; the line
    // that names the file may come before or after it.
    for (int wait = 0; wait < 500; ++wait) {
        {
            std::lock_guard lock(mutex);
            if (lines.size() >= 2) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::lock_guard lock(mutex);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"worker trouble", kCrashed + "：/music/a.mp3"}));
}

TEST_F(TagWorkerStandIn, AWorkerPastTheDeadlineIsEndedAndTheFileFails) {
    TagWorkers workers({.program = script("exec sleep 600"), .read_deadline = std::chrono::milliseconds(200)});
    const auto outcome = local::ask_audio_meta(workers, "/music/a.mp3");
    EXPECT_EQ(outcome.error, kTimedOut);
    EXPECT_TRUE(workers.running().empty());
}

// A worker the library has turned may answer anything: the player takes only an answer of the
// expected shape and ends a worker that sends another.
TEST_F(TagWorkerStandIn, AnAnswerOutOfShapeEndsTheWorkerAndFailsTheFile) {
    const struct {
        const char* name;
        const char* answer;  // printf format of what the stand-in writes
    } cases[] = {
        {"more fields than any answer has", "\\377\\377\\377\\377"},
        {"a field longer than any message", "\\001\\000\\000\\000\\377\\377\\377\\177"},
        {"an answer cut short by the worker's end", "\\005\\000\\000\\000\\002\\000\\000\\000ok"},
        {"an answer of the wrong shape", "\\001\\000\\000\\000\\002\\000\\000\\000ok"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        TagWorkers workers(
            {.program = script(std::string("head -c 1 <&3 >/dev/null\nprintf '") + test.answer + "' >&3\n" +
                               (std::string(test.name).ends_with("end") ? "exit 1" : "exec sleep 600")),
             .read_deadline = std::chrono::seconds(30)});
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(local::ask_audio_meta(workers, "/music/a.mp3").error, kCrashed);
        // Not the deadline: the answer itself was enough.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
        EXPECT_TRUE(workers.running().empty());
    }
}

// Waits for what the workers are seen doing, however long the machine takes to start them; false
// when it never comes.
template <typename Check>
bool wait_until(Check check) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!check()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The stand-in answers a read at once with the title "T" and never answers a write.
constexpr const char* kReadsOnly =
    "request=$(head -c 12 <&3 | tail -c 4)\n"
    "[ \"$request\" = writ ] && exec sleep 600\n"
    "printf '\\005\\000\\000\\000\\002\\000\\000\\000ok\\001\\000\\000\\000T"
    "\\377\\377\\377\\377\\377\\377\\377\\377\\377\\377\\377\\377' >&3\n"
    "exec sleep 600";

TEST_F(TagWorkerStandIn, AReadAnswersWhileWritesThatNeverEndHoldEveryWorker) {
    TagWorkers workers({.program = script(kReadsOnly),
                        .read_deadline = std::chrono::seconds(10),
                        .write_deadline = std::chrono::seconds(20),
                        .max_workers = 2});
    std::atomic<int> writes_done{0};
    std::vector<std::string> write_errors(2);
    std::vector<std::jthread> writes;
    for (int i = 0; i < 2; ++i)
        writes.emplace_back([&, i] {
            write_errors[i] =
                local::ask_tag_write(workers, "/music/.copy.mp3", "/music/a.mp3", "lyric", std::nullopt, 1)
                    .value_or("written");
            ++writes_done;
        });
    ASSERT_TRUE(wait_until([&] { return workers.running().size() == 2; }));

    const auto read = local::ask_audio_meta(workers, "/music/b.mp3");
    ASSERT_TRUE(read.meta) << read.error;
    EXPECT_EQ(read.meta->title, "T");
    EXPECT_EQ(writes_done, 0);

    // The user ends the stuck writers: that is said, and the file is not called damaged.
    for (const pid_t pid : workers.running()) ::kill(pid, SIGTERM);
    writes.clear();
    for (const auto& error : write_errors)
        EXPECT_EQ(error, "写入标签的程序被停止（被用户或系统结束），文件未改动，未写入标签：/music/a.mp3");
}

TEST_F(TagWorkerStandIn, AReadsDeadlineCountsFromTheRequestNotFromAFreeWorker) {
    TagWorkers workers(
        {.program = script("exec sleep 600"), .read_deadline = std::chrono::seconds(5), .max_workers = 1});
    const auto start = std::chrono::steady_clock::now();
    std::string first_error;
    std::jthread first([&] { first_error = local::ask_audio_meta(workers, "/music/a.mp3").error; });
    ASSERT_TRUE(wait_until([&] { return workers.running().size() == 1; }));
    const auto second = local::ask_audio_meta(workers, "/music/b.mp3");
    first.join();
    EXPECT_EQ(first_error, kTimedOut);
    // The second read waits for the worker; it may get the one started after the first was ended
    // just before its own deadline, and then times out in it.
    EXPECT_TRUE(second.error == "读取标签的程序都在忙，未能及时读取，请稍后重试" || second.error == kTimedOut)
        << second.error;
    // Both within one deadline, not one after the other (that took two).
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
}

TEST_F(TagWorkerStandIn, AWorkerStoppedFromOutsideIsSaidSoAndTheFileIsNotCalledDamaged) {
    const std::string got = temp / "got";
    TagWorkers workers({.program = script("head -c 1 <&3 >/dev/null\ntouch " + got + "\nexec sleep 600"),
                        .read_deadline = std::chrono::seconds(60)});
    std::string error;
    std::jthread read([&] { error = local::ask_audio_meta(workers, "/music/a.mp3").error; });
    ASSERT_TRUE(wait_until([&] { return fs::exists(got); }));
    for (const pid_t pid : workers.running()) ::kill(pid, SIGKILL);
    read.join();
    EXPECT_EQ(error, "读取标签的程序被停止（被用户或系统结束），未读取标签");
}

TEST_F(TagWorkerStandIn, AMissingWorkerProgramIsSaid) {
    TagWorkers workers({.program = temp / "absent"});
    EXPECT_EQ(local::ask_embedded_lyric(workers, "/music/a.mp3").error, "无法启动读取标签的程序");
}

}  // namespace
}  // namespace ulvo::testing

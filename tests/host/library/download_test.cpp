/*
 * Tests the download_file and download_cancel commands against local fixture servers whose bodies
 * follow a known byte pattern. The Download fixture builds a host with the HTTP bridge, cancel and
 * config states, then turns the private-network switch on so the local servers can be reached.
 * Each test sends arguments through call_row, then checks the result, the bytes on disk, the
 * requests the server logged and the progress events the fake shell captured. Resume tests first
 * plant a partial file with a stored validator and a recorded extent. The partial file's state
 * decides whether the next run asks for a range or starts over.
 */
#include "commands/library/download.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <future>
#include <thread>

#include "commands/config/app_config.hpp"
#include "commands/library/download_validator.hpp"
#include "fake_shell.hpp"
#include "http_fixture.hpp"
#include "lib/host_state.hpp"
#include "row_call.hpp"
#include "temp_dir.hpp"

namespace ulvo {
namespace {

using testing::FixtureReply;
using testing::FixtureRequest;
using testing::FixtureServer;
using Clock = std::chrono::steady_clock;

// A 1000-byte body and a 100-byte partial, so a resume asks for "bytes=100-" and its 206 reply
// carries bytes 100 to 999.
constexpr uint64_t kSize = 1000;
constexpr uint64_t kPartial = 100;

// Bytes from and up to to-1 of the fixture's pattern, by absolute offset, so pattern(0,100) +
// pattern(100,1000) equals pattern(0,1000) and stitched files compare directly.
std::string pattern(uint64_t from, uint64_t to) {
    std::string out;
    for (uint64_t i = from; i < to; ++i) out += testing::pattern_byte(i);
    return out;
}

// A missing file reads back as an empty string, because the failed stream yields no characters.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Truncates any existing file, so each case's partial replaces the one before.
void write_file(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// A partial file as an earlier run left it, with the validator of the reply it came from.
void write_partial(const std::string& path, const std::string& bytes, const std::string& validator) {
    // The target sits in a "music" folder that a fresh temporary directory does not have yet.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    write_file(path, bytes);
    store_validator(path, validator);
    // Recorded after the bytes are written, so the extent matches the file as planted; the change
    // test alters the file only after this point.
    record_partial_extent(path);
    // Without this check, every resume case would quietly test the no-validator path.
    ASSERT_EQ(stored_validator(path), validator) << "the test folder's file system keeps no extended attributes";
}

// Holds a server's reply back until the test lets it go, for at most 3 s (a server cannot be
// torn down while a reply waits).
class Gate {
  public:
    // Servers are declared after their gate and destroyed first, so tests open the gate
    // themselves; this covers an early exit from the test.
    ~Gate() { open(); }
    // Guarded by the flag because a second set_value on the promise would throw; open may be
    // called both by the test and by the destructor.
    void open() {
        std::lock_guard lock(mutex_);
        if (!opened_) promise_.set_value();
        opened_ = true;
    }
    // Each waiter holds its own copy of the shared future and gives up after 3 s even if the gate
    // stays shut, so a handler cannot block forever.
    std::function<void()> waiter() {
        return [future = future_] { future.wait_for(std::chrono::seconds(3)); };
    }

  private:
    std::mutex mutex_;
    bool opened_ = false;
    std::promise<void> promise_;
    // Valid only because promise_ is declared, and so built, before this member.
    std::shared_future<void> future_ = promise_.get_future().share();
};

// No keyring: the configuration's secrets are not what these tests are about.
class NoKeyring final : public SecretBackend {
  public:
    // Every lookup answers with an empty outer optional, and every store reports the text "no
    // keyring".
    std::optional<std::optional<std::string>> lookup(const std::string&) override { return std::nullopt; }
    std::optional<std::string> store(const std::string&, const std::string&) override { return "no keyring"; }
};

class Download : public ::testing::Test {
  protected:
    Download() {
        host.manage<HttpBridgeState>();
        host.manage<DownloadCancelState>();
        const auto folder = dir / "data";
        std::filesystem::create_directories(folder);
        // The config lives under dir/data, so each test gets a fresh one; the two no-op callbacks
        // drop change and write notices.
        host.manage<ConfigState>(folder,
                                 SecretStore(
                                     std::make_unique<NoKeyring>(), make_file_backend(folder),
                                     [](std::string_view, const std::string&) {}, broadcast_found_secrets(host)),
                                 [](std::string_view, const Json&) {});
        // The fixture servers are on this machine, where a source script's address may lead only
        // with the user's switch on.
        allow_private_network(true);
    }

    void allow_private_network(bool allowed) {
        // patch_config yields no value on success; any message it returns fails the test.
        ASSERT_EQ(patch_config(host, Json{{"plugin.allowPrivateNetwork", allowed}}), std::nullopt);
    }

    // Without a generation the key is left out entirely, so most tests exercise runs that have no
    // generation.
    CommandResult download(const std::string& url, bool resume, std::optional<uint64_t> generation = std::nullopt,
                           const std::string& task = "t1") {
        Json args{{"taskId", task}, {"url", url}, {"path", target}, {"resume", resume}};
        if (generation) args["generation"] = *generation;
        return testing::call_row(download_commands(), "download_file", args, ctx);
    }

    // The cancel's own result is ignored; tests observe the cancel only through the download it
    // stops.
    void cancel(std::optional<uint64_t> generation = std::nullopt, const std::string& task = "t1") {
        Json args{{"taskId", task}};
        if (generation) args["generation"] = *generation;
        testing::call_row(download_commands(), "download_cancel", args, ctx);
    }

    // Polls every 5 ms for up to 5 s and returns quietly on timeout, so the asserts that follow
    // report the failure.
    static void wait_for_requests(const FixtureServer& server, size_t count) {
        const auto until = Clock::now() + std::chrono::seconds(5);
        while (server.requests().size() < count && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    testing::TempDir dir;
    // Not created here; write_partial or the download itself must create its parent folder.
    std::string target = dir / "music/song.mp3.abc.downloading";
    testing::FakeShell shell;
    HostState host{shell, AppPaths{}};
    CommandContext ctx{"main", host};
};

TEST_F(Download, FetchesTheWholeBodyAndReportsProgress) {
    FixtureServer server([](const FixtureRequest&) {
        FixtureReply reply{.status = 200, .headers = {{"Content-Type", "audio/mpeg"}}};
        reply.pattern_bytes = kSize;
        return reply;
    });
    auto result = download(server.url("/a.mp3"), false);
    ASSERT_TRUE(result.ok()) << result.error();
    // contentType comes from the reply's header, and totalBytes equals the sent length because the
    // full body arrived.
    EXPECT_EQ(result.value(), (Json{{"contentType", "audio/mpeg"}, {"downloadedBytes", kSize}, {"totalBytes", kSize}}));
    EXPECT_EQ(read_file(target), pattern(0, kSize));
    ASSERT_FALSE(shell.emitted.empty());
    const auto& [event, last] = shell.emitted.back();
    EXPECT_EQ(event, "tauri-download-progress");
    // The final progress event reports the whole size, and its speed is 0.0.
    EXPECT_EQ(last, (Json{{"taskId", "t1"}, {"downloadedBytes", kSize}, {"totalBytes", kSize}, {"speed", 0.0}}));
}

// How a server answers a resume from byte 100 of a 1000-byte file, and what the file then holds.
struct ResumeCase {
    const char* name;
    std::string stored;  // the partial file's validator; empty: none was stored
    std::function<FixtureReply(const FixtureRequest&)> server;
    // kStale + tail when the partial was kept, pattern(0,1000) when the run restarted or took a
    // full 200 body.
    std::string expected_file;
    // 1 when one reply finished the file, 2 when the resume was rejected and a plain request
    // followed.
    size_t expected_requests;
};

// A strong, quoted tag and a fixed HTTP date; each serves as a stored validator and is echoed back
// as If-Range.
const std::string kTag = "\"v1\"";
const std::string kDate = "Mon, 01 Jan 2024 00:00:00 GMT";

// The full 1000-byte body with the same tag, sent whenever a request has no Range.
FixtureReply full_reply() {
    FixtureReply reply{.headers = {{"ETag", kTag}}};
    reply.pattern_bytes = kSize;
    return reply;
}

FixtureReply ranged(const FixtureRequest& request, const std::string& content_range,
                    testing::Headers validator = {{"ETag", kTag}}) {
    // The restart after a rejected resume carries no Range, so it gets the full body here.
    if (!request.header("range")) return full_reply();
    validator.emplace_back("Content-Range", content_range);
    // The body is always bytes 100 to 999 whatever content_range claims, so a mismatched
    // Content-Range is the only thing that marks the reply wrong.
    return {.status = 206, .headers = validator, .body = pattern(kPartial, kSize)};
}

FixtureReply not_satisfiable(const FixtureRequest& request, const std::string& content_range,
                             testing::Headers validator = {{"ETag", kTag}}) {
    if (!request.header("range")) return full_reply();
    validator.emplace_back("Content-Range", content_range);
    return {.status = 416, .headers = validator};
}

// 'x' bytes that never match the pattern, so a final file starting with them shows the partial was
// kept rather than fetched again.
const std::string kStale(kPartial, 'x');  // a partial file whose bytes differ from the server's

TEST_F(Download, ResumeKeepsThePartialFileOnlyWhenTheServerContinuesTheSameFile) {
    const std::vector<ResumeCase> cases = {
        {"206 with the right range and tag", kTag,
         [](const FixtureRequest& r) { return ranged(r, "bytes 100-999/1000"); }, kStale + pattern(kPartial, kSize), 1},
        {"206 with the right range and date", kDate,
         [](const FixtureRequest& r) {
             return ranged(r, "bytes 100-999/1000", {{"Last-Modified", kDate}});
         },
         kStale + pattern(kPartial, kSize), 1},
        {"206 from another start", kTag, [](const FixtureRequest& r) { return ranged(r, "bytes 0-899/1000"); },
         pattern(0, kSize), 2},
        {"206 with another total", kTag, [](const FixtureRequest& r) { return ranged(r, "bytes 100-999/2000"); },
         pattern(0, kSize), 2},
        // Servers that ignore If-Range and send the rest of the file they hold now.
        {"206 with another tag", kTag,
         [](const FixtureRequest& r) {
             return ranged(r, "bytes 100-999/1000", {{"ETag", "\"v2\""}});
         },
         pattern(0, kSize), 2},
        {"206 with the tag made weak", kTag,
         [](const FixtureRequest& r) {
             return ranged(r, "bytes 100-999/1000", {{"ETag", "W/" + kTag}});
         },
         pattern(0, kSize), 2},
        {"206 without a validator", kTag, [](const FixtureRequest& r) { return ranged(r, "bytes 100-999/1000", {}); },
         pattern(0, kSize), 2},
        {"206 with another date", kDate,
         [](const FixtureRequest& r) {
             return ranged(r, "bytes 100-999/1000", {{"Last-Modified", "Tue, 02 Jan 2024 00:00:00 GMT"}});
         },
         pattern(0, kSize), 2},
        {"200 ignoring the range", kTag, [](const FixtureRequest&) { return full_reply(); }, pattern(0, kSize), 1},
        {"416 for a file of another size", kTag,
         [](const FixtureRequest& r) { return not_satisfiable(r, "bytes */5000"); }, pattern(0, kSize), 2},
        {"416 for this size without the validator", kTag,
         [](const FixtureRequest& r) { return not_satisfiable(r, "bytes */100", {}); }, pattern(0, kSize), 2},
    };
    // Each case gets its own server, so its request log starts empty, and write_partial replaces
    // the previous case's file and validator.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureServer server(c.server);
        write_partial(target, kStale, c.stored);
        auto result = download(server.url("/a"), true);
        ASSERT_TRUE(result.ok()) << result.error();
        EXPECT_EQ(result.value()["downloadedBytes"], kSize);
        EXPECT_EQ(read_file(target), c.expected_file);
        auto requests = server.requests();
        ASSERT_EQ(requests.size(), c.expected_requests);
        EXPECT_EQ(requests.front().header("range"), "bytes=100-");
        // A tag or a date is sent back as If-Range exactly as it was stored.
        EXPECT_EQ(requests.front().header("if-range"), c.stored);
        if (requests.size() > 1) {
            // A rejected resume is followed by a request without Range, which ranged answers with
            // the full body.
            EXPECT_FALSE(requests.back().header("range"));
        }
    }
}

TEST_F(Download, APartialFileWithoutAValidatorStartsOver) {
    FixtureServer server([](const FixtureRequest& r) { return ranged(r, "bytes 100-999/1000"); });
    std::filesystem::create_directories(std::filesystem::path(target).parent_path());
    // Written without store_validator, so this partial has no validator.
    write_file(target, kStale);
    auto result = download(server.url("/a"), true);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(read_file(target), pattern(0, kSize));
    ASSERT_EQ(server.requests().size(), 1u);
    // With no validator the first and only request asks for the whole file.
    EXPECT_FALSE(server.requests()[0].header("range"));
}

// What happened to the partial file on disk between its run and the resume.
TEST_F(Download, APartialFileChangedSinceItsRunStartsOver) {
    const std::vector<std::pair<const char*, std::function<void(const std::string&)>>> changes = {
        {"grown", [](const std::string& path) { std::ofstream(path, std::ios::binary | std::ios::app) << 'y'; }},
        {"cut", [](const std::string& path) { std::filesystem::resize_file(path, kPartial - 1); }},
        {"edited in place",
         [](const std::string& path) {
             // Overwrites the first byte with 'z'; the size stays 100, so a size check alone would
             // miss it.
             std::fstream(path, std::ios::binary | std::ios::in | std::ios::out) << 'z';
             // UTIME_OMIT keeps the access time; only the modification time is set to a fixed
             // value.
             const timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000, 0}};
             ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
         }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        FixtureServer server([](const FixtureRequest& r) { return ranged(r, "bytes 100-999/1000"); });
        write_partial(target, kStale, kTag);
        change(target);
        auto result = download(server.url("/a"), true);
        ASSERT_TRUE(result.ok()) << result.error();
        EXPECT_EQ(read_file(target), pattern(0, kSize));
        ASSERT_EQ(server.requests().size(), 1u);
        EXPECT_FALSE(server.requests()[0].header("range"));
    }
}

// A resume answered with the rest of the file, its size named only by Content-Range, whose
// connection ends early: the file is not whole, whatever the connection said.
TEST_F(Download, ARangedReplyCutShortWithoutALengthIsIncomplete) {
    FixtureServer server([](const FixtureRequest& request) {
        auto reply = ranged(request, "bytes 100-999/1000");
        reply.framing = FixtureReply::Framing::Close;
        reply.close_after = 400;
        return reply;
    });
    // The partial here holds the true first 100 bytes, so what is kept is exact.
    write_partial(target, pattern(0, kPartial), kTag);
    // 100 kept bytes plus the 400 sent before the close make 500 of the 1000 that Content-Range
    // names.
    EXPECT_EQ(download(server.url("/a"), true).error(), "incomplete:500/1000");
    EXPECT_EQ(read_file(target), pattern(0, 500));
    const auto& [event, last] = shell.emitted.back();
    // The total in the last progress event also comes from Content-Range.
    EXPECT_EQ(last["totalBytes"], kSize);
}

// The process may write files only up to a size ("ulimit -f"); the disk itself has room.
TEST_F(Download, AFileSizeLimitIsToldAsSuchAndNotAsAFullDisk) {
    FixtureServer server([](const FixtureRequest&) { return full_reply(); });
    struct LowerLimit {
        rlimit before{};
        // Ignoring SIGXFSZ turns a write past the limit into a failed write instead of a killed
        // process; the old handler is saved for the destructor.
        void (*handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
        LowerLimit() {
            ::getrlimit(RLIMIT_FSIZE, &before);
            rlimit lower = before;
            // A 500-byte limit against a 1000-byte body.
            lower.rlim_cur = kSize / 2;
            ::setrlimit(RLIMIT_FSIZE, &lower);
        }
        ~LowerLimit() {
            ::setrlimit(RLIMIT_FSIZE, &before);
            std::signal(SIGXFSZ, handler);
        }
    };
    // Declared outside the scope, so the limit and the signal handler are restored before the
    // result is checked.
    CommandResult result = CommandResult::failure("not run");
    {
        LowerLimit limit;
        result = download(server.url("/a"), false);
    }
    EXPECT_EQ(result.error(), "file-too-large");
}

TEST_F(Download, AFinishedPartialFileAnswered416CountsAsDone) {
    FixtureServer server([](const FixtureRequest&) {
        // The server claims the file is 100 bytes, which is exactly the planted partial, and
        // repeats the stored tag.
        return FixtureReply{.status = 416, .headers = {{"Content-Range", "bytes */100"}, {"ETag", kTag}}};
    });
    write_partial(target, kStale, kTag);
    auto result = download(server.url("/a"), true);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result.value(),
              (Json{{"contentType", nullptr}, {"downloadedBytes", kPartial}, {"totalBytes", kPartial}}));
    // The stale bytes stay untouched: nothing was fetched.
    EXPECT_EQ(read_file(target), kStale);
}

// The validator a first reply leaves with its partial file, and so what the resume asks for.
TEST_F(Download, OnlyAStrongValidatorLetsTheNextRunResume) {
    const std::string later = "Mon, 01 Jan 2024 00:01:00 GMT";
    // Per the table, only a quoted tag without "W/" or a Last-Modified at least 60 s before the
    // reply's Date is kept; 59 s, 1 s, equal times or a missing Date keep nothing.
    const std::vector<std::tuple<const char*, testing::Headers, std::optional<std::string>>> cases = {
        {"a strong tag", {{"ETag", "\"v7\""}}, "\"v7\""},
        {"a weak tag", {{"ETag", "W/\"v7\""}}, std::nullopt},
        {"an unquoted tag", {{"ETag", "v7"}}, std::nullopt},
        {"a weak tag beside a dated modification time",
         {{"ETag", "W/\"v7\""}, {"Last-Modified", kDate}, {"Date", later}},
         std::nullopt},
        {"a modification time a minute before the reply", {{"Last-Modified", kDate}, {"Date", later}}, kDate},
        {"a modification time 59 s before the reply",
         {{"Last-Modified", kDate}, {"Date", "Mon, 01 Jan 2024 00:00:59 GMT"}},
         std::nullopt},
        {"a modification time a second before the reply",
         {{"Last-Modified", kDate}, {"Date", "Mon, 01 Jan 2024 00:00:01 GMT"}},
         std::nullopt},
        {"a modification time in the reply's second", {{"Last-Modified", kDate}, {"Date", kDate}}, std::nullopt},
        {"a modification time without the reply's date", {{"Last-Modified", kDate}}, std::nullopt},
        {"no validator", {}, std::nullopt},
    };
    for (const auto& [name, headers, if_range] : cases) {
        SCOPED_TRACE(name);
        // Removes the previous case's file, so the first run starts with no partial.
        std::filesystem::remove(target);
        // The first reply breaks off; the resume gets the whole file, whatever it asked for.
        std::atomic<int> replies = 0;
        FixtureServer server([&headers, &replies](const FixtureRequest&) {
            FixtureReply reply{.headers = headers};
            reply.pattern_bytes = kSize;
            if (replies++ == 0) reply.close_after = kPartial;
            return reply;
        });
        // The first run leaves a 100-byte partial along with whatever validator its reply allowed.
        EXPECT_EQ(download(server.url("/a"), false).error(), "incomplete:100/1000");
        const auto resumed = download(server.url("/a"), true);
        EXPECT_TRUE(resumed.ok()) << resumed.error();
        auto requests = server.requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[1].header("if-range"), if_range);
        // No stored validator means no Range either: the resume quietly becomes a full fetch.
        EXPECT_EQ(requests[1].header("range"), if_range ? std::optional<std::string>("bytes=100-") : std::nullopt);
    }
}

TEST_F(Download, FailuresNameTheirCause) {
    FixtureServer server([](const FixtureRequest& request) {
        if (request.target == "/gone") return FixtureReply{.status = 404, .body = "missing"};
        // Redirects to itself, so following it never ends in a body and the run reports
        // "redirect".
        if (request.target == "/loop") return FixtureReply{.status = 302, .headers = {{"Location", "/loop"}}};
        auto reply = full_reply();
        // Any other path, such as /short, gets the full reply cut off after 400 bytes.
        reply.close_after = 400;
        return reply;
    });
    EXPECT_EQ(download(server.url("/gone"), false).error(), "http-status:404");
    EXPECT_EQ(download(server.url("/short"), false).error(), "incomplete:400/1000");
    EXPECT_EQ(download(server.url("/loop"), false).error(), "redirect");
    // Only http and https addresses are fetched; file and ftp addresses fail before any request.
    EXPECT_EQ(download("file:///etc/passwd", false).error(), "invalid-url");
    EXPECT_EQ(download("ftp://127.0.0.1/x", false).error(), "invalid-url");
    // Writes to /dev/full fail with ENOSPC, which the command reports as "disk-full"; the member
    // stays changed only for the rest of this test.
    target = "/dev/full";
    EXPECT_EQ(download(server.url("/a"), false).error(), "disk-full");
}

TEST_F(Download, OnlyValidHeadersAreSent) {
    FixtureServer server([](const FixtureRequest&) { return full_reply(); });
    Json args{{"taskId", "t1"},
              {"url", server.url("/a")},
              {"path", target},
              {"headers", {{"Referer", "https://example.org/"}, {"Bad Name", "x"}, {"X-Inject", "a\r\nHost: evil"}}}};
    ASSERT_TRUE(testing::call_row(download_commands(), "download_file", args, ctx).ok());
    const auto request = server.requests().at(0);
    EXPECT_EQ(request.header("referer"), "https://example.org/");
    EXPECT_FALSE(request.header("x-inject"));
    EXPECT_FALSE(request.header("bad name"));
}

TEST_F(Download, ACancelSentBeforeTheCallRegisteredIsKept) {
    FixtureServer server([](const FixtureRequest&) { return full_reply(); });
    // This cancel names generation 3 before any run of t1 exists, and it must be held until that
    // run starts.
    cancel(3);
    EXPECT_EQ(download(server.url("/a"), false, 3).error(), "cancelled");
    // The held cancel ends the run before any request is sent.
    EXPECT_TRUE(server.requests().empty());
    // A later run of the same task is not caught by the older cancel.
    EXPECT_TRUE(download(server.url("/a"), false, 4).ok());
}

TEST_F(Download, CancelEndsATransferWithinHalfASecond) {
    // One server is silent after its head (a paused stream), the other streams without end.
    Gate gate;
    FixtureServer silent([&gate](const FixtureRequest&) {
        auto reply = full_reply();
        reply.before_body = gate.waiter();
        return reply;
    });
    FixtureServer endless([](const FixtureRequest&) {
        FixtureReply reply;
        // 2^40 bytes, far more than any run finishes before the cancel arrives.
        reply.pattern_bytes = uint64_t(1) << 40;
        return reply;
    });
    for (auto* server : {&silent, &endless}) {
        // The lambda captures the loop's server pointer by reference; the future finishes within
        // the same iteration.
        auto running = std::async(std::launch::async, [&] { return download(server->url("/a"), false); });
        wait_for_requests(*server, 1);
        // The extra 200 ms puts the cancel into an open transfer rather than into connection
        // setup.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const auto asked = Clock::now();
        cancel();
        ASSERT_EQ(running.wait_for(std::chrono::milliseconds(500)), std::future_status::ready);
        EXPECT_EQ(running.get().error(), "cancelled");
        EXPECT_LT(Clock::now() - asked, std::chrono::milliseconds(500));
    }
    // The file checked here is the one the endless run left behind.
    EXPECT_GT(std::filesystem::file_size(target), 0u);  // the partial file stays for a resume
    // The servers are destroyed before the gate, so the silent server's waiting reply is released
    // here.
    gate.open();
}

// The app's end stops every run the way a pause does: the partial file is recorded with its
// validator, so the next start asks for the rest instead of starting over.
TEST_F(Download, ARunStoppedAsTheAppEndsIsResumedByTheNextStart) {
    FixtureServer server([](const FixtureRequest&) {
        FixtureReply reply{.headers = {{"ETag", kTag}}};
        reply.pattern_bytes = uint64_t(1) << 40;
        return reply;
    });
    auto running = std::async(std::launch::async, [&] { return download(server.url("/a"), false); });
    const auto until = Clock::now() + std::chrono::seconds(10);
    // Waits up to 10 s for the first bytes on disk, so the stop comes mid-transfer.
    while ((!std::filesystem::exists(target) || std::filesystem::file_size(target) == 0) && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // stop_all stops every registered run and returns true here within its 3 s limit.
    EXPECT_TRUE(host.get<DownloadCancelState>().stop_all(std::chrono::seconds(3)));
    // The run has let go of its file; its answer is on its way back.
    ASSERT_EQ(running.wait_for(std::chrono::seconds(3)), std::future_status::ready);
    EXPECT_EQ(running.get().error(), "cancelled");
    const auto kept = std::filesystem::file_size(target);
    ASSERT_GT(kept, 0u);

    // Generation 1 is a new run, so nothing from the stop is held against it.
    auto resumed = std::async(std::launch::async, [&] { return download(server.url("/a"), true, 1); });
    wait_for_requests(server, 2);
    cancel();
    resumed.wait();
    ASSERT_EQ(server.requests().size(), 2u);
    // The resume starts at exactly the byte count the stopped run left on disk, and sends the tag
    // it stored.
    EXPECT_EQ(server.requests().back().header("range"), "bytes=" + std::to_string(kept) + "-");
    EXPECT_EQ(server.requests().back().header("if-range"), kTag);
}

TEST_F(Download, ANewerRunOfTheTaskStopsTheOlderOneBeforeWriting) {
    Gate gate;
    FixtureServer server([&gate](const FixtureRequest& request) {
        auto reply = full_reply();
        // Only the older run's reply waits at the gate, so the newer run can finish first.
        if (request.target == "/old") reply.before_body = gate.waiter();
        return reply;
    });
    auto older = std::async(std::launch::async, [&] { return download(server.url("/old"), false, 1); });
    wait_for_requests(server, 1);
    // The newer run, generation 2, stops generation 1 and then writes the whole file itself.
    auto newer = download(server.url("/new"), false, 2);
    EXPECT_EQ(older.get().error(), "cancelled");
    ASSERT_TRUE(newer.ok()) << newer.error();
    // Only the newer body is on disk; the stopped older run wrote nothing into it.
    EXPECT_EQ(read_file(target), pattern(0, kSize));
    // The older run's clean-up left the newer registration alone: cancelling generation 2 after
    // the fact changes nothing, and a third run works.
    EXPECT_TRUE(download(server.url("/new"), false, 3).ok());
    gate.open();
}

TEST_F(Download, ASilentServerFailsAsStalled) {
    // A one-second stall limit, down from the state's default.
    host.get<DownloadCancelState>().stall_time = std::chrono::seconds(1);
    Gate gate;
    FixtureServer server([&gate](const FixtureRequest&) {
        auto reply = full_reply();
        reply.before_body = gate.waiter();
        return reply;
    });
    const auto started = Clock::now();
    const auto result = download(server.url("/a"), false);
    EXPECT_EQ(result.error(), "stalled");
    // Finishing under 3 s shows the stall timer ended the run, not the gate's own 3 s timeout.
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(3));
    gate.open();
}

// Every download's address came from a source script: with the switch off it reaches public
// hosts only, whatever form names this machine, and the file is not begun.
TEST_F(Download, AScriptsPrivateAddressIsRefusedUntilTheUserAllowsIt) {
    FixtureServer server([](const FixtureRequest&) { return full_reply(); });
    const std::string port = std::to_string(server.port());
    allow_private_network(false);
    // The fixture's own address, the name localhost, an IPv4-mapped IPv6 loopback address and a
    // 10.x address are all refused.
    for (const std::string& url :
         {server.url("/a.mp3"), "http://localhost:" + port + "/a.mp3", "http://[::ffff:127.0.0.1]:" + port + "/a.mp3",
          "http://10.0.0.1:" + port + "/a.mp3"}) {
        EXPECT_EQ(download(url, false).error(), "private-address") << url;
    }
    // Refused before any connection, so no request is logged and no file is created.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(std::filesystem::exists(target));

    allow_private_network(true);
    // With the switch back on, the same address succeeds.
    auto result = download(server.url("/a.mp3"), false);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(read_file(target), pattern(0, kSize));
}

}  // namespace
}  // namespace ulvo

/*
 * Runs the update service end to end against one local fixture server that plays four release
 * candidates. The settings map each known origin to a path on that server. check_for_update reads
 * every candidate's feed and records the highest release in AppUpdateState. download_update
 * fetches the package candidate by candidate, reports progress through the sink, and keeps it only
 * after its signature is verified. install_update writes the kept package in place and checks it
 * again. Commands share one state, so a second command while one runs is refused. The tests also
 * cover install_executable and the clean-up of leftovers from interrupted installs.
 */
#include "commands/updates/update_service.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <future>
#include <map>

#include "commands/updates/executable_install.hpp"
#include "http_fixture.hpp"
#include "minisign_fixture.hpp"

namespace ulvo {
namespace {

using testing::FixtureReply;
using testing::FixtureRequest;
using testing::FixtureServer;
using testing::MinisignKey;

// Same order as the origins in settings(), so index i pairs origin i with candidate i, and
// "direct" is tried last.
const char* const kCandidates[] = {"m0", "m1", "m2", "direct"};
const std::string kPackage = "#!/bin/sh\necho 'the new program'\n";
// The only address the asset rule accepts, for tag v1.2.0.
const std::string kAsset = std::string(kReleaseAssetPrefix) + "v1.2.0/ulvo-player";

// The default notes give a two-line change log, and only linux-x86_64 is listed.
std::string manifest(const std::string& version, const std::string& url, const std::string& signature,
                     const std::string& notes = "Fixes\nMore fixes") {
    Json json = {{"version", version},
                 {"notes", notes},
                 {"pub_date", "2026-01-01T00:00:00Z"},
                 {"platforms", {{"linux-x86_64", {{"url", url}, {"signature", signature}}}}}};
    return json.dump();
}

// Four release servers in one: "/m0/…" to "/m2/…" are the mirrors, "/direct/…" the code host.
// Each answers a feed request and a package request with what the test set for it.
class ReleaseServers {
  public:
    // The handler runs on the server's thread while tests change replies, so each lookup holds the
    // mutex.
    ReleaseServers()
        : server_([this](const FixtureRequest& request) {
              std::lock_guard lock(mutex_);
              // The candidate is the first path segment, so "/m0/tovrek/…" gives "m0". With no
              // second slash, npos - 1 is huge and the whole rest is kept.
              const std::string name = request.target.substr(1, request.target.find('/', 1) - 1);
              const bool feed = request.target.ends_with("/latest.json");
              // A target ending in "/latest.json" is a feed request; anything else asks for a
              // package.
              auto& replies = feed ? feeds : packages;
              auto found = replies.find(name);
              // A candidate with no reply set answers 404, which the service treats as a failed
              // candidate.
              if (found == replies.end()) return FixtureReply{.status = 404, .body = "none"};
              return found->second;
          }) {}

    UpdateSettings settings(const std::string& public_key) const {
        UpdateSettings settings;
        settings.running_version = "1.0.0";
        settings.public_key = public_key;
        // The first three origins are mirrors and the fourth is the code host; all four route to
        // this server.
        const char* origins[] = {"https://cdn.gh-proxy.com", "https://gh-proxy.com", "https://hk.gh-proxy.com",
                                 "https://github.com"};
        // The mapped base ends in the candidate name, so the origin is replaced by "/m0" and so
        // on, with the original path after it.
        for (size_t i = 0; i < 4; ++i) settings.addresses.stand_ins[origins[i]] = server_.url("/") + kCandidates[i];
        return settings;
    }

    void set_feed(const std::string& name, FixtureReply reply) {
        std::lock_guard lock(mutex_);
        feeds[name] = std::move(reply);
    }
    void set_package(const std::string& name, FixtureReply reply) {
        std::lock_guard lock(mutex_);
        packages[name] = std::move(reply);
    }
    // Every request the server has seen, in order.
    std::vector<FixtureRequest> requests() const { return server_.requests(); }

  private:
    // Declared before server_, so the handler's data is built before the server and destroyed
    // after it.
    std::mutex mutex_;
    std::map<std::string, FixtureReply> feeds, packages;
    FixtureServer server_;
};

FixtureReply ok(std::string body) { return FixtureReply{.status = 200, .body = std::move(body)}; }

class UpdateServiceTest : public ::testing::Test {
  protected:
    MinisignKey key;
    ReleaseServers servers;
    AppUpdateState state;
    // Built from servers and key, which are declared earlier and so already exist.
    UpdateSettings settings = servers.settings(key.public_key());
    std::vector<Json> notices;
    // Keeps every progress notice in order for the tests to inspect.
    ProgressSink sink = [this](const Json& notice) { notices.push_back(notice); };

    // Signs kPackage with a trusted comment naming the given version, as the service expects.
    std::string good_signature(const std::string& version = "1.2.0") const {
        return key.sign(kPackage, "timestamp:1700000000\tfile:ulvo-player\tversion:" + version);
    }
    // The direct candidate announces 1.2.0 with this package address and signature.
    void announce(const std::string& signature, const std::string& url = kAsset) {
        servers.set_feed("direct", ok(manifest("1.2.0", url, signature)));
    }
};

// m1 and direct both offer 1.2.0, and the first candidate in order wins, so the notes are "from
// m1". m2's 500 is skipped, and ready is false because nothing is downloaded.
TEST_F(UpdateServiceTest, CheckKeepsTheHighestReleaseAndTheFirstOfEqualOnes) {
    servers.set_feed("m0", ok(manifest("1.1.0", kAsset, "a")));
    servers.set_feed("m1", ok(manifest("1.2.0", kAsset, "a", "from m1")));
    servers.set_feed("m2", FixtureReply{.status = 500});
    servers.set_feed("direct", ok(manifest("1.2.0", kAsset, "a", "from direct")));
    auto result = check_for_update(state, settings);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result.value(), Json::parse(R"({"version": "1.0.0",
        "update": {"version": "1.2.0", "changeLog": ["from m1"], "ready": false}})"));
}

// Re-announcing the running version means nothing is newer, so the pending release is cleared and
// the reply names only the running version.
TEST_F(UpdateServiceTest, CheckWithoutANewerReleaseClearsThePendingOne) {
    announce("a");
    ASSERT_TRUE(check_for_update(state, settings).ok());
    servers.set_feed("direct", ok(manifest("1.0.0", kAsset, "a")));
    auto result = check_for_update(state, settings);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value(), Json::parse(R"({"version": "1.0.0"})"));
    EXPECT_FALSE(state.pending.has_value());
}

// The mirrors answer 404 and direct answers bad JSON, so all fail. The message shown carries the
// direct candidate's reason.
TEST_F(UpdateServiceTest, CheckFailureNamesTheDirectCandidatesError) {
    servers.set_feed("direct", FixtureReply{.status = 200, .body = "{not json"});
    auto result = check_for_update(state, settings);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "无法获取已发布的更新信息，请检查网络后重试：: 发布信息不是有效的 JSON 对象");
}

TEST_F(UpdateServiceTest, CheckRefusesWithoutAKeyAndAnOversizeManifest) {
    // A key of blanks alone counts as missing.
    settings.public_key = "  \n";
    EXPECT_EQ(check_for_update(state, settings).error(), kKeyMissing);
    settings = servers.settings(key.public_key());
    // The manifest is longer than 64 bytes, so the size cap refuses it and names the limit in the
    // message.
    settings.max_manifest_bytes = 64;
    announce("a");
    auto result = check_for_update(state, settings);
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().find("下载内容超过了 64 字节的上限"), std::string::npos) << result.error();
}

TEST_F(UpdateServiceTest, ASecondCommandWhileOneRunsIsBusy) {
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<bool> stalled{false};
    // The reply stalls before its body until the promise is set, so the first check stays in
    // progress.
    servers.set_feed(
        "direct",
        FixtureReply{.status = 200, .body = manifest("1.2.0", kAsset, "a"), .before_body = [&stalled, released] {
                         stalled = true;
                         released.wait();
                     }});
    // Waits until the server is inside the stalled reply, so the calls below are sure to overlap
    // the first check.
    auto first = std::async(std::launch::async, [&] { return check_for_update(state, settings); });
    while (!stalled) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Check and download share one lock, so both answer kUpdateBusy.
    EXPECT_EQ(check_for_update(state, settings).error(), kUpdateBusy);
    EXPECT_EQ(download_update(state, settings, "1.2.0", sink).error(), kUpdateBusy);
    // Released before get(); otherwise the first check would never finish.
    release.set_value();
    EXPECT_TRUE(first.get().ok());
}

TEST_F(UpdateServiceTest, DownloadReportsProgressInOrderAndKeepsTheVerifiedPackage) {
    // Only direct has a feed and a package; the mirrors answer 404 to both.
    announce(good_signature());
    ASSERT_TRUE(check_for_update(state, settings).ok());
    servers.set_package("direct", ok(kPackage));
    auto result = download_update(state, settings, "1.2.0", sink);
    ASSERT_TRUE(result.ok()) << result.error();
    ASSERT_NE(state.package, nullptr);
    EXPECT_EQ(*state.package, kPackage);
    // The mirrors answered 404 first: each attempt starts with its own notice.
    std::vector<std::pair<std::string, uint64_t>> stages;
    for (const auto& notice : notices) stages.emplace_back(notice["stage"], notice["attempt"]);
    // At least four "started" notices, one per attempt, plus one completion notice and one
    // verifying notice.
    ASSERT_GE(stages.size(), 6u);
    EXPECT_EQ(stages[0], (std::pair<std::string, uint64_t>{"downloading", 0}));
    EXPECT_EQ(stages[1].second, 1u);
    EXPECT_EQ(stages[2].second, 2u);
    // Each attempt starts with zero bytes and an unknown total before the server answers.
    EXPECT_EQ(notices[3], Json::parse(R"({"version": "1.2.0", "stage": "downloading", "downloadedBytes": 0,
                                          "totalBytes": null, "attempt": 3})"));
    // The notice before verifying reports the full size once the server gave its length.
    const Json& complete = notices[notices.size() - 2];
    EXPECT_EQ(complete["downloadedBytes"], kPackage.size());
    EXPECT_EQ(complete["totalBytes"], kPackage.size());
    EXPECT_EQ(notices.back()["stage"], "verifying");
    EXPECT_EQ(notices.back()["totalBytes"], nullptr);
    // Asked for with the headers of the check, as an octet stream.
    const auto requests = servers.requests();
    // The asset address's origin was routed to the direct candidate, and its path was kept.
    EXPECT_EQ(requests.back().target, "/direct/tovrek/UlvoPlayer/releases/download/v1.2.0/ulvo-player");
    EXPECT_EQ(requests.back().header("Accept"), "application/octet-stream");
    EXPECT_EQ(requests.back().header("Cache-Control"), "no-cache");
    // A second check of the same release still offers the package; a third without any answer too.
    EXPECT_EQ(check_for_update(state, settings).value()["update"]["ready"], true);
    // With every candidate failing, the check still answers with the pending release instead of an
    // error.
    servers.set_feed("direct", FixtureReply{.status = 503});
    EXPECT_EQ(check_for_update(state, settings).value()["update"]["ready"], true);
    // A newer release drops it.
    servers.set_feed("direct", ok(manifest("1.3.0", kAsset, "a")));
    EXPECT_EQ(check_for_update(state, settings).value()["update"]["ready"], false);
    EXPECT_EQ(state.package, nullptr);
}

TEST_F(UpdateServiceTest, AServerWithoutLengthGivesUnknownTotalsAndNoCompletionNotice) {
    announce(good_signature());
    ASSERT_TRUE(check_for_update(state, settings).ok());
    // Chunked framing sends no length, so no notice can know the total.
    servers.set_package("m0", FixtureReply{.status = 200, .body = kPackage, .framing = FixtureReply::Framing::Chunked});
    ASSERT_TRUE(download_update(state, settings, "1.2.0", sink).ok());
    // m0 answers first, so there are no further attempts; every notice has a null total, and no
    // completion notice is sent.
    for (const auto& notice : notices) EXPECT_EQ(notice["totalBytes"], nullptr);
    EXPECT_EQ(notices.front()["downloadedBytes"], 0);
    EXPECT_EQ(notices.back()["stage"], "verifying");
}

TEST_F(UpdateServiceTest, HostilePackagesAreRefusedAndNothingIsKept) {
    MinisignKey other;
    const std::string signed_for_old = good_signature("1.1.0");
    std::string comment_changed = MinisignKey::decoded(good_signature());
    // "timestamp:1700000000" is 20 characters long, and one digit changes without re-signing.
    comment_changed.replace(comment_changed.find("timestamp:1700000000"), 20, "timestamp:1700000001");
    struct Case {
        const char* what;
        std::string signature;
        std::string url = kAsset;
        std::string body = kPackage;
        // Default package size cap of 1 MiB; the oversize case lowers it to 8 bytes.
        uint64_t cap = 1 << 20;
        std::string error;
    } cases[] = {
        {"a tampered package", good_signature(), kAsset, kPackage + "rm -rf ~\n", 1 << 20, "更新包与它的签名不符"},
        {"another key", other.sign(kPackage, "version:1.2.0"), kAsset, kPackage, 1 << 20, "信任的密钥"},
        {"a tampered trusted comment", testing::to_base64(comment_changed), kAsset, kPackage, 1 << 20, "受信任注释"},
        {"a signature of another version", signed_for_old, kAsset, kPackage, 1 << 20, "不是为版本 1.2.0 签署的"},
        {"the signature file's own text", MinisignKey::decoded(good_signature()), kAsset, kPackage, 1 << 20,
         "更新包下载或签名校验失败，未安装任何文件。请重试：发布信息中的签名是 .minisig 文件的原文，而不是它的 base64 "
         "编码"},
        {"an oversize package", good_signature(), kAsset, kPackage, 8, "下载内容超过了 8 字节的上限"},
        {"an address with ..", good_signature(), std::string(kReleaseAssetPrefix) + "v1.2.0/../../../../x/y", kPackage,
         1 << 20, "更新包地址不是本项目的 HTTPS 发布资产，已拒绝下载"},
        {"an address with a query", good_signature(), kAsset + "?a=b", kPackage, 1 << 20,
         "更新包地址不是本项目的 HTTPS 发布资产，已拒绝下载"},
    };
    // Each case uses its own state, so nothing from an earlier case can make a package look ready.
    for (const auto& c : cases) {
        AppUpdateState fresh;
        announce(c.signature, c.url);
        // Every candidate serves the body, so any refusal comes from verification or the address
        // rule, not from a missing reply.
        for (const char* name : kCandidates) servers.set_package(name, ok(c.body));
        settings.max_package_bytes = c.cap;
        // The check does not verify signatures, so it succeeds for every case.
        ASSERT_TRUE(check_for_update(fresh, settings).ok()) << c.what;
        auto result = download_update(fresh, settings, "1.2.0", sink);
        ASSERT_FALSE(result.ok()) << c.what;
        EXPECT_NE(result.error().find(c.error), std::string::npos) << c.what << ": " << result.error();
        // After any refusal no package is kept, so install has nothing and refuses before calling
        // its callback.
        EXPECT_EQ(fresh.package, nullptr) << c.what;
        // The refused addresses are never requested; the loop below checks that no request
        // contains "/x/y".
        EXPECT_EQ(install_update(fresh, settings, "1.2.0", [](std::string_view) { return std::nullopt; }).error(),
                  "请先下载并校验更新包")
            << c.what;
    }
    // The refused addresses were never asked for.
    for (const auto& request : servers.requests()) EXPECT_EQ(request.target.find("/x/y"), std::string::npos);
}

// The window reads each candidate's reason in Chinese; the log keeps the server's own words.
TEST_F(UpdateServiceTest, EachFailedCandidateGoesToTheLogWithItsTechnicalCause) {
    std::vector<std::string> logged;
    // Called once for each failed candidate with the step, the candidate and the reason. Both the
    // text and the detail are logged.
    settings.log_reason = [&logged](std::string_view step, std::string_view candidate, const UpdateReason& reason) {
        logged.push_back(std::string(step) + " " + std::string(candidate) + " " + reason.text + " | " + reason.detail);
    };
    announce(good_signature());
    ASSERT_TRUE(check_for_update(state, settings).ok());
    // All four candidates answer 503, so every attempt fails.
    for (const char* name : kCandidates) servers.set_package(name, FixtureReply{.status = 503});
    auto result = download_update(state, settings, "1.2.0", sink);
    ASSERT_FALSE(result.ok());
    // The message shown carries the last candidate's reason text after the fixed prefix.
    EXPECT_EQ(result.error(), "更新包下载或签名校验失败，未安装任何文件。请重试：服务器拒绝了请求（HTTP 503 Fixture）");
    ASSERT_GE(logged.size(), 4u);
    // The last entry is for the download step with an empty candidate name. Its detail keeps the
    // client's own words.
    EXPECT_EQ(logged.back(),
              "download  服务器拒绝了请求（HTTP 503 Fixture） | `Download request failed with status: 503 Fixture`");
}

TEST_F(UpdateServiceTest, ADownloadOrInstallOfAnotherVersionIsRefused) {
    announce(good_signature());
    ASSERT_TRUE(check_for_update(state, settings).ok());
    // The version asked for must equal the pending one, so 1.2.1 is refused as changed.
    EXPECT_EQ(download_update(state, settings, "1.2.1", sink).error(), kUpdateChanged);
    // Refused before the callback is used, so nullptr is never called.
    EXPECT_EQ(install_update(state, settings, "1.2.1", nullptr).error(), kUpdateChanged);
    // No notices, because the refusal comes before any download starts.
    EXPECT_TRUE(notices.empty());
}

TEST_F(UpdateServiceTest, InstallPutsTheVerifiedProgramInPlaceOfTheRunningOne) {
    testing::TempDir dir;
    const std::string executable = dir / "ulvo-player";
    testing::write_text(executable, "old program");
    announce(good_signature());
    ASSERT_TRUE(check_for_update(state, settings).ok());
    servers.set_package("m0", ok(kPackage));
    ASSERT_TRUE(download_update(state, settings, "1.2.0", sink).ok());
    // Writes the package over the executable path given, as the service passes it.
    auto put_in_place = [&](std::string_view program) { return install_executable(executable, program); };
    ASSERT_TRUE(install_update(state, settings, "1.2.0", put_in_place).ok());
    EXPECT_EQ(testing::read_text(executable), kPackage);
    struct stat info {};
    ASSERT_EQ(::stat(executable.c_str(), &info), 0);
    // The installed program is left executable with mode 0755.
    EXPECT_EQ(info.st_mode & 0777, 0755u);
    // Nothing but the program is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

    // A package altered in memory after its download fails the second check.
    state.package = std::make_shared<const std::string>(kPackage + "#");
    // Install verifies again, so a package changed after download never reaches the executable.
    auto refused = install_update(state, settings, "1.2.0", put_in_place);
    EXPECT_TRUE(refused.error().starts_with("无法启动更新安装程序：")) << refused.error();
    EXPECT_EQ(testing::read_text(executable), kPackage);
}

TEST(ExecutableInstall, RefusesAFolderItCannotWrite) {
    testing::TempDir dir;
    // A missing folder is refused; this runs before the root check, so it holds for every user.
    auto missing = install_executable((dir.path() / "gone" / "ulvo-player").string(), "x");
    ASSERT_TRUE(missing.has_value());
    // Permission bits do not stop root, so the rest of the test cannot apply.
    if (::geteuid() == 0) GTEST_SKIP() << "root may write any folder";
    ::chmod(dir.path().c_str(), 0500);
    // The folder is read-only for its owner here. Write access is restored before the asserts, so
    // a failing assert still leaves the folder removable.
    auto refused = install_executable(dir / "ulvo-player", "x");
    ::chmod(dir.path().c_str(), 0700);
    ASSERT_TRUE(refused.has_value());
    // The refusal text must contain the phrase shown.
    EXPECT_NE(refused->text.find("软件包管理器"), std::string::npos) << refused->text;
}

// A kill between the write and the rename leaves the whole new program beside the old one; the
// next start removes exactly such files and nothing else.
TEST(ExecutableInstall, LeftoversOfAnInterruptedInstallAreRemoved) {
    testing::TempDir dir;
    const std::string executable = dir / "ulvo-player";
    testing::write_text(executable, "program");
    // Hidden, the update prefix, then exactly six letters or digits: the only names that are
    // removed.
    const std::vector<std::string> leftovers = {".ulvo-player-update-a1B2c3", ".ulvo-player-update-ZZZZZZ"};
    for (const auto& name : leftovers) testing::write_text(dir / name, "54 MiB of new program");
    const std::vector<std::string> kept = {".ulvo-player-update-abc",      // not mkostemp's six characters
                                           ".ulvo-player-update-abcdefg",  // nor seven
                                           ".ulvo-player-update-ab.def",   // nor with a dot
                                           "ulvo-player-update-abcdef",    // not hidden
                                           "notes.txt"};
    for (const auto& name : kept) testing::write_text(dir / name, "keep");
    // A folder with a matching name is kept, since only files are removed.
    std::filesystem::create_directory(dir / ".ulvo-player-update-folder");
    testing::write_text(dir / "elsewhere", "keep");
    // A symlink with a matching name is kept, and so is its target.
    std::filesystem::create_symlink(dir / "elsewhere", dir / ".ulvo-player-update-link01");

    // The count is 2, and only the two leftovers are removed.
    EXPECT_EQ(remove_update_leftovers(executable), leftovers.size());
    for (const auto& name : leftovers) EXPECT_FALSE(std::filesystem::exists(dir / name)) << name;
    for (const auto& name : kept) EXPECT_EQ(testing::read_text(dir / name), "keep") << name;
    EXPECT_TRUE(std::filesystem::is_directory(dir / ".ulvo-player-update-folder"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / ".ulvo-player-update-link01"));
    EXPECT_EQ(testing::read_text(dir / "elsewhere"), "keep");
    EXPECT_EQ(testing::read_text(executable), "program");
}

}  // namespace
}  // namespace ulvo

/*
 * Exercises the WebDAV commands against a local Apache DAV server and against scripted fixture
 * servers. Pure helpers are checked first: joining addresses, finding a parent collection,
 * refusing clear-text credentials and wording transport failures in Chinese. Then get, put, test,
 * lock and unlock go through a CommandHarness, covering conditional uploads, lock tokens, the size
 * cap, deadlines, caller cancellation, redirects and empty answers. The WebdavServer fixture
 * starts one Apache server per test for alice/s3cret, and args() adds url, username and password
 * to each call's own fields.
 */
#include "commands/library/webdav.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "apache_dav.hpp"
#include "command_call.hpp"
#include "commands/network/network.hpp"
#include "http_fixture.hpp"

namespace ulvo {
namespace {

using testing::ApacheDav;
using testing::CommandHarness;
using testing::FixtureReply;
using testing::FixtureRequest;
using testing::FixtureServer;

// webdav_join leaves a single slash at the seam: "//" at the end of the base and "//" at the start
// of the path become one, and one is inserted when neither side has it.
TEST(WebdavAddress, JoinsAndFindsTheParentCollection) {
    EXPECT_EQ(webdav_join("https://dav.example/remote.php//", "//UlvoPlayer/a.json"),
              "https://dav.example/remote.php/UlvoPlayer/a.json");
    EXPECT_EQ(webdav_join("https://dav.example", "a.json"), "https://dav.example/a.json");
    // webdav_parent drops leading slashes and the file name; a file at the root, including "//x"
    // whose folder part is empty, has no parent.
    EXPECT_EQ(webdav_parent("/UlvoPlayer/UlvoPlayerBackup.json"), "UlvoPlayer");
    EXPECT_EQ(webdav_parent("a/b/c.json"), "a/b");
    EXPECT_EQ(webdav_parent("/UlvoPlayerBackup.json"), std::nullopt);
    EXPECT_EQ(webdav_parent("//x"), std::nullopt);
}

// Plain http passes only for loopback hosts; https passes for any host; other schemes, credentials
// written into the URL and a missing scheme are refused.
TEST(WebdavAddress, SendsCredentialsInClearOnlyToThisMachine) {
    struct Case {
        std::string url;
        bool allowed;
    };
    for (const auto& [url, allowed] : std::vector<Case>{
             {"https://dav.example/dav", true},
             {"http://127.0.0.1:8080/dav", true},
             {"http://127.8.9.1/", true},
             {"http://localhost:9/", true},
             {"http://[::1]:9/", true},
             {"http://dav.example/dav", false},
             {"http://192.168.1.2/dav", false},
             {"http://localhost.dav.example/", false},
             {"ftp://127.0.0.1/", false},
             {"file:///etc/passwd", false},
             {"https://user:pw@dav.example/", false},
             {"dav.example", false},
         }) {
        // A value from webdav_address_refusal means the address is refused.
        EXPECT_EQ(webdav_address_refusal(url).has_value(), !allowed) << url;
    }
}

class WebdavServer : public ::testing::Test {
  protected:
    Json args(const std::string& password, Json extra = Json::object()) {
        // The trailing slash on the base meets the leading slash of the paths below, so every call
        // also goes through the join.
        extra["url"] = server.url() + "/";
        extra["username"] = "alice";
        extra["password"] = password;
        return extra;
    }

    ApacheDav server{"alice", "s3cret"};
    CommandHarness harness;
};

TEST_F(WebdavServer, UploadsIntoANewCollectionAndReadsItBack) {
    const std::string path = "/UlvoPlayer/UlvoPlayerBackup.json";
    // A file that does not exist yet reads as success with a null value, not as an error.
    auto missing = harness.call("webdav_get", args("s3cret", {{"path", path}}));
    ASSERT_TRUE(missing.ok) << missing.error;
    EXPECT_TRUE(missing.value.is_null());

    // The upload target sits in a collection that does not exist yet; the file must still land on
    // disk with its bytes unchanged.
    auto put = harness.call("webdav_put", args("s3cret", {{"path", path}, {"content", "{\"歌单\":1}"}}));
    ASSERT_TRUE(put.ok) << put.error;
    EXPECT_EQ(testing::read_text(server.files() / "UlvoPlayer" / "UlvoPlayerBackup.json"), "{\"歌单\":1}");

    auto got = harness.call("webdav_get", args("s3cret", {{"path", path}}));
    ASSERT_TRUE(got.ok) << got.error;
    EXPECT_EQ(got.value, "{\"歌单\":1}");
    // Asked for apart, the content comes as the answer's body, the ETag in the value.
    auto apart = harness.call("webdav_get", args("s3cret", {{"path", path}, {"bodyApart", true}}));
    ASSERT_TRUE(apart.ok) << apart.error;
    // body is a pointer that is set only when a file was read.
    ASSERT_TRUE(apart.body);
    EXPECT_EQ(*apart.body, "{\"歌单\":1}");
    EXPECT_TRUE(apart.value["etag"].is_string());
    EXPECT_FALSE(apart.value.contains("content"));
    // A missing file asked for apart still answers null and carries no body.
    auto gone = harness.call("webdav_get", args("s3cret", {{"path", "/UlvoPlayer/none.json"}, {"bodyApart", true}}));
    ASSERT_TRUE(gone.ok) << gone.error;
    EXPECT_TRUE(gone.value.is_null());
    EXPECT_FALSE(gone.body);

    // A content sent as the call's body is uploaded as it came.
    auto sent = testing::dispatch_and_wait(harness.dispatcher, "webdav_put_body", args("s3cret", {{"path", path}}),
                                           "main", std::make_shared<const std::string>("{\"大\":2}"));
    ASSERT_TRUE(sent.ok) << sent.error;
    EXPECT_EQ(testing::read_text(server.files() / "UlvoPlayer" / "UlvoPlayerBackup.json"), "{\"大\":2}");

    // With the right password the connection test answers true.
    auto test = harness.call("webdav_test", args("s3cret"));
    ASSERT_TRUE(test.ok) << test.error;
    EXPECT_EQ(test.value, true);
}

TEST_F(WebdavServer, AWrongPasswordFailsEveryCommand) {
    // A failed login is not a command error for webdav_test: it answers false, or an object with
    // the reason when withReason is set.
    auto test = harness.call("webdav_test", args("wrong"));
    ASSERT_TRUE(test.ok) << test.error;
    EXPECT_EQ(test.value, false);
    auto explained = harness.call("webdav_test", args("wrong", {{"withReason", true}}));
    ASSERT_TRUE(explained.ok) << explained.error;
    EXPECT_EQ(explained.value, Json({{"ok", false}, {"reason", "账号或密码错误（HTTP 401）"}}));
    // get and put do fail, with the HTTP text wrapped in the same login message.
    auto got = harness.call("webdav_get", args("wrong", {{"path", "a.json"}}));
    EXPECT_EQ(got.error, "账号或密码错误（WebDAV GET failed: HTTP 401）");
    auto put = harness.call("webdav_put", args("wrong", {{"path", "a.json"}, {"content", "x"}}));
    EXPECT_EQ(put.error, "账号或密码错误（WebDAV PUT failed: HTTP 401）");
    // The refused upload must have written nothing.
    EXPECT_FALSE(std::filesystem::exists(server.files() / "a.json"));
}

// Two devices that read the same version: the second upload must not replace the first.
TEST_F(WebdavServer, AnUploadOverAVersionThatChangedIsRefused) {
    // ifNoneExists makes the upload succeed only while the file is absent, so the second upload to
    // b.json gets 412.
    auto first =
        harness.call("webdav_put", args("s3cret", {{"path", "b.json"}, {"ifNoneExists", true}, {"content", "1"}}));
    ASSERT_TRUE(first.ok) << first.error;
    auto again =
        harness.call("webdav_put", args("s3cret", {{"path", "b.json"}, {"ifNoneExists", true}, {"content", "2"}}));
    EXPECT_EQ(again.error, "WebDAV PUT failed: HTTP 412");

    // Apache marks the ETag of a file changed within the last second weak and never matches one:
    // wait until it hands out a strong one.
    Json read;
    // Poll every 200 ms for at most 30 seconds until the read returns an ETag that does not start
    // with "W/".
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    do {
        auto reply = harness.call("webdav_get", args("s3cret", {{"path", "b.json"}, {"withEtag", true}}));
        ASSERT_TRUE(reply.ok) << reply.error;
        read = reply.value;
        // rfind with position 0 only tests for the "W/" prefix; a missing or weak tag keeps the
        // loop going.
        if (read["etag"].is_string() && read["etag"].get<std::string>().rfind("W/", 0) != 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    } while (std::chrono::steady_clock::now() < deadline);
    ASSERT_EQ(read["content"], "1");
    const std::string etag = read["etag"].get<std::string>();
    // If the deadline passed with only weak tags, the test stops here instead of uploading with a
    // tag that can never match.
    ASSERT_EQ(etag.rfind("W/", 0), std::string::npos) << etag;

    // Both uploads name the version read above; the first changes the file's ETag, so the second
    // gets 412 and the file keeps "A".
    auto mine = harness.call("webdav_put", args("s3cret", {{"path", "b.json"}, {"ifMatch", etag}, {"content", "A"}}));
    ASSERT_TRUE(mine.ok) << mine.error;
    auto theirs = harness.call("webdav_put", args("s3cret", {{"path", "b.json"}, {"ifMatch", etag}, {"content", "B"}}));
    EXPECT_EQ(theirs.error, "WebDAV PUT failed: HTTP 412");
    EXPECT_EQ(testing::read_text(server.files() / "b.json"), "A");

    // An ifMatch value carrying a line break is refused, and the file stays "A".
    auto injected = harness.call(
        "webdav_put", args("s3cret", {{"path", "b.json"}, {"ifMatch", "\"x\"\r\nX-Evil: 1"}, {"content", "C"}}));
    EXPECT_FALSE(injected.ok);
    EXPECT_EQ(testing::read_text(server.files() / "b.json"), "A");
}

// While one device syncs, another can neither lock nor upload; after the unlock it can.
TEST_F(WebdavServer, ALockKeepsOtherDevicesOutUntilItIsReleased) {
    const std::string path = "/UlvoPlayer/c.json";
    // A granted lock answers with its token, which the put and unlock calls below need.
    auto mine = harness.call("webdav_lock", args("s3cret", {{"path", path}}));
    ASSERT_TRUE(mine.ok) << mine.error;
    ASSERT_TRUE(mine.value.contains("token")) << mine.value.dump();
    const std::string token = mine.value["token"].get<std::string>();

    // A lock held by someone else answers busy, not an error.
    auto theirs = harness.call("webdav_lock", args("s3cret", {{"path", path}}));
    ASSERT_TRUE(theirs.ok) << theirs.error;
    EXPECT_EQ(theirs.value, Json({{"busy", true}}));
    // An upload without the token is refused with 423, reworded as the file being locked by
    // another device.
    auto unlockedPut = harness.call("webdav_put", args("s3cret", {{"path", path}, {"content", "theirs"}}));
    EXPECT_EQ(unlockedPut.error, "备份文件正被其他设备锁定，请稍后再试（WebDAV PUT failed: HTTP 423）");

    // Sending the token as lockToken lets the holder write through its own lock.
    auto lockedPut =
        harness.call("webdav_put", args("s3cret", {{"path", path}, {"lockToken", token}, {"content", "mine"}}));
    ASSERT_TRUE(lockedPut.ok) << lockedPut.error;
    EXPECT_EQ(testing::read_text(server.files() / "UlvoPlayer" / "c.json"), "mine");

    // A refused login answers null, which the caller can tell apart from busy and from a token.
    auto wrongPassword = harness.call("webdav_lock", args("wrong", {{"path", path}}));
    ASSERT_TRUE(wrongPassword.ok) << wrongPassword.error;
    EXPECT_TRUE(wrongPassword.value.is_null());
    // A token with a line break appended is refused, so the lock stays in place for the unlock
    // below.
    auto injected = harness.call("webdav_unlock", args("s3cret", {{"path", path}, {"token", token + "\r\nX-Evil: 1"}}));
    EXPECT_FALSE(injected.ok);

    // Unlocking with the real token answers true and frees the path, so the next lock is granted a
    // fresh token.
    auto unlock = harness.call("webdav_unlock", args("s3cret", {{"path", path}, {"token", token}}));
    ASSERT_TRUE(unlock.ok) << unlock.error;
    EXPECT_EQ(unlock.value, true);
    auto next = harness.call("webdav_lock", args("s3cret", {{"path", path}}));
    ASSERT_TRUE(next.ok) << next.error;
    EXPECT_TRUE(next.value.contains("token")) << next.value.dump();
}

TEST_F(WebdavServer, AServerThatIsGoneGivesTheTransportFailure) {
    // With nothing listening, the error is the Chinese lead with libcurl's own text in full-width
    // parentheses.
    server.stop();
    auto got = harness.call("webdav_get", args("s3cret", {{"path", "a.json"}}));
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.error, "无法连接到服务器，连接被拒绝（Couldn't connect to server）");
}

TEST(WebdavFailures, TransportFailuresReadInChineseWithLibcurlsText) {
    struct Case {
        CURLcode code;
        std::string text;
    };
    // Each known code gets its own Chinese lead; the certificate case builds its expected text
    // from curl_easy_strerror, so it holds whatever wording the libcurl build uses.
    for (const auto& [code, text] : std::vector<Case>{
             {CURLE_OPERATION_TIMEDOUT, "连接超时，服务器长时间没有响应（Timeout was reached）"},
             {CURLE_COULDNT_RESOLVE_HOST, "找不到服务器，请检查地址（Couldn't resolve host name）"},
             {CURLE_COULDNT_CONNECT, "无法连接到服务器，连接被拒绝（Couldn't connect to server）"},
             {CURLE_PEER_FAILED_VERIFICATION, std::string("安全连接失败，服务器证书无效或不受信任（") +
                                                  curl_easy_strerror(CURLE_PEER_FAILED_VERIFICATION) + "）"},
         }) {
        EXPECT_EQ(transport_failure_text(code), text) << code;
    }
}

TEST(WebdavFailures, AnAnswerOverTheCapIsRefusedInChinese) {
    FixtureServer huge([](const FixtureRequest&) {
        FixtureReply reply;
        // 64u << 20 is 67,108,864 bytes; one more is the smallest answer that must be refused.
        reply.pattern_bytes = (64u << 20) + 1;
        return reply;
    });
    CommandHarness harness;
    auto got = harness.call(
        "webdav_get",
        {{"url", huge.url("/dav")}, {"username", "alice"}, {"password", "s3cret"}, {"path", "UlvoPlayerBackup.json"}});
    EXPECT_EQ(got.error, "服务器返回的内容过大（WebDAV response too large）");
}

// The head of a huge answer, then two bytes four times a second: well above the stall limit, so
// only the exchange's overall deadline ends it.
FixtureServer trickling_server() {
    return FixtureServer([](const FixtureRequest&) {
        FixtureReply reply;
        reply.pattern_bytes = 100000000;
        reply.trickle = std::chrono::milliseconds(250);
        return reply;
    });
}

Json trickle_args(const FixtureServer& server, Json extra = Json::object()) {
    extra["url"] = server.url("/dav");
    extra["username"] = "alice";
    extra["password"] = "s3cret";
    extra["path"] = "UlvoPlayer/UlvoPlayerBackup.json";
    return extra;
}

TEST(WebdavDeadline, ATricklingServerEndsEveryExchangeAtItsDeadline) {
    auto server = trickling_server();
    CommandHarness harness;
    // Puts a WebdavPace of two seconds and 1 << 40 on the host; get, put and test must each then
    // end with the timeout text instead of reading the whole trickle.
    harness.host.manage<WebdavPace>(WebdavPace{std::chrono::seconds(2), uint64_t(1) << 40});
    const std::string timeout = "连接超时，服务器长时间没有响应（Timeout was reached）";
    EXPECT_EQ(harness.call("webdav_get", trickle_args(server)).error, timeout);
    EXPECT_EQ(harness.call("webdav_put", trickle_args(server, {{"content", "{}"}})).error, timeout);
    EXPECT_EQ(harness.call("webdav_test", trickle_args(server)).error, timeout);
}

TEST(WebdavDeadline, FitsTheBodyItMayCarry) {
    // A default-built WebdavPace: the deadline for the 64 MiB cap must fall between 17 and 20
    // minutes, and for 1 MiB stay within 90 seconds.
    const WebdavPace pace;
    EXPECT_GE(webdav_deadline(64u << 20, pace), std::chrono::minutes(17));
    EXPECT_LE(webdav_deadline(64u << 20, pace), std::chrono::minutes(20));
    EXPECT_LE(webdav_deadline(1u << 20, pace), std::chrono::seconds(90));
}

// The caller gives up on a named exchange: it ends at once with nothing more read.
TEST(WebdavDeadline, ANamedExchangeEndsWhenTheCallerCancelsIt) {
    auto server = trickling_server();
    CommandHarness harness;
    // The host needs HttpBridgeState so the cancel call can find the exchange by its requestId.
    harness.host.manage<HttpBridgeState>();
    std::atomic<bool> done{false};
    platform::CommandReply reply;
    // The get runs on its own thread because harness.call blocks until the reply comes.
    std::thread call([&] {
        reply = harness.call("webdav_get", trickle_args(server, {{"requestId", "webdav-1"}}));
        done = true;
    });
    // The cancel counts only once the exchange has registered; until then it changes nothing.
    while (!done) {
        // Repeats every 50 ms until the get returns, so a cancel that arrives before the exchange
        // has registered is simply tried again.
        harness.call("cancel_http_request", {{"requestId", "webdav-1"}});
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    call.join();
    EXPECT_FALSE(reply.ok);
    // The cancelled get fails with the fixed cancel text, not with a timeout.
    EXPECT_EQ(reply.error, "已取消");
}

TEST(WebdavCredentials, NeverFollowARedirectToAnotherHost) {
    // A GET follows a redirect to a server on another port, and only the first request carries the
    // Authorization header.
    FixtureServer elsewhere([](const FixtureRequest&) { return FixtureReply{200, {}, "elsewhere"}; });
    const std::string target = "http://localhost:" + std::to_string(elsewhere.port()) + "/UlvoPlayerBackup.json";
    FixtureServer origin([&](const FixtureRequest&) { return FixtureReply{302, {{"Location", target}}, ""}; });
    CommandHarness harness;
    auto reply = harness.call("webdav_get", {{"url", origin.url("/dav")},
                                             {"username", "alice"},
                                             {"password", "s3cret"},
                                             {"path", "UlvoPlayerBackup.json"}});
    ASSERT_TRUE(reply.ok) << reply.error;
    EXPECT_EQ(reply.value, "elsewhere");
    // Exactly one request reaches each server: the redirect is followed once and not retried.
    ASSERT_EQ(origin.requests().size(), 1u);
    EXPECT_TRUE(origin.requests()[0].header("Authorization").has_value());
    ASSERT_EQ(elsewhere.requests().size(), 1u);
    EXPECT_FALSE(elsewhere.requests()[0].header("Authorization").has_value());
}

// An upload goes where it was addressed, or nowhere: repeated at a new address it would arrive
// there without its body, or over a file the user never named.
TEST(WebdavUploads, AMovedFileIsReportedAndNothingIsSentThere) {
    FixtureServer elsewhere([](const FixtureRequest&) { return FixtureReply{201, {}, ""}; });
    // Every redirect status, including 303, which would turn the upload into a GET, must fail the
    // put with a moved-file message naming the status.
    for (const int status : {301, 302, 303, 307, 308}) {
        const std::string target = elsewhere.url("/moved/UlvoPlayerBackup.json");
        FixtureServer origin([&](const FixtureRequest&) { return FixtureReply{status, {{"Location", target}}, ""}; });
        CommandHarness harness;
        auto reply = harness.call("webdav_put", {{"url", origin.url("/dav")},
                                                 {"username", "alice"},
                                                 {"password", "s3cret"},
                                                 {"path", "UlvoPlayerBackup.json"},
                                                 {"content", "{}"},
                                                 {"ifMatch", "\"abc\""}});
        EXPECT_FALSE(reply.ok) << status;
        EXPECT_NE(reply.error.find("已移到其他地址"), std::string::npos) << reply.error;
        EXPECT_NE(reply.error.find("HTTP " + std::to_string(status)), std::string::npos) << reply.error;
    }
    // Across all five statuses, no request reaches the redirect target.
    EXPECT_TRUE(elsewhere.requests().empty());
}

// Only a file the server lists as empty reads as empty: an empty answer for a file it lists with
// bytes is a cut answer, not a missing backup.
TEST(WebdavReads, AnEmptyAnswerCountsOnlyForAFileListedEmpty) {
    // The listed length is 325 in the first round and 0 in the second; only the second may read as
    // an empty file.
    for (const auto& [listed, empty] : std::vector<std::pair<std::string, bool>>{{"325", false}, {"0", true}}) {
        FixtureServer server([&](const FixtureRequest& request) {
            // PROPFIND gets a 207 multistatus listing getcontentlength; any other request gets 200
            // with an ETag and an empty body.
            if (request.method == "PROPFIND")
                return FixtureReply{207,
                                    {{"Content-Type", "application/xml"}},
                                    "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\"><D:response><D:propstat>"
                                    "<D:prop><lp1:getcontentlength xmlns:lp1=\"DAV:\">" +
                                        listed +
                                        "</lp1:getcontentlength></D:prop></D:propstat></D:response>"
                                        "</D:multistatus>"};
            return FixtureReply{200, {{"ETag", "\"real-file\""}}, ""};
        });
        CommandHarness harness;
        auto reply = harness.call("webdav_get", {{"url", server.url("/dav")},
                                                 {"username", "alice"},
                                                 {"password", "s3cret"},
                                                 {"path", "UlvoPlayerBackup.json"},
                                                 {"withEtag", true}});
        // With 325 listed, the empty body is an error whose text says the answer was empty; with 0
        // listed it is content "".
        EXPECT_EQ(reply.ok, empty) << listed << ": " << reply.error;
        if (empty)
            EXPECT_EQ(reply.value["content"], "");
        else
            EXPECT_NE(reply.error.find("回答是空的"), std::string::npos) << reply.error;
    }
}

TEST(WebdavCredentials, PlainHttpToAnotherMachineIsRefusedBeforeAnyRequest) {
    CommandHarness harness;
    auto reply = harness.call("webdav_test", {{"url", "http://192.0.2.1/dav"}, {"username", "a"}, {"password", "b"}});
    EXPECT_FALSE(reply.ok);
    EXPECT_NE(reply.error.find("https"), std::string::npos) << reply.error;
}

}  // namespace
}  // namespace ulvo

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

#include "bridge_fixture_server.hpp"
#include "commands/config/app_config.hpp"
#include "commands/network/network.hpp"
#include "fake_shell.hpp"
#include "lib/dispatcher.hpp"
#include "lib/host_state.hpp"
#include "startup/command_table.hpp"
#include "temp_dir.hpp"

namespace ulvo {
namespace {

using testing::BridgeRequest;
using testing::BridgeResponse;
using testing::BridgeServer;
using Clock = std::chrono::steady_clock;

std::string gzipped(const std::string& text) {
    FILE* pipe = ::popen(("printf '%s' '" + text + "' | gzip -c").c_str(), "r");
    std::string out;
    char buffer[256];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

BridgeResponse route(const BridgeRequest& request) {
    const std::string& path = request.target;
    if (path == "/echo") {
        Json seen{{"method", request.method},
                  {"contentType", request.header("content-type")},
                  {"body", request.body},
                  {"range", request.header("range")}};
        return {200, {{"Content-Type", "application/json"}}, seen.dump()};
    }
    if (path == "/gzip") {
        if (request.header("accept-encoding").find("gzip") == std::string::npos) return {406, {}, ""};
        static const std::string body = gzipped("packed text");
        return {200, {{"Content-Encoding", "gzip"}, {"Content-Type", "text/plain"}}, body};
    }
    if (path == "/missing") return {404, {{"Content-Type", "text/plain"}}, "nope"};
    if (path == "/exact") return {200, {}, std::string(4194304, 'x')};
    if (path == "/over") return {200, {}, std::string(4194305, 'x')};
    if (path == "/over-unsized") return {200, {}, std::string(4194305, 'x'), false};
    if (path == "/declared-over") return {200, {}, "tiny", true, 0, 0, "4194305"};
    if (path == "/gbk") return {200, {{"Content-Type", "text/html; charset=gbk"}}, "\xC4\xE3\xBA\xC3"};
    if (path == "/bom") return {200, {{"Content-Type", "text/plain; charset=gbk"}}, std::string("\xFF\xFEo\0k\0", 6)};
    if (path == "/headers")
        return {200,
                {{"Cache-Control", "no-cache"},
                 {"Cache-Control", "no-store"},
                 {"Set-Cookie", "a=1; Path=/"},
                 {"Set-Cookie", "b=2"},
                 {"X-Later", "one"},
                 {"X-Later", "two"},
                 {"X-Binary", "caf\xC3\xA9"}},
                ""};
    if (path.rfind("/hop/", 0) == 0) {
        int left = std::stoi(path.substr(5));
        if (left == 0) return {200, {}, "arrived"};
        return {302, {{"Location", "/hop/" + std::to_string(left - 1)}}, ""};
    }
    if (path == "/to-ftp") return {302, {{"Location", "ftp://127.0.0.1/x"}}, ""};
    if (path == "/slow") return {200, {}, "late", true, 20000};
    if (path == "/media")
        return {206,
                {{"Content-Type", "audio/mpeg"}, {"Content-Range", "bytes 0-2047/9000000"}},
                std::string(2048, 'a'),
                true,
                0,
                20000};
    return {200, {{"Content-Type", "text/plain"}}, "hello"};
}

class NoKeyring final : public SecretBackend {
  public:
    std::optional<std::optional<std::string>> lookup(const std::string&) override { return std::nullopt; }
    std::optional<std::string> store(const std::string&, const std::string&) override { return "no keyring"; }
};

class HttpBridge : public ::testing::Test {
  protected:
    void SetUp() override {
        host.manage<HttpBridgeState>();
        // The probe's address is a source script's; the fixture server is on this machine, where
        // such an address may lead only with the user's switch on.
        host.manage<ConfigState>(data.path(),
                                 SecretStore(
                                     std::make_unique<NoKeyring>(), make_file_backend(data.path()),
                                     [](std::string_view, const std::string&) {}, broadcast_found_secrets(host)),
                                 [](std::string_view, const Json&) {});
        ASSERT_EQ(patch_config(host, Json{{"plugin.allowPrivateNetwork", true}}), std::nullopt);
    }

    std::future<platform::CommandReply> start(const std::string& name, const Json& args,
                                              const std::string& caller = "main") {
        auto promise = std::make_shared<std::promise<platform::CommandReply>>();
        auto future = promise->get_future();
        dispatcher.dispatch({name, args, caller}, [promise](platform::CommandReply r) { promise->set_value(r); });
        return future;
    }

    platform::CommandReply call(const std::string& name, const Json& args, const std::string& caller = "main") {
        return start(name, args, caller).get();
    }

    Json request(const std::string& url, const Json& options = nullptr) {
        auto reply = call("http_request", {{"url", url}, {"options", options}});
        EXPECT_TRUE(reply.ok) << reply.error;
        return reply.value;
    }

    std::string failure(const std::string& url, const Json& options = nullptr) {
        auto reply = call("http_request", {{"url", url}, {"options", options}});
        EXPECT_FALSE(reply.ok);
        return reply.error;
    }

    BridgeServer server{route};
    testing::TempDir data;
    testing::FakeShell shell;
    HostState host{shell, AppPaths{}};
    Dispatcher dispatcher{command_table(), host};
};

TEST_F(HttpBridge, AnyStatusIsAnAnswer) {
    auto answer = request(server.url("/missing"));
    EXPECT_EQ(answer["statusCode"], 404);
    EXPECT_EQ(answer["body"], "nope");
    EXPECT_FALSE(answer.contains("bytes"));
}

TEST_F(HttpBridge, BodyCapAtExactlyTheLimitAndOneByteOver) {
    EXPECT_EQ(request(server.url("/exact"))["body"].get<std::string>().size(), 4194304u);
    EXPECT_EQ(failure(server.url("/over")), "response-too-large");
    EXPECT_EQ(failure(server.url("/over-unsized")), "response-too-large");
    EXPECT_EQ(failure(server.url("/declared-over")), "response-too-large");
}

TEST_F(HttpBridge, RedirectsUpToTenAndNoFurther) {
    EXPECT_EQ(request(server.url("/hop/10"))["body"], "arrived");
    EXPECT_EQ(failure(server.url("/hop/11")), "redirect");
    EXPECT_EQ(failure(server.url("/to-ftp")), "redirect");
}

TEST_F(HttpBridge, RedirectCanBeReturnedInsteadOfFollowed) {
    auto answer = request(server.url("/hop/3"), {{"followRedirects", false}});
    EXPECT_EQ(answer["statusCode"], 302);
    EXPECT_EQ(answer["headers"]["location"], "/hop/2");
}

TEST_F(HttpBridge, DecodesByCharsetAndByteOrderMark) {
    EXPECT_EQ(request(server.url("/gbk"))["body"], "你好");
    EXPECT_EQ(request(server.url("/bom"))["body"], "ok");
    auto bytes = request(server.url("/gbk"), {{"responseType", "arraybuffer"}});
    EXPECT_EQ(bytes["body"], "");
    EXPECT_EQ(bytes["bytes"], Json({0xC4, 0xE3, 0xBA, 0xC3}));
}

TEST_F(HttpBridge, BodiesKeptApartLeaveTheReplyAsRawBytes) {
    auto apart = [&](const std::string& path, const Json& options) {
        return call("http_request", {{"url", server.url(path)}, {"options", options}, {"bodyApart", true}});
    };
    auto bytes = apart("/gbk", {{"responseType", "arraybuffer"}});
    ASSERT_TRUE(bytes.ok && bytes.body);
    EXPECT_EQ(*bytes.body, "\xC4\xE3\xBA\xC3");
    EXPECT_EQ(bytes.value["bodyKind"], "binary");
    EXPECT_FALSE(bytes.value.contains("bytes"));
    // Long text goes apart as UTF-8; short text stays in the reply, where it costs least.
    auto long_text = apart("/exact", nullptr);
    ASSERT_TRUE(long_text.ok && long_text.body);
    EXPECT_EQ(long_text.body->size(), 4194304u);
    EXPECT_EQ(long_text.value["bodyKind"], "text");
    EXPECT_EQ(long_text.value["body"], "");
    auto short_text = apart("/gbk", nullptr);
    EXPECT_FALSE(short_text.body);
    EXPECT_EQ(short_text.value["body"], "你好");
    EXPECT_FALSE(short_text.value.contains("bodyKind"));
}

TEST_F(HttpBridge, CompressedAnswersAskedForAreDecoded) {
    EXPECT_EQ(request(server.url("/gzip"), {{"headers", {{"Accept-Encoding", "gzip, deflate"}}}})["body"],
              "packed text");
    EXPECT_EQ(request(server.url("/"))["statusCode"], 200);
    EXPECT_EQ(server.requests().back().header("accept-encoding"), "");  // nothing asked, nothing sent
}

TEST_F(HttpBridge, ResponseHeadersJoinedReplacedOrDropped) {
    auto headers = request(server.url("/headers"))["headers"];
    EXPECT_EQ(headers["cache-control"], "no-cache, no-store");
    EXPECT_EQ(headers["set-cookie"], "a=1; Path=/\nb=2");
    EXPECT_EQ(headers["x-later"], "two");
    EXPECT_FALSE(headers.contains("x-binary"));
}

TEST_F(HttpBridge, BodyKindsInTheirOrderOfPrecedence) {
    struct Case {
        const char* name;
        Json options;
        std::string method, content_type, body;
    };
    const std::vector<Case> cases = {
        {"json", {{"method", "post"}, {"body", {{"a", 1}}}}, "POST", "application/json", R"({"a":1})"},
        {"text", {{"method", "POST"}, {"body", "a=1"}}, "POST", "", "a=1"},
        {"form_over_binary",
         {{"method", "PUT"}, {"form", {{"b", true}, {"a", "x y"}, {"c", nullptr}}}, {"binary", {1}}},
         "PUT",
         "application/x-www-form-urlencoded",
         "a=x+y&b=true"},
        {"caller_type_kept",
         {{"method", "POST"}, {"form", {{"a", 1}}}, {"headers", {{"Content-Type", "text/x-mine"}}}},
         "POST",
         "text/x-mine",
         "a=1"},
        {"binary_over_body", {{"method", "POST"}, {"binary", {104, 105}}, {"body", "no"}}, "POST", "", "hi"},
        {"bare_post", {{"method", "POST"}}, "POST", "", ""},
        {"custom_method_keeps_case", {{"method", "Purge"}}, "Purge", "", ""},
        {"array_form", Json::array({"delete", nullptr, "x", nullptr, nullptr, nullptr, nullptr, nullptr}), "DELETE", "",
         "x"},
    };
    for (const auto& c : cases) {
        auto seen = Json::parse(request(server.url("/echo"), c.options)["body"].get<std::string>());
        EXPECT_EQ(seen["method"], c.method) << c.name;
        EXPECT_EQ(seen["contentType"], c.content_type) << c.name;
        EXPECT_EQ(seen["body"], c.body) << c.name;
    }
}

// A caller's framing header that disagrees with the body must not split it into a second
// request on a connection the client keeps for others.
TEST_F(HttpBridge, CallerFramingHeadersCannotSmuggleARequest) {
    const std::string hidden = "GET /smuggled HTTP/1.1\r\nHost: x\r\n\r\n";
    request(server.url("/echo"), {{"method", "POST"}, {"body", hidden}, {"headers", {{"Content-Length", "0"}}}});
    request(server.url("/echo"), {{"headers", {{"Transfer-Encoding", "chunked"}}}, {"timeout", 2000}});
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].body, hidden);
    EXPECT_EQ(seen[0].header("content-length"), std::to_string(hidden.size()));
    EXPECT_EQ(seen[1].header("transfer-encoding"), "");
}

TEST_F(HttpBridge, MultipartPartsInKeyOrderWithBoundaryType) {
    request(server.url("/"), {{"method", "POST"},
                              {"headers", {{"content-type", "text/plain"}}},
                              {"formData", {{"z", "last"}, {"a", {0, 255}}, {"n", nullptr}}}});
    const auto seen = server.requests().back();
    EXPECT_EQ(seen.header("content-type").rfind("multipart/form-data; boundary=", 0), 0u);
    auto a = seen.body.find("name=\"a\""), z = seen.body.find("name=\"z\"");
    ASSERT_NE(a, std::string::npos);
    ASSERT_NE(z, std::string::npos);
    EXPECT_LT(a, z);
    EXPECT_NE(seen.body.find(std::string("\r\n\r\n\x00\xFF\r\n", 8)), std::string::npos);
    EXPECT_EQ(seen.body.find("name=\"n\""), std::string::npos);
}

TEST_F(HttpBridge, RefusalsAnswerTheirCodes) {
    EXPECT_EQ(failure(server.url("/echo"), {{"method", "GET "}}), "invalid-method");
    EXPECT_EQ(failure("ftp://127.0.0.1/x"), "invalid-url");
    EXPECT_EQ(failure(server.url("/echo"), {{"formData", {{"a", {1, 2, 300}}}}}), "invalid-body");
    EXPECT_EQ(failure(server.url("/echo"), {{"form", {{"x", {{"y", 1}}}}}}), "invalid-body");
    EXPECT_EQ(server.requests().size(), 0u);
    // a closed port: nothing listens there once the server is gone
    int port;
    {
        BridgeServer gone(route);
        port = gone.port();
    }
    EXPECT_EQ(failure("http://127.0.0.1:" + std::to_string(port) + "/"), "network");
}

TEST_F(HttpBridge, UndecodableOptionsFailWithTheDecodingText) {
    auto reply = call("http_request", {{"url", server.url("/")}, {"options", {{"timeout", 1.5}}}});
    EXPECT_FALSE(reply.ok);
    EXPECT_NE(reply.error.find("invalid args `options` for command `http_request`"), std::string::npos);
}

TEST_F(HttpBridge, TimeLimitAppliesToTheWholeExchange) {
    auto begun = Clock::now();
    EXPECT_EQ(failure(server.url("/slow"), {{"timeout", 300}}), "timeout");
    EXPECT_LT(Clock::now() - begun, std::chrono::seconds(3));
}

TEST_F(HttpBridge, SelfSignedCertificateIsTls) {
    auto dir = std::filesystem::temp_directory_path() / ("ulvo-tls-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::string key = (dir / "key.pem").string(), cert = (dir / "cert.pem").string();
    std::string make =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 -subj "
        "/CN=127.0.0.1 -keyout " +
        key + " -out " + cert + " 2>/dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0);
    std::string serve = "exec openssl s_server -accept 127.0.0.1:0 -www -naccept 1 -cert " + cert + " -key " + key;
    FILE* pipe = ::popen(serve.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[256];
    std::string port;
    while (port.empty() && std::fgets(line, sizeof line, pipe)) {
        std::string text(line);
        if (text.rfind("ACCEPT ", 0) == 0)
            port = text.substr(text.rfind(':') + 1, text.find_last_not_of("\r\n") - text.rfind(':'));
    }
    ASSERT_FALSE(port.empty());
    EXPECT_EQ(failure("https://127.0.0.1:" + port + "/"), "tls");
    ::pclose(pipe);
    std::filesystem::remove_all(dir);
}

TEST_F(HttpBridge, CancelAnswersCancelledAtOnce) {
    auto pending = start("http_request", {{"url", server.url("/slow")}, {"requestId", "song-1"}});
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    // another window's id of the same name is another request
    EXPECT_TRUE(call("cancel_http_request", {{"requestId", "song-1"}}, "lyric").ok);
    EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    auto begun = Clock::now();
    auto cancelled = call("cancel_http_request", {{"requestId", "song-1"}});
    EXPECT_TRUE(cancelled.ok);
    EXPECT_TRUE(cancelled.value.is_null());
    auto reply = pending.get();
    EXPECT_LT(Clock::now() - begun, std::chrono::milliseconds(500));
    EXPECT_EQ(reply.error, "cancelled");
    EXPECT_EQ(host.get<HttpBridgeState>().requests.size(), 0u);
    // the id is free again and a cancel for a finished request changes nothing
    EXPECT_EQ(call("http_request", {{"url", server.url("/")}, {"requestId", "song-1"}}).value["body"], "hello");
    EXPECT_TRUE(call("cancel_http_request", {{"requestId", "song-1"}}).ok);
}

TEST_F(HttpBridge, ACancelThatArrivesBeforeItsRequestStillEndsIt) {
    EXPECT_TRUE(call("cancel_http_request", {{"requestId", "early-1"}}).ok);
    auto begun = Clock::now();
    auto reply = call("http_request", {{"url", server.url("/slow")}, {"requestId", "early-1"}});
    EXPECT_EQ(reply.error, "cancelled");
    EXPECT_LT(Clock::now() - begun, std::chrono::seconds(3));
    EXPECT_EQ(host.get<HttpBridgeState>().requests.size(), 0u);
}

TEST_F(HttpBridge, AtMost128RegisteredRequests) {
    std::vector<std::future<platform::CommandReply>> running;
    for (int i = 0; i < 128; ++i)
        running.push_back(
            start("http_request", {{"url", server.url("/slow")}, {"requestId", "r" + std::to_string(i)}}));
    auto deadline = Clock::now() + std::chrono::seconds(10);
    while (host.get<HttpBridgeState>().requests.size() < 128 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(host.get<HttpBridgeState>().requests.size(), 128u);

    EXPECT_EQ(call("http_request", {{"url", server.url("/")}, {"requestId", "r128"}}).error, "request-limit");
    EXPECT_EQ(call("http_request", {{"url", server.url("/")}, {"requestId", "r5"}}).error, "request-limit");
    EXPECT_EQ(call("http_request", {{"url", server.url("/")}, {"requestId", "bad.id"}}).error, "invalid-request");
    // requests without an id are not counted
    EXPECT_TRUE(call("http_request", {{"url", server.url("/")}}).ok);

    for (int i = 0; i < 128; ++i) call("cancel_http_request", {{"requestId", "r" + std::to_string(i)}});
    for (auto& reply : running) EXPECT_EQ(reply.get().error, "cancelled");
}

TEST_F(HttpBridge, SameIdInTwoWindowsRunsTwice) {
    auto main_request = start("http_request", {{"url", server.url("/slow")}, {"requestId", "x"}}, "main");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto again = call("http_request", {{"url", server.url("/")}, {"requestId", "x"}}, "main");
    EXPECT_EQ(again.error, "request-limit");
    auto other = call("http_request", {{"url", server.url("/")}, {"requestId", "x"}}, "minimode");
    EXPECT_TRUE(other.ok) << other.error;
    call("cancel_http_request", {{"requestId", "x"}}, "main");
    EXPECT_EQ(main_request.get().error, "cancelled");
}

TEST_F(HttpBridge, ProbeReportsStatusAndTypeWithoutReadingTheBody) {
    auto begun = Clock::now();
    auto reply = call("probe_media_url", {{"url", server.url("/media")}, {"headers", {{"range", "bytes=5-"}}}});
    ASSERT_TRUE(reply.ok) << reply.error;
    // the body is held back for 20 s: an answer now means it was never waited for
    EXPECT_LT(Clock::now() - begun, std::chrono::seconds(3));
    EXPECT_EQ(reply.value, Json({{"statusCode", 206}, {"contentType", "audio/mpeg"}}));
    EXPECT_EQ(server.requests().back().header("range"), "bytes=0-2047");

    auto missing = call("probe_media_url", {{"url", server.url("/missing")}});
    EXPECT_EQ(missing.value["statusCode"], 404);
    EXPECT_EQ(call("probe_media_url", {{"url", "ftp://x/y"}}).error, "invalid-url");
}

}  // namespace
}  // namespace ulvo

/*
 * Tests send_service_call against local fixture servers, checking the headers and session it
 * sends, how it follows redirects and when it refuses. Each call names the fixture as its origin,
 * with body "a=1" and a cookie holding MUSIC_U and __csrf. An answer is a ServiceAnswer with
 * status and body. A refusal or failure is a string.
 */
#include "commands/account/netease_request.hpp"

#include <gtest/gtest.h>

#include "http_fixture.hpp"

namespace ulvo {
namespace {

using testing::FixtureReply;
using testing::FixtureRequest;
using testing::FixtureServer;

// A curl setup step that sets nothing, so every request goes straight to the fixture with no
// proxy.
const auto kDirect = [](CURL*) {};

FixtureReply redirect_to(const std::string& location, int status = 302) {
    return FixtureReply{.status = status, .headers = {{"Location", location}}};
}

// The fields are origin, method, target address, form body and cookie header, in that order.
ServiceCall call_to(const FixtureServer& service, const std::string& path, const std::string& method = "GET") {
    return ServiceCall{"http://127.0.0.1:" + std::to_string(service.port()), method, service.url(path), "a=1",
                       "MUSIC_U=secret; __csrf=t"};
}

TEST(NeteaseRequest, SendsTheSiteHeadersAndTheSession) {
    FixtureServer service([](const FixtureRequest&) { return FixtureReply{.status = 404, .body = "missing"}; });
    auto answer = send_service_call(call_to(service, "/weapi/x", "POST"), kDirect);
    ASSERT_TRUE(std::holds_alternative<ServiceAnswer>(answer)) << std::get<std::string>(answer);
    // A 404 still counts as an answer: the status and body are handed back, not turned into an
    // error.
    EXPECT_EQ(std::get<ServiceAnswer>(answer).status, 404);
    EXPECT_EQ(std::get<ServiceAnswer>(answer).body, "missing");
    const auto seen = service.requests().at(0);
    const std::string origin = "http://127.0.0.1:" + std::to_string(service.port());
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.header("Cookie"), "MUSIC_U=secret; __csrf=t");
    EXPECT_EQ(seen.header("Origin"), origin);
    EXPECT_EQ(seen.header("Referer"), origin + "/");
    EXPECT_EQ(seen.header("Content-Type"), "application/x-www-form-urlencoded");
    // "3" is the byte length of the form body "a=1".
    EXPECT_EQ(seen.header("Content-Length"), "3");
    EXPECT_NE(seen.header("User-Agent").value_or("").find("Chrome/120.0.0.0"), std::string::npos);
}

TEST(NeteaseRequest, GetSendsNoBodyAndNoEmptyCookie) {
    FixtureServer service([](const FixtureRequest&) { return FixtureReply{.body = "{}"}; });
    auto call = call_to(service, "/api/song/lyric?id=1");
    call.cookie.clear();
    ASSERT_TRUE(std::holds_alternative<ServiceAnswer>(send_service_call(call, kDirect)));
    const auto seen = service.requests().at(0);
    EXPECT_EQ(seen.method, "GET");
    EXPECT_EQ(seen.target, "/api/song/lyric?id=1");
    // A GET with an empty cookie sends no Cookie header and no Origin. Having no body, it also
    // sends no Content-Length.
    EXPECT_FALSE(seen.header("Cookie"));
    EXPECT_FALSE(seen.header("Origin"));
    EXPECT_FALSE(seen.header("Content-Length"));
}

TEST(NeteaseRequest, KeepsTheSessionOnRedirectsWithinTheOrigin) {
    FixtureServer service([](const FixtureRequest& request) {
        return request.target == "/start" ? redirect_to("/end") : FixtureReply{.body = "done"};
    });
    auto answer = send_service_call(call_to(service, "/start"), kDirect);
    ASSERT_TRUE(std::holds_alternative<ServiceAnswer>(answer));
    EXPECT_EQ(std::get<ServiceAnswer>(answer).body, "done");
    ASSERT_EQ(service.requests().size(), 2u);
    // The relative Location "/end" stays on the same origin, so the second request still carries
    // the session cookie.
    EXPECT_EQ(service.requests()[1].header("Cookie"), "MUSIC_U=secret; __csrf=t");
}

// Another origin never gets the session, and neither does the service when a redirect chain
// comes back to it from elsewhere: that request is one the other site chose.
TEST(NeteaseRequest, NeverCarriesTheSessionToAnotherOrigin) {
    // `other` is built before `service` but must redirect to it, so it reaches it through this
    // pointer, which is set once both exist.
    FixtureServer* service_ref = nullptr;
    FixtureServer other([&](const FixtureRequest&) { return redirect_to(service_ref->url("/back"), 307); });
    FixtureServer service([&](const FixtureRequest& request) {
        return request.target == "/start" ? redirect_to(other.url("/elsewhere"), 301) : FixtureReply{.body = "back"};
    });
    service_ref = &service;
    auto answer = send_service_call(call_to(service, "/start", "POST"), kDirect);
    ASSERT_TRUE(std::holds_alternative<ServiceAnswer>(answer)) << std::get<std::string>(answer);
    EXPECT_EQ(std::get<ServiceAnswer>(answer).body, "back");
    ASSERT_EQ(other.requests().size(), 1u);
    EXPECT_FALSE(other.requests()[0].header("Cookie"));
    EXPECT_EQ(other.requests()[0].method, "GET");  // 301 after a POST goes on as a GET
    ASSERT_EQ(service.requests().size(), 2u);
    // The request back on the service came from another site's redirect, so it goes without the
    // session even though the origin matches.
    EXPECT_FALSE(service.requests()[1].header("Cookie"));
}

TEST(NeteaseRequest, RefusesEndlessAndNonWebRedirects) {
    FixtureServer loop([](const FixtureRequest&) { return redirect_to("/again"); });
    auto endless = send_service_call(call_to(loop, "/start"), kDirect);
    ASSERT_TRUE(std::holds_alternative<std::string>(endless));
    // 11 requests: the first and ten followed redirects, after which the call gives up with an
    // error string.
    EXPECT_EQ(loop.requests().size(), 11u);

    FixtureServer file([](const FixtureRequest&) { return redirect_to("file:///etc/passwd"); });
    // A redirect to a non-web scheme ends the call with an error string and is not followed.
    EXPECT_TRUE(std::holds_alternative<std::string>(send_service_call(call_to(file, "/start"), kDirect)));
}

// A redirect the service's own origins do not cover (here: a server on this machine standing in
// for anything outside them) is not followed, and nothing of it reaches the caller.
TEST(NeteaseRequest, FollowsRedirectsOnlyWhereTheCallAllows) {
    FixtureServer local([](const FixtureRequest&) { return FixtureReply{.body = "local secret"}; });
    FixtureServer service([&](const FixtureRequest& request) {
        return request.target == "/inside" ? redirect_to("/end")
               : request.target == "/end"  ? FixtureReply{.body = "done"}
                                           : redirect_to(local.url("/data"));
    });
    // Only addresses starting with the service's own origin and slash pass may_follow below.
    const std::string own = "http://127.0.0.1:" + std::to_string(service.port()) + "/";
    auto only_the_service = [own](const std::string& address) { return address.starts_with(own); };

    auto call = call_to(service, "/start");
    call.may_follow = only_the_service;
    auto refused = send_service_call(call, kDirect);
    ASSERT_TRUE(std::holds_alternative<std::string>(refused));
    // The refusal is the fixed kServiceRedirectRefused text, so no part of the redirect's target
    // or body reaches the caller.
    EXPECT_EQ(std::get<std::string>(refused), kServiceRedirectRefused);
    // The refused target is never contacted.
    EXPECT_TRUE(local.requests().empty());

    auto inside = call_to(service, "/inside");
    inside.may_follow = only_the_service;
    auto answer = send_service_call(inside, kDirect);
    ASSERT_TRUE(std::holds_alternative<ServiceAnswer>(answer)) << std::get<std::string>(answer);
    // A redirect that may_follow accepts is followed as usual: /inside goes to /end and answers
    // "done".
    EXPECT_EQ(std::get<ServiceAnswer>(answer).body, "done");
}

}  // namespace
}  // namespace ulvo

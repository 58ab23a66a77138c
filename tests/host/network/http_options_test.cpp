#include "commands/network/http_options.hpp"

#include <gtest/gtest.h>

#include "commands/network/active_http.hpp"
#include "commands/network/http_exchange.hpp"

namespace ulvo {
namespace {

TEST(HttpOptions, DecodesObjectAndArrayForms) {
    auto object = std::get<HttpOptions>(decode_http_options(
        Json{{"method", "post"}, {"headers", {{"a", "1"}}}, {"timeout", 5}, {"binary", {1, 2}}, {"unknown", 1}}));
    EXPECT_EQ(object.method, "post");
    EXPECT_EQ(object.headers.size(), 1u);
    EXPECT_EQ(object.timeout_ms, 5u);
    EXPECT_EQ(object.binary, (std::vector<uint8_t>{1, 2}));
    EXPECT_TRUE(object.follow_redirects);

    auto array = std::get<HttpOptions>(
        decode_http_options(Json::parse(R"(["PUT", null, {"a":1}, 0, null, null, null, "binary", false])")));
    EXPECT_EQ(array.method, "PUT");
    EXPECT_EQ(*array.body, Json({{"a", 1}}));
    EXPECT_EQ(array.response_type, "binary");
    EXPECT_FALSE(array.follow_redirects);
    EXPECT_TRUE(std::holds_alternative<HttpOptions>(decode_http_options(Json(nullptr))));
}

TEST(HttpOptions, RefusesWhatCannotBeDecoded) {
    for (const char* text :
         {R"({"timeout": 1.5})", R"({"timeout": -1})", R"({"headers": {"a": 1}})", R"({"binary": [1, 300]})",
          R"({"method": 7})", R"({"followRedirects": "no"})", R"(["GET"])", R"("GET")"}) {
        EXPECT_TRUE(check_http_options(Json::parse(text)).has_value()) << text;
    }
    EXPECT_EQ(check_http_options(Json::parse(R"({"body": null, "form": null, "timeout": 0})")), std::nullopt);
}

TEST(HttpMethod, NormalisesKnownMethodsOnly) {
    struct Case {
        std::optional<std::string> given;
        std::optional<std::string> expected;
    };
    for (const auto& c : std::vector<Case>{{std::nullopt, "GET"},
                                           {"get", "GET"},
                                           {"options", "OPTIONS"},
                                           {"Purge", "Purge"},
                                           {"GET ", std::nullopt},
                                           {"", std::nullopt},
                                           {"G(T", std::nullopt}}) {
        EXPECT_EQ(parse_http_method(c.given), c.expected) << c.given.value_or("<absent>");
    }
}

TEST(HttpUrl, AcceptsOnlyHttpAndHttpsWithHost) {
    EXPECT_TRUE(parse_http_url("http://example.com/a?b=1"));
    EXPECT_TRUE(parse_http_url("HTTPS://example.com"));
    for (const char* bad :
         {"ftp://example.com/x", "http://", "http://:8080/x", "file:///etc/passwd", "not a url", "", "//x.com"})
        EXPECT_EQ(parse_http_url(bad), std::nullopt) << bad;
    EXPECT_EQ(parse_http_url("http://example.com/搜索 a"), "http://example.com/%e6%90%9c%e7%b4%a2%20a");
}

TEST(HttpHeaders, SkipsUnsendableEntries) {
    auto kept = request_headers({{"X-Ok", "a\tb"},
                                 {"Bad Name", "x"},
                                 {"X-Ctl", "a\nb"},
                                 {"X-Del", "\x7f"},
                                 {"E", ""},
                                 {"Content-LENGTH", "0"},
                                 {"transfer-encoding", "chunked"}});
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].first, "X-Ok");
    EXPECT_EQ(kept[1].first, "E");
}

TEST(HttpForm, EncodesInKeyOrderAndSkipsNull) {
    EXPECT_EQ(encode_form(Json{{"z", "a b&c"}, {"a", true}, {"m", nullptr}, {"n", 1.5}}), "a=true&n=1.5&z=a+b%26c");
    EXPECT_EQ(encode_form(Json{{"x", {{"y", 1}}}}), std::nullopt);
    EXPECT_EQ(encode_form(Json{{"x", {1, 2}}}), std::nullopt);
}

TEST(HttpRequestId, AcceptsOnlyShortSafeIds) {
    EXPECT_TRUE(is_valid_request_id(std::string(100, 'a')));
    EXPECT_TRUE(is_valid_request_id("Az09-_"));
    for (const std::string& bad : {std::string(), std::string(101, 'a'), std::string("a.b"), std::string("a b")})
        EXPECT_FALSE(is_valid_request_id(bad)) << bad;
}

TEST(HttpTimeLimits, DefaultsAndCaps) {
    EXPECT_EQ(request_time_limit(std::nullopt), 15000u);
    EXPECT_EQ(request_time_limit(0), 15000u);
    EXPECT_EQ(request_time_limit(60000), 30000u);
    EXPECT_EQ(request_time_limit(250), 250u);
    EXPECT_EQ(probe_time_limit(20000), 12000u);
    EXPECT_EQ(probe_time_limit(0), 12000u);
    EXPECT_EQ(probe_time_limit(11999), 11999u);
}

}  // namespace
}  // namespace ulvo

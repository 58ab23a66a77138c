/*
 * Checks the helpers that turn a relay request's query into settings. These are percent decoding,
 * query splitting, the Range and diagnostic-id text checks, the caller's JSON header list, and the
 * header lines built for the upstream request from that list and the client's Range.
 */
#include "commands/playback/forwarder_query.hpp"

#include <gtest/gtest.h>

namespace ulvo::forwarder {
namespace {

// Escapes that are cut off or not hex pass through as written. Decoded bytes that do not form
// valid UTF-8 become one replacement character per bad sequence, so "%E4%BD" gives one, not two.
// "%2B" yields "+", not a space.
TEST(RelayQuery, PercentDecoding) {
    const std::pair<std::string, std::string> cases[] = {
        {"a+b", "a b"},
        {"%41%6a%6A", "Ajj"},
        {"100%", "100%"},
        {"x%2", "x%2"},
        {"%zz%", "%zz%"},
        {"%E4%BD%A0", "\xE4\xBD\xA0"},
        {"%FFok", "\xEF\xBF\xBDok"},
        {"%C3", "\xEF\xBF\xBD"},
        {"%E4%BD", "\xEF\xBF\xBD"},
        {"%2B", "+"},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(percent_decode(input), expected) << input;
}

TEST(RelayQuery, LaterParametersWinAndEmptyPiecesAreSkipped) {
    // Keys and values are decoded after splitting, so "%3D" and "%26" stay inside them. A key
    // without "=" maps to an empty value, and only the first "?" starts the query.
    auto query = parse_query("/any/path?url=first&&url=second&flag&a%3Db=c%26d");
    EXPECT_EQ(query.at("url"), "second");
    EXPECT_EQ(query.at("flag"), "");
    EXPECT_EQ(query.at("a=b"), "c&d");
    EXPECT_TRUE(parse_query("/no-query").empty());
    EXPECT_EQ(parse_query("/?x=1?y=2").at("x"), "1?y=2");
}

TEST(RelayQuery, RangeTextCheck) {
    EXPECT_TRUE(safe_range("bytes=0-99"));
    EXPECT_TRUE(safe_range("bytes 0-99/1000"));
    EXPECT_TRUE(safe_range("bytes */1000"));
    EXPECT_FALSE(safe_range("bytes=0-99\n"));
    EXPECT_FALSE(safe_range("BYTES=0-"));
    EXPECT_FALSE(safe_range("items=0-1"));
    // A run of 128 digits passes with no "bytes" prefix, so the check covers characters and length
    // rather than the form. 129 is too long.
    EXPECT_TRUE(safe_range(std::string(128, '1')));
    EXPECT_FALSE(safe_range(std::string(129, '1')));
}

TEST(RelayQuery, DiagnosticIdCheck) {
    EXPECT_EQ(checked_diagnostic_id(std::string("session-1:source-2")), "session-1:source-2");
    EXPECT_EQ(checked_diagnostic_id(std::string("")), "");
    EXPECT_EQ(checked_diagnostic_id(std::string(100, 'a')), std::string(100, 'a'));
    EXPECT_EQ(checked_diagnostic_id(std::string(101, 'a')), std::nullopt);
    EXPECT_EQ(checked_diagnostic_id(std::string("with_underscore")), std::nullopt);
    EXPECT_EQ(checked_diagnostic_id(std::string("\xE4\xBD\xA0")), std::nullopt);
    EXPECT_EQ(checked_diagnostic_id(std::nullopt), std::nullopt);
}

TEST(RelayQuery, ExtraHeadersKeepTheCallersOrderOrAreDroppedWhole) {
    const HeaderList expected = {{"Referer", "https://a/"}, {"Cookie", "k=v"}};
    EXPECT_EQ(parse_extra_headers(std::string(R"({"Referer":"https://a/","Cookie":"k=v"})")), expected);
    // One non-string value drops the whole list, not just that entry.
    EXPECT_TRUE(parse_extra_headers(std::string(R"({"Referer":"x","Count":3})")).empty());
    EXPECT_TRUE(parse_extra_headers(std::string(R"(["Referer"])")).empty());
    EXPECT_TRUE(parse_extra_headers(std::string("{not json")).empty());
    EXPECT_TRUE(parse_extra_headers(std::nullopt).empty());
}

TEST(RelayQuery, UpstreamLinesDropOwnedAndUnsafeHeaders) {
    const HeaderList extra = {
        {"Referer", "https://site/"},
        {"RANGE", "bytes=5-"},
        {"Host", "evil"},
        {"connection", "x"},
        {"Content-Length", "1"},
        {"Transfer-Encoding", "x"},
        {"Accept-Encoding", "gzip"},
        {"Bad Name", "v"},
        {"X-Split", "a\r\nInjected: 1"},
        {"X-Tab", "a\tb"},
        {"X-Empty", ""},
        {"X-Delete", "\x7F"},
    };
    // Caller entries for Range, Host, Connection, Content-Length, Transfer-Encoding and
    // Accept-Encoding are dropped in any letter case, and so are bad names and values holding CR,
    // LF or DEL. A tab survives, an empty value is written "Name;", and the relay's own
    // Accept-Encoding and Range lines come last.
    const std::vector<std::string> expected = {
        "Referer: https://site/", "X-Tab: a\tb", "X-Empty;", "Accept-Encoding: identity", "Range: bytes=0-3",
    };
    EXPECT_EQ(upstream_header_lines(extra, std::string("bytes=0-3")), expected);
    EXPECT_EQ(upstream_header_lines({}, std::nullopt), std::vector<std::string>{"Accept-Encoding: identity"});
}

}  // namespace
}  // namespace ulvo::forwarder

/*
 * Checks BodyUploads, which opens a call for a window under a 32-character ticket and collects its
 * body in numbered parts. add_part answers NeedMore until every index is in, then Complete with
 * the body joined in index order plus the caller, name and args. Invalid input gets Refused with a
 * reason. admit tests a ticket for a caller without spending it. A bad part from the owning window
 * spends the ticket, while a part from another window is refused and spends nothing. Limits cover
 * body bytes, part count, open calls and lifetime, and parse_part reads the "index/count" text.
 */
#include "platform/body_uploads.hpp"

#include <gtest/gtest.h>

namespace ulvo::platform {
namespace {

constexpr int64_t kNow = 1'000'000;

std::string open_call(BodyUploads& uploads, const std::string& caller = "main") {
    return uploads.open(caller, "fs_write_body", Json{{"path", "/tmp/doc.json"}}, kNow).value();
}

std::string refusal_of(const BodyUploads::Outcome& outcome) {
    const auto* refused = std::get_if<BodyUploads::Refused>(&outcome);
    return refused ? refused->reason : "<none>";
}

bool needs_more(const BodyUploads::Outcome& outcome) { return std::holds_alternative<BodyUploads::NeedMore>(outcome); }

TEST(BodyUploads, PartsInAnyOrderMakeOneCallOnce) {
    BodyUploads uploads;
    const auto ticket = open_call(uploads);
    EXPECT_EQ(ticket.size(), 32u);
    EXPECT_NE(open_call(uploads), ticket);
    // Parts arrive as 2, 0, 1 and join by index into "{\"a\":" + "[1" + "]}\0", 10 bytes with the
    // trailing NUL kept.
    EXPECT_TRUE(needs_more(uploads.add_part(ticket, "main", 2, 3, std::string("]}\0", 3), kNow)));
    EXPECT_TRUE(needs_more(uploads.add_part(ticket, "main", 0, 3, "{\"a\":", kNow)));
    const auto done = uploads.add_part(ticket, "main", 1, 3, "[1", kNow);
    const auto& call = std::get<BodyUploads::Complete>(done);
    EXPECT_EQ(*call.body, std::string("{\"a\":[1]}\0", 10));
    EXPECT_EQ(call.caller, "main");
    EXPECT_EQ(call.name, "fs_write_body");
    EXPECT_EQ(call.args, (Json{{"path", "/tmp/doc.json"}}));
    // Used up: a replay of the ticket is refused.
    EXPECT_FALSE(uploads.admit(ticket, "main", kNow));
    EXPECT_EQ(refusal_of(uploads.add_part(ticket, "main", 0, 1, "x", kNow)), "invalid ticket");
}

TEST(BodyUploads, AnotherWindowsPartIsRefusedAndLeavesTheCallToItsOwn) {
    BodyUploads uploads;
    const auto ticket = open_call(uploads);
    EXPECT_FALSE(uploads.admit(ticket, "lyric", kNow));
    // A part from another window is refused but leaves the ticket unspent; the owner then
    // completes the call.
    EXPECT_EQ(refusal_of(uploads.add_part(ticket, "lyric", 0, 1, "x", kNow)), "invalid ticket");
    const auto done = uploads.add_part(ticket, "main", 0, 1, "{}", kNow);
    ASSERT_TRUE(std::holds_alternative<BodyUploads::Complete>(done));
    EXPECT_EQ(*std::get<BodyUploads::Complete>(done).body, "{}");
}

TEST(BodyUploads, HostilePartsFromTheCallingWindowAreRefusedAndSpendTheTicket) {
    struct Part {
        std::string caller;
        size_t index;
        size_t count;
        int64_t at_us = kNow;
    };
    struct Case {
        const char* what;
        std::vector<Part> parts;  // the last one is refused
        const char* reason;
    };
    // In each case the last part is refused, and then the ticket is spent: a part sent twice, a
    // count that changes from 3 to 2, an index equal to the count, a count of 0, or a count over
    // kMaxParts.
    const std::vector<Case> cases = {
        {"after its lifetime", {{"main", 0, 1, kNow + BodyUploads::kLifetimeUs + 1}}, "invalid ticket"},
        {"a part sent twice", {{"main", 0, 2}, {"main", 0, 2}}, "invalid part"},
        {"a count that changes", {{"main", 0, 3}, {"main", 1, 2}}, "invalid part"},
        {"an index past the count", {{"main", 2, 2}}, "invalid part"},
        {"no parts at all", {{"main", 0, 0}}, "invalid part"},
        {"too many parts", {{"main", 0, BodyUploads::kMaxParts + 1}}, "invalid part"},
    };
    for (const auto& c : cases) {
        BodyUploads uploads;
        const auto ticket = open_call(uploads);
        // Every part before the last must be accepted as NeedMore, so the refusal is caused by the
        // last part alone.
        for (size_t i = 0; i + 1 < c.parts.size(); ++i)
            ASSERT_TRUE(needs_more(
                uploads.add_part(ticket, c.parts[i].caller, c.parts[i].index, c.parts[i].count, "x", c.parts[i].at_us)))
                << c.what;
        const Part& last = c.parts.back();
        EXPECT_EQ(refusal_of(uploads.add_part(ticket, last.caller, last.index, last.count, "x", last.at_us)), c.reason)
            << c.what;
        EXPECT_FALSE(uploads.admit(ticket, "main", kNow)) << c.what << ": not spent";
    }
    BodyUploads uploads;
    open_call(uploads);
    EXPECT_FALSE(uploads.admit("00000000000000000000000000000000", "main", kNow));
    EXPECT_FALSE(uploads.admit("", "main", kNow));
}

TEST(BodyUploads, PartNumbersAreTwoDecimalsAndNothingElse) {
    using Part = std::optional<std::pair<size_t, size_t>>;
    const std::vector<std::pair<std::string, Part>> cases = {
        {"0/1", std::pair<size_t, size_t>{0, 1}},
        {"12/4096", std::pair<size_t, size_t>{12, 4096}},
        {"", std::nullopt},
        {"1", std::nullopt},
        {"/1", std::nullopt},
        {"1/", std::nullopt},
        {"-1/2", std::nullopt},
        {"1/2/3", std::nullopt},
        {" 1/2", std::nullopt},
        {"0x1/2", std::nullopt},
        {"1/99999999999999999999", std::nullopt},
    };
    // Only digits, a slash and digits are accepted. Signs, spaces, hex, a third field, a missing
    // side, or a count that overflows size_t all give nullopt.
    for (const auto& [text, part] : cases) EXPECT_EQ(BodyUploads::parse_part(text), part) << text;
}

TEST(BodyUploads, ABodyOverTheCapIsRefusedWhateverItsParts) {
    // With an 8-byte cap, 5 + 4 = 9 bytes is refused at the second part and spends the ticket,
    // while exactly 8 bytes in one part completes.
    BodyUploads uploads(8);
    const auto ticket = open_call(uploads);
    ASSERT_TRUE(needs_more(uploads.add_part(ticket, "main", 0, 2, "12345", kNow)));
    EXPECT_EQ(refusal_of(uploads.add_part(ticket, "main", 1, 2, "6789", kNow)), "request body too large");
    EXPECT_FALSE(uploads.admit(ticket, "main", kNow));
    const auto exact = open_call(uploads);
    EXPECT_EQ(*std::get<BodyUploads::Complete>(uploads.add_part(exact, "main", 0, 1, "12345678", kNow)).body,
              "12345678");
}

TEST(BodyUploads, UnusedCallsCannotPileUp) {
    BodyUploads uploads;
    std::vector<std::string> tickets;
    // Opening kMaxOpen + 10 calls leaves exactly kMaxOpen admissible, and the newest is among
    // them, so earlier calls are dropped rather than the new one refused. admit leaves tickets
    // unspent, so the last ticket can be admitted twice.
    for (size_t i = 0; i < BodyUploads::kMaxOpen + 10; ++i) tickets.push_back(open_call(uploads));
    size_t open = 0;
    for (const auto& ticket : tickets) open += uploads.admit(ticket, "main", kNow) ? 1 : 0;
    EXPECT_EQ(open, BodyUploads::kMaxOpen);
    EXPECT_TRUE(uploads.admit(tickets.back(), "main", kNow));
}

}  // namespace
}  // namespace ulvo::platform

#include "platform/body_uploads.hpp"

#include <gtest/gtest.h>

namespace ulvo::platform {
namespace {

constexpr int64_t kNow = 1'000'000;

std::string body_of(const BodyUploads::Outcome& outcome) {
    const auto* complete = std::get_if<BodyUploads::Complete>(&outcome);
    return complete ? *complete->body : "<none>";
}

std::string refusal_of(const BodyUploads::Outcome& outcome) {
    const auto* refused = std::get_if<BodyUploads::Refused>(&outcome);
    return refused ? refused->reason : "<none>";
}

TEST(BodyUploads, PartsFromTheTicketsWindowMakeOneBodyOnce) {
    BodyUploads uploads;
    const auto ticket = uploads.issue("main", kNow).value();
    EXPECT_EQ(ticket.size(), 32u);
    EXPECT_NE(uploads.issue("main", kNow).value(), ticket);
    EXPECT_TRUE(uploads.accepts(ticket, "main", kNow));
    EXPECT_TRUE(
        std::holds_alternative<BodyUploads::NeedMore>(uploads.add_part(ticket, "main", "{\"a\":", false, kNow)));
    const auto done = uploads.add_part(ticket, "main", std::string("[1]}\0", 5), true, kNow);
    EXPECT_EQ(body_of(done), std::string("{\"a\":[1]}\0", 10));
    EXPECT_EQ(std::get<BodyUploads::Complete>(done).caller, "main");
    // Used up: a replay of the ticket is refused.
    EXPECT_FALSE(uploads.accepts(ticket, "main", kNow));
    EXPECT_EQ(refusal_of(uploads.add_part(ticket, "main", "x", true, kNow)), "invalid ticket");
}

TEST(BodyUploads, HostileTicketsAreRefusedAndSpent) {
    struct Case {
        const char* what;
        std::string sent_ticket;  // empty: the issued one
        std::string caller;
        int64_t at_us;
    };
    const std::vector<Case> cases = {
        {"another window", "", "lyric", kNow},
        {"an unknown ticket", "00000000000000000000000000000000", "main", kNow},
        {"an empty ticket", "-", "main", kNow},
        {"after its lifetime", "", "main", kNow + BodyUploads::kLifetimeUs + 1},
    };
    for (const auto& c : cases) {
        BodyUploads uploads;
        const auto issued = uploads.issue("main", kNow).value();
        const std::string sent = c.sent_ticket.empty() ? issued : (c.sent_ticket == "-" ? "" : c.sent_ticket);
        EXPECT_FALSE(uploads.accepts(sent, c.caller, c.at_us)) << c.what;
        EXPECT_EQ(refusal_of(uploads.add_part(sent, c.caller, "x", true, c.at_us)), "invalid ticket") << c.what;
        if (sent == issued) {
            EXPECT_FALSE(uploads.accepts(issued, "main", kNow)) << c.what << ": not spent";
        }
    }
}

TEST(BodyUploads, ABodyOverTheCapIsRefusedWhateverItsParts) {
    BodyUploads uploads(8);
    const auto ticket = uploads.issue("main", kNow).value();
    ASSERT_TRUE(std::holds_alternative<BodyUploads::NeedMore>(uploads.add_part(ticket, "main", "12345", false, kNow)));
    EXPECT_EQ(refusal_of(uploads.add_part(ticket, "main", "6789", true, kNow)), "request body too large");
    EXPECT_FALSE(uploads.accepts(ticket, "main", kNow));
    const auto exact = uploads.issue("main", kNow).value();
    EXPECT_EQ(body_of(uploads.add_part(exact, "main", "12345678", true, kNow)), "12345678");
}

TEST(BodyUploads, UnusedTicketsCannotPileUp) {
    BodyUploads uploads;
    std::vector<std::string> tickets;
    for (size_t i = 0; i < BodyUploads::kMaxOpen + 10; ++i) tickets.push_back(uploads.issue("main", kNow).value());
    size_t open = 0;
    for (const auto& ticket : tickets) open += uploads.accepts(ticket, "main", kNow) ? 1 : 0;
    EXPECT_EQ(open, BodyUploads::kMaxOpen);
    EXPECT_TRUE(uploads.accepts(tickets.back(), "main", kNow));
}

}  // namespace
}  // namespace ulvo::platform

/*
 * Checks AnswerBodies, which holds a response body under a 32-character ticket bound to the window
 * that asked. take requires that same window, while take_shown accepts the ticket from anywhere.
 * Either one spends the ticket, and a refusal spends nothing. Held bodies expire after kLifetimeUs
 * and are limited in total bytes and in count, and held_bytes reports what is still held.
 */
#include "platform/answer_bodies.hpp"

#include <gtest/gtest.h>

namespace ulvo::platform {
namespace {

// An arbitrary clock value in microseconds, the unit of kLifetimeUs.
constexpr int64_t kNow = 1'000'000;

std::shared_ptr<const std::string> body_of(std::string text) {
    return std::make_shared<const std::string>(std::move(text));
}

TEST(AnswerBodies, ABodyIsFetchedOnceByTheWindowItIsHeldFor) {
    AnswerBodies bodies;
    // The length-taking constructor keeps the embedded NUL and 0xff bytes, showing bodies are held
    // as raw bytes.
    const auto ticket = bodies.hold("main", body_of(std::string("\0\x01\xff", 3)), kNow).value();
    EXPECT_EQ(ticket.size(), 32u);
    const auto body = bodies.take(ticket, "main", kNow);
    ASSERT_TRUE(body);
    EXPECT_EQ(*body, std::string("\0\x01\xff", 3));
    // A second take finds nothing, and held_bytes returning to 0 shows taking releases the body.
    EXPECT_FALSE(bodies.take(ticket, "main", kNow));
    EXPECT_EQ(bodies.held_bytes(), 0u);
}

TEST(AnswerBodies, AWrongWindowALateFetchOrAnUnknownTicketGetsNothing) {
    AnswerBodies bodies;
    const auto shown_elsewhere = bodies.hold("main", body_of("abc"), kNow).value();
    EXPECT_FALSE(bodies.take(shown_elsewhere, "lyric", kNow));
    EXPECT_FALSE(bodies.take(shown_elsewhere, "minimode", kNow));
    // Another window's refusal spends nothing: the window that asked still gets its answer.
    const auto body = bodies.take(shown_elsewhere, "main", kNow);
    ASSERT_TRUE(body);
    EXPECT_EQ(*body, "abc");
    const auto late = bodies.hold("main", body_of("abc"), kNow).value();
    // One microsecond past the lifetime is already too late.
    EXPECT_FALSE(bodies.take(late, "main", kNow + AnswerBodies::kLifetimeUs + 1));
    EXPECT_FALSE(bodies.take("0123456789abcdef0123456789abcdef", "main", kNow));
    EXPECT_FALSE(bodies.take("", "main", kNow));
    EXPECT_EQ(bodies.held_bytes(), 0u);
}

TEST(AnswerBodies, ATicketShownToTheSocketIsSpentOnceAndExpires) {
    AnswerBodies bodies;
    const auto ticket = bodies.hold("main", body_of("abc"), kNow).value();
    const auto body = bodies.take_shown(ticket, kNow);
    ASSERT_TRUE(body);
    EXPECT_EQ(*body, "abc");
    EXPECT_FALSE(bodies.take_shown(ticket, kNow));
    // take_shown and take share one spend, so after the socket has it the window cannot take it
    // again.
    EXPECT_FALSE(bodies.take(ticket, "main", kNow));
    const auto late = bodies.hold("main", body_of("abc"), kNow).value();
    EXPECT_FALSE(bodies.take_shown(late, kNow + AnswerBodies::kLifetimeUs + 1));
    EXPECT_FALSE(bodies.take_shown("", kNow));
    EXPECT_EQ(bodies.held_bytes(), 0u);
}

TEST(AnswerBodies, WhatDoesNotFitIsRefusedAndExpiredBodiesMakeRoom) {
    // With room for 10 bytes: 6 fits, another 5 would make 11 and is refused, and 4 fills exactly
    // 10. At a time past the lifetime, the expired 10 bytes are dropped, so 5 fits and becomes all
    // that is held.
    AnswerBodies bodies(10);
    ASSERT_TRUE(bodies.hold("main", body_of("123456"), kNow));
    EXPECT_FALSE(bodies.hold("main", body_of("12345"), kNow));
    EXPECT_TRUE(bodies.hold("main", body_of("1234"), kNow));
    EXPECT_EQ(bodies.held_bytes(), 10u);
    // A page that never fetches holds nothing after the lifetime.
    EXPECT_TRUE(bodies.hold("main", body_of("12345"), kNow + AnswerBodies::kLifetimeUs + 1));
    EXPECT_EQ(bodies.held_bytes(), 5u);
    EXPECT_FALSE(bodies.hold("main", nullptr, kNow));
}

TEST(AnswerBodies, TheNumberOfHeldBodiesIsBounded) {
    AnswerBodies bodies;
    // The count limit binds even though the bodies' bytes are tiny.
    for (size_t i = 0; i < AnswerBodies::kMaxHeld; ++i) ASSERT_TRUE(bodies.hold("main", body_of("x"), kNow));
    EXPECT_FALSE(bodies.hold("main", body_of("x"), kNow));
}

}  // namespace
}  // namespace ulvo::platform

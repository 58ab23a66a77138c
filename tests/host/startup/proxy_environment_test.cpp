/*
 * Checks that prepare_proxy_environment treats NO_PROXY and no_proxy alike. With no proxy active,
 * both end as "*" and override any user value; with a proxy active, both end unset.
 */
#include "startup/proxy_environment.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace ulvo {
namespace {

struct EnvCase {
    const char* name;
    bool proxy_active;
    const char* before;  // nullptr: unset
    const char* after;   // nullptr: must be unset
};

class ProxyEnvironment : public ::testing::TestWithParam<EnvCase> {};

TEST_P(ProxyEnvironment, SetsOrClearsBothVariables) {
    const auto& c = GetParam();
    // Both spellings are preset to the same value or both removed, so values left by an earlier
    // case cannot decide this one.
    for (const char* name : {"NO_PROXY", "no_proxy"}) {
        if (c.before)
            setenv(name, c.before, 1);
        else
            unsetenv(name);
    }
    prepare_proxy_environment(c.proxy_active);
    for (const char* name : {"NO_PROXY", "no_proxy"}) {
        const char* value = std::getenv(name);
        if (c.after) {
            ASSERT_NE(value, nullptr) << name;
            EXPECT_STREQ(value, c.after) << name;
        } else {
            EXPECT_EQ(value, nullptr) << name;
        }
    }
}

// The last argument names each instantiation after the case's name field, as in
// StartUp/ProxyEnvironment.SetsOrClearsBothVariables/active_removes_user_value.
INSTANTIATE_TEST_SUITE_P(StartUp, ProxyEnvironment,
                         ::testing::Values(EnvCase{"inactive_unset", false, nullptr, "*"},
                                           EnvCase{"inactive_overrides_user_value", false, "example.com", "*"},
                                           EnvCase{"active_removes_user_value", true, "localhost", nullptr},
                                           EnvCase{"active_unset_stays_unset", true, nullptr, nullptr}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace ulvo

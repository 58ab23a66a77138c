/*
 * Checks the placement arithmetic of the desktop lyric window: its default size and spot on the
 * primary monitor, clamping a placement onto a monitor, choosing that monitor, and reading and
 * writing the placement in the configuration JSON. A Placement lists width, height, x and y. Its
 * size is in logical pixels and its position in physical ones. clamp_placement turns it into a
 * WindowGeometry of physical size, then position. Each table runs through a gtest
 * value-parameterised suite, with every case named by its first field.
 */
#include "commands/aux_windows/lyric_placement.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace ulvo {
namespace {

using platform::Monitor;

// Sets both position/size pairs of the monitor to the same values; the scale defaults to 1.
Monitor monitor(int x, int y, int width, int height, double scale = 1) {
    return Monitor{{x, y}, {width, height}, {x, y}, {width, height}, scale};
}

struct DefaultCase {
    const char* name;
    std::optional<Monitor> primary;
    Placement expected;
};

class DefaultPlacement : public ::testing::TestWithParam<DefaultCase> {};

TEST_P(DefaultPlacement, CentresAboveTheBottomOfThePrimaryMonitor) {
    EXPECT_EQ(default_placement(GetParam().primary), GetParam().expected);
}

// Each expectation is 800×160 logical, centred across the monitor and 72 logical pixels above its
// bottom edge. For 1600×1000 at scale 1, x = (1600−800)/2 = 400 and y = 1000−160−72 = 768. At
// scale 2 the 1600×320 physical window gives x = 480 and y = 1440−320−144 = 976. Without a
// primary, or at scale 0, 1920×1080 gives 560, 848. A width of 1601 gives 400.5, which is cut to
// 400. On a 600-wide monitor x would be −100, so the window is held at the monitor's origin 10,
// 20.
INSTANTIATE_TEST_SUITE_P(
    Table, DefaultPlacement,
    ::testing::Values(DefaultCase{"scale_1", monitor(0, 0, 1600, 1000), {800, 160, 400, 768}},
                      DefaultCase{"scale_2", monitor(0, 0, 2560, 1440, 2), {800, 160, 480, 976}},
                      DefaultCase{"second_monitor", monitor(1920, 100, 1280, 1024), {800, 160, 2160, 892}},
                      DefaultCase{"no_primary_uses_1920x1080", std::nullopt, {800, 160, 560, 848}},
                      DefaultCase{"non_positive_scale_counts_as_1", monitor(0, 0, 1920, 1080, 0), {800, 160, 560, 848}},
                      DefaultCase{"odd_width_truncates", monitor(0, 0, 1601, 1000), {800, 160, 400, 768}},
                      DefaultCase{"monitor_smaller_than_window", monitor(10, 20, 600, 150), {800, 160, 10, 20}}),
    [](const auto& info) { return std::string(info.param.name); });

struct ClampCase {
    const char* name;
    Placement placement;
    Monitor monitor;
    WindowGeometry expected;
};

class ClampPlacement : public ::testing::TestWithParam<ClampCase> {};

TEST_P(ClampPlacement, KeepsTheWindowOnItsMonitor) {
    EXPECT_EQ(clamp_placement(GetParam().placement, GetParam().monitor), GetParam().expected);
}

// A NaN height, which must come back as the 160 default.
const double kNaN = std::nan("");

// Sizes are multiplied by the scale, rounded half away from zero and held between the 320×80
// logical minimum and the monitor size; the minimum wins when the monitor is smaller. A zero or
// NaN dimension takes the 800×160 default. The position is then held so the window lies on the
// monitor: an 800-wide window at x = 5000 on a 1600-wide monitor ends at 1600−800 = 800. 1e300
// must end at the monitor size rather than overflow.
INSTANTIATE_TEST_SUITE_P(
    Table, ClampPlacement,
    ::testing::Values(
        ClampCase{"inside_unchanged", {700, 120, 50, 60}, monitor(0, 0, 1600, 1000), {{700, 120}, {50, 60}}},
        ClampCase{
            "scale_2_doubles_the_size", {800, 160, 100, 100}, monitor(0, 0, 2560, 1440, 2), {{1600, 320}, {100, 100}}},
        ClampCase{
            "fractional_size_rounds_half_away", {640.5, 100.25, 0, 0}, monitor(0, 0, 1600, 1000), {{641, 100}, {0, 0}}},
        ClampCase{"beyond_right_edge_pulled_back",
                  {800, 160, 5000, 300},
                  monitor(0, 0, 1600, 1000),
                  {{800, 160}, {800, 300}}},
        ClampCase{"before_origin_moved_to_origin",
                  {800, 160, -50, -9},
                  monitor(1600, 0, 1280, 1024),
                  {{800, 160}, {1600, 0}}},
        ClampCase{"zero_width_becomes_800", {0, 160, 0, 0}, monitor(0, 0, 1600, 1000), {{800, 160}, {0, 0}}},
        ClampCase{"nan_height_becomes_160", {800, kNaN, 0, 0}, monitor(0, 0, 1600, 1000), {{800, 160}, {0, 0}}},
        ClampCase{"below_minimum_scale_1", {100, 20, 0, 0}, monitor(0, 0, 1600, 1000), {{320, 80}, {0, 0}}},
        ClampCase{"below_minimum_scale_2", {100, 20, 0, 0}, monitor(0, 0, 2560, 1440, 2), {{640, 160}, {0, 0}}},
        ClampCase{"larger_than_monitor_shrinks_to_it",
                  {3000, 2000, 40, 40},
                  monitor(0, 0, 1600, 1000),
                  {{1600, 1000}, {0, 0}}},
        ClampCase{
            "monitor_below_minimum_keeps_minimum", {800, 160, 30, 30}, monitor(0, 0, 300, 70), {{320, 80}, {0, 0}}},
        ClampCase{
            "absurd_size_does_not_overflow", {1e300, 1e300, 0, 0}, monitor(0, 0, 1600, 1000), {{1600, 1000}, {0, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The monitor containing the point is chosen; off every monitor the primary, without a primary the
// first monitor, and with no monitors a 1920×1080 fallback.
TEST(ClampMonitor, PrefersTheContainingMonitorThenPrimaryThenFirstThenFallback) {
    const std::vector<Monitor> screens{monitor(0, 0, 1600, 1000), monitor(1600, 0, 1280, 1024, 2)};
    EXPECT_EQ(clamp_monitor({1700, 10}, screens, screens[0]).position.x, 1600);
    EXPECT_EQ(clamp_monitor({99999, 10}, screens, screens[1]).position.x, 1600);
    EXPECT_EQ(clamp_monitor({99999, 10}, screens, std::nullopt).position.x, 0);
    const Monitor fallback = clamp_monitor({5, 5}, {}, std::nullopt);
    EXPECT_EQ(fallback.size.width, 1920);
    EXPECT_EQ(fallback.size.height, 1080);
    // The right and bottom edges belong to the next monitor.
    EXPECT_EQ(clamp_monitor({1600, 0}, screens, screens[0]).position.x, 1600);
}

// x = 4000 lies on neither monitor, so the primary screens[0] is chosen; the 800-wide window then
// sits at 1600 − 800 = 800, while y = 200 already fits.
TEST(ClampMonitor, SavedPositionOffEveryMonitorLandsOnThePrimaryOnesRightEdge) {
    const std::vector<Monitor> screens{monitor(0, 0, 1600, 1000), monitor(1600, 0, 1280, 1024)};
    const Placement saved{800, 160, 4000, 200};
    const auto geometry = clamp_placement(saved, clamp_monitor({saved.x, saved.y}, screens, screens[0]));
    EXPECT_EQ(geometry, (WindowGeometry{{800, 160}, {800, 200}}));
}

// config is JSON text; expected is nullopt when the stored placement must be discarded as a whole.
struct StoredCase {
    const char* name;
    const char* config;
    std::optional<Placement> expected;
};

class StoredPlacement : public ::testing::TestWithParam<StoredCase> {};

TEST_P(StoredPlacement, IsAllOrNothing) {
    EXPECT_EQ(stored_placement(Json::parse(GetParam().config)), GetParam().expected);
}

// Width and height may be any JSON number, but x and y must be JSON integers within signed 64
// bits, so even 10.0 is refused. Wider values keep their low 32 bits: 4294967396 = 2^32 + 100
// reads as 100, and −4294967297 = −(2^32 + 1) reads as −1. A missing key, a number given as text,
// a position that is not an object, or a top level that is not an object all give nullopt.
INSTANTIATE_TEST_SUITE_P(
    Table, StoredPlacement,
    ::testing::Values(
        StoredCase{
            "integers",
            R"({"private.lyricWindowSize":{"width":900,"height":200},"private.lyricWindowPosition":{"x":-12,"y":340}})",
            Placement{900, 200, -12, 340}},
        StoredCase{
            "size_read_from_any_number",
            R"({"private.lyricWindowSize":{"width":812.5,"height":1e2},"private.lyricWindowPosition":{"x":1,"y":2}})",
            Placement{812.5, 100, 1, 2}},
        StoredCase{
            "float_position_discards_all",
            R"({"private.lyricWindowSize":{"width":900,"height":200},"private.lyricWindowPosition":{"x":10.5,"y":340}})",
            std::nullopt},
        StoredCase{
            "integral_float_position_discards_all",
            R"({"private.lyricWindowSize":{"width":900,"height":200},"private.lyricWindowPosition":{"x":10.0,"y":340}})",
            std::nullopt},
        StoredCase{
            "beyond_signed_64_bits_discards_all",
            R"({"private.lyricWindowSize":{"width":900,"height":200},"private.lyricWindowPosition":{"x":9223372036854775808,"y":0}})",
            std::nullopt},
        StoredCase{
            "wider_than_32_bits_keeps_low_bits",
            R"({"private.lyricWindowSize":{"width":900,"height":200},"private.lyricWindowPosition":{"x":4294967396,"y":-4294967297}})",
            Placement{900, 200, 100, -1}},
        StoredCase{"missing_y",
                   R"({"private.lyricWindowSize":{"width":900,"height":200},"private.lyricWindowPosition":{"x":1}})",
                   std::nullopt},
        StoredCase{"missing_size_key", R"({"private.lyricWindowPosition":{"x":1,"y":2}})", std::nullopt},
        StoredCase{
            "size_as_text",
            R"({"private.lyricWindowSize":{"width":"900","height":200},"private.lyricWindowPosition":{"x":1,"y":2}})",
            std::nullopt},
        StoredCase{"position_not_an_object",
                   R"({"private.lyricWindowSize":{"width":900,"height":200},"private.lyricWindowPosition":[1,2]})",
                   std::nullopt},
        StoredCase{"not_an_object", "[]", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PlacementPatch, WritesWholeNumbersRoundedHalfAwayFromZero) {
    // 812.5 rounds up to 813 and 160.4 down to 160; the integer check matters because positions
    // are read back only from JSON integers.
    const Json patch = placement_patch(Placement{812.5, 160.4, -7, 30});
    EXPECT_EQ(patch, Json::parse(R"({"private.lyricWindowSize":{"width":813,"height":160},
                                     "private.lyricWindowPosition":{"x":-7,"y":30}})"));
    EXPECT_TRUE(patch["private.lyricWindowSize"]["width"].is_number_integer());
    // What is written reads back as the same placement (up to the rounding).
    EXPECT_EQ(stored_placement(patch), (Placement{813, 160, -7, 30}));
}

TEST(PlacementOf, DividesThePhysicalSizeByTheScale) {
    // 1600×320 physical at scale 2 halves to 800×160, and the position passes through unchanged; a
    // scale of 0 counts as 1.
    EXPECT_EQ(placement_of({1600, 320}, {480, 976}, 2), (Placement{800, 160, 480, 976}));
    EXPECT_EQ(placement_of({801, 161}, {3, 4}, 0), (Placement{801, 161, 3, 4}));
}

}  // namespace
}  // namespace ulvo

/*
 * Arithmetic behind the lyric window's placement. Extents stay logical until clamp_placement
 * multiplies them by the chosen monitor's scale, while coordinates pass through unchanged. Any
 * non-finite or non-positive scale counts as 1, and a bad width or height falls back to the
 * default before use. Stored values are read back with checks in stored_placement and saved as
 * whole numbers in placement_patch. clamp_monitor picks the monitor first, then clamp_placement
 * fits size and position to it.
 */
#include "commands/aux_windows/lyric_placement.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ulvo {

namespace {

constexpr double kDefaultWidth = 800;
constexpr double kDefaultHeight = 160;
constexpr double kMinWidth = 320;
constexpr double kMinHeight = 80;
constexpr double kBottomGap = 72;

// A scale the desktop could not give, or gave as nonsense, counts as 1.
double usable_scale(double scale) { return std::isfinite(scale) && scale > 0 ? scale : 1; }

double valid_extent(double value, double fallback) { return std::isfinite(value) && value > 0 ? value : fallback; }

// One dimension of the window: the minimum when below it, else no larger than the monitor (or the
// minimum, when the monitor is smaller still). Done in floating point so that absurd saved sizes
// cannot overflow before they are brought down to the monitor.
int fit_extent(double logical, double minimum_logical, int monitor_extent, double scale) {
    // Example at scale 1.5: a saved width of 900 gives 1350 and the minimum of 320 gives 480, so
    // on a 1280-wide monitor the width becomes 1280. A monitor narrower than the minimum still
    // yields the minimum.
    const double wanted = std::round(logical * scale);
    const double minimum = std::round(minimum_logical * scale);
    if (wanted < minimum) return int(minimum);
    return int(std::min(wanted, std::max(double(monitor_extent), minimum)));
}

int fit_coordinate(int coordinate, int origin, int monitor_extent, int window_extent) {
    if (coordinate < origin) return origin;
    // The last coordinate that keeps the window's far edge on the monitor, computed in 64 bits so
    // origin plus extent cannot overflow. A window larger than the monitor is pinned to the
    // origin. Example: origin 0, monitor 1920, window 800 gives 1120, so an x of 1500 becomes
    // 1120.
    const int64_t last = std::max<int64_t>(origin, int64_t(origin) + monitor_extent - window_extent);
    return int(std::min<int64_t>(coordinate, last));
}

// A saved coordinate: a JSON integer within the signed 64-bit range, kept as its low 32 bits.
std::optional<int32_t> stored_coordinate(const Json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end()) return std::nullopt;
    if (found->is_number_integer() && !found->is_number_unsigned()) return int32_t(found->get<int64_t>());
    // Unsigned JSON numbers are accepted only up to the signed 64-bit maximum; a larger one makes
    // the whole stored placement invalid.
    if (found->is_number_unsigned()) {
        const uint64_t value = found->get<uint64_t>();
        if (value > uint64_t(std::numeric_limits<int64_t>::max())) return std::nullopt;
        return int32_t(int64_t(value));
    }
    return std::nullopt;
}

std::optional<double> stored_extent(const Json& object, const char* key) {
    auto found = object.find(key);
    // Any JSON number counts, integer or floating. Zero, negative or non-finite values are
    // replaced later by valid_extent.
    if (found == object.end() || !found->is_number()) return std::nullopt;
    return found->get<double>();
}

// Saved sizes come from a real window, but nothing must overflow on the way to the file.
int64_t whole_pixels(double logical) {
    if (!std::isfinite(logical)) return 0;
    // Clamped to plus or minus 9e18 first, so llround stays within the 64-bit range.
    return std::llround(std::clamp(logical, -9e18, 9e18));
}

}  // namespace

platform::Monitor fallback_monitor() {
    return platform::Monitor{
        .position = {0, 0},
        .size = {1920, 1080},
        .work_position = {0, 0},
        .work_size = {1920, 1080},
        .scale_factor = 1,
    };
}

Placement default_placement(const std::optional<platform::Monitor>& primary) {
    const platform::Monitor monitor = primary.value_or(fallback_monitor());
    const double scale = usable_scale(monitor.scale_factor);
    // Physical pixels are used only for centring; the returned Placement keeps the logical
    // defaults. Example at scale 1 on 1920x1080: x = (1920-800)/2 = 560 and y = 1080-(72+160) =
    // 848.
    const int64_t width = std::llround(kDefaultWidth * scale);
    const int64_t height = std::llround(kDefaultHeight * scale);
    const int64_t gap = std::llround(kBottomGap * scale);
    const int64_t x = monitor.position.x + std::max<int64_t>(0, (monitor.size.width - width) / 2);
    const int64_t y = monitor.position.y + std::max<int64_t>(0, monitor.size.height - (gap + height));
    return Placement{kDefaultWidth, kDefaultHeight, int32_t(x), int32_t(y)};
}

platform::Monitor clamp_monitor(platform::Position point, const std::vector<platform::Monitor>& monitors,
                                const std::optional<platform::Monitor>& primary) {
    if (auto containing = platform::monitor_containing(monitors, point)) return *containing;
    if (primary) return *primary;
    if (!monitors.empty()) return monitors.front();
    return fallback_monitor();
}

WindowGeometry clamp_placement(const Placement& placement, const platform::Monitor& monitor) {
    const double scale = usable_scale(monitor.scale_factor);
    const platform::Size size{
        fit_extent(valid_extent(placement.width, kDefaultWidth), kMinWidth, monitor.size.width, scale),
        fit_extent(valid_extent(placement.height, kDefaultHeight), kMinHeight, monitor.size.height, scale),
    };
    const platform::Position position{
        fit_coordinate(placement.x, monitor.position.x, monitor.size.width, size.width),
        fit_coordinate(placement.y, monitor.position.y, monitor.size.height, size.height),
    };
    return WindowGeometry{size, position};
}

Placement placement_of(platform::Size inner_size, platform::Position outer_position, double scale_factor) {
    const double scale = usable_scale(scale_factor);
    // Dividing by the usable scale turns the physical inner size back into logical pixels: at
    // scale 2, a reported 1600x320 saves as 800x160.
    return Placement{inner_size.width / scale, inner_size.height / scale, outer_position.x, outer_position.y};
}

std::optional<Placement> stored_placement(const Json& config) {
    if (!config.is_object()) return std::nullopt;
    auto size = config.find(kLyricSizeKey);
    auto position = config.find(kLyricPositionKey);
    if (size == config.end() || position == config.end() || !size->is_object() || !position->is_object())
        return std::nullopt;
    const auto width = stored_extent(*size, "width");
    const auto height = stored_extent(*size, "height");
    const auto x = stored_coordinate(*position, "x");
    const auto y = stored_coordinate(*position, "y");
    if (!width || !height || !x || !y) return std::nullopt;
    return Placement{*width, *height, *x, *y};
}

Json placement_patch(const Placement& placement) {
    return Json{
        {kLyricSizeKey, {{"width", whole_pixels(placement.width)}, {"height", whole_pixels(placement.height)}}},
        {kLyricPositionKey, {{"x", placement.x}, {"y", placement.y}}},
    };
}

}  // namespace ulvo

// Where the desktop lyric window goes: its remembered placement, the default one and the rule
// that keeps it on a monitor. Pure arithmetic; the window itself is reached elsewhere.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/json.hpp"
#include "platform/shell.hpp"

namespace ulvo {

// The size in logical pixels, the outer position in physical pixels.
struct Placement {
    double width = 0;
    double height = 0;
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const Placement&) const = default;
};

// Physical pixels, ready for the window.
struct WindowGeometry {
    platform::Size size;
    platform::Position position;
    bool operator==(const WindowGeometry&) const = default;
};

inline constexpr const char* kLyricSizeKey = "private.lyricWindowSize";
inline constexpr const char* kLyricPositionKey = "private.lyricWindowPosition";

// The monitor assumed when the desktop names none: 1920 x 1080 at the origin, scale 1.
platform::Monitor fallback_monitor();

// Centred on the monitor, its bottom edge 72 logical pixels above the monitor's bottom.
Placement default_placement(const std::optional<platform::Monitor>& primary);

// The monitor a placement is kept on: the one holding its position, else the primary one, else
// the first one, else the fallback.
platform::Monitor clamp_monitor(platform::Position point, const std::vector<platform::Monitor>& monitors,
                                const std::optional<platform::Monitor>& primary);

// The physical size and position that keep the window inside the monitor, never below the
// window's minimum size.
WindowGeometry clamp_placement(const Placement& placement, const platform::Monitor& monitor);

// The placement a window reports: inner size (physical) over its scale factor, outer position.
Placement placement_of(platform::Size inner_size, platform::Position outer_position, double scale_factor);

// The saved placement in a configuration object; none unless both keys and all four numbers are
// present and valid.
std::optional<Placement> stored_placement(const Json& config);

// The configuration patch that saves a placement (the size rounded to whole pixels).
Json placement_patch(const Placement& placement);

}  // namespace ulvo

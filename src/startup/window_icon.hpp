#pragma once

#include <cstdint>
#include <span>

namespace ulvo {

// The default window icon (also the tray icon), embedded at build time from app/icons.
std::span<const uint8_t> window_icon_png();

}  // namespace ulvo

// The application manifest: identity, the three windows and the updater's settings. Build-time
// data; nothing on disk overrides it.
#pragma once

#include <string_view>

#include "platform/shell.hpp"

namespace ulvo {

inline constexpr std::string_view kProductName = "UlvoPlayer";
inline constexpr std::string_view kAppVersion = "1.0.74";
inline constexpr std::string_view kIdentifier = "com.ulvo.player";
inline constexpr std::string_view kPackageName = "ulvo-player";
inline constexpr std::string_view kAuthor = "tovrek";
inline constexpr std::string_view kDescription = "A desktop music player with source scripts, radio and desktop lyrics";

struct UpdaterSettings {
    std::string_view pubkey;  // base64 of a minisign public key file
    bool require_signed_version = true;
    std::string_view windows_install_mode = "passive";
};

const UpdaterSettings& updater_settings();

// The window table in manifest order: "main", "lyric", "minimode".
std::vector<platform::WindowConfig> window_table();

}  // namespace ulvo

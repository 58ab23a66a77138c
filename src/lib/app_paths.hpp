// Where the application keeps its files, from the XDG base and user folders.
#pragma once

#include <filesystem>
#include <string>

namespace ulvo {

struct AppPaths {
    std::filesystem::path user_data;  // $XDG_DATA_HOME/UlvoPlayer
    std::filesystem::path cache;      // $XDG_CACHE_HOME/UlvoPlayer
    std::filesystem::path web_data;   // $XDG_DATA_HOME/com.ulvo.player
    std::filesystem::path web_cache;  // $XDG_CACHE_HOME/com.ulvo.player
    std::filesystem::path downloads;  // the XDG download folder
    std::filesystem::path music;      // the XDG music folder
    std::filesystem::path temp;       // the system's temporary folder
    std::filesystem::path resources;  // folder of the executable
};

// Resolves the folders from the environment of the running process.
AppPaths resolve_app_paths();

}  // namespace ulvo

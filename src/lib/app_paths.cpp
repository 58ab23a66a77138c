/*
 * Resolves the application's folders from GLib's XDG lookups. The data and cache folders get fixed
 * sub-folder names, downloads and music fall back to folders under home when GLib reports no such
 * user folder, and resources is the folder of the running executable.
 */
#include "lib/app_paths.hpp"

#include <glib.h>

#include <filesystem>

namespace ulvo {

namespace {

std::filesystem::path user_dir_or(GUserDirectory which, const std::filesystem::path& fallback) {
    const char* dir = g_get_user_special_dir(which);
    return dir ? std::filesystem::path(dir) : fallback;
}

std::filesystem::path executable_folder() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // When /proc/self/exe cannot be read, the current working directory stands in for the
    // executable's folder.
    return ec ? std::filesystem::current_path() : exe.parent_path();
}

}  // namespace

AppPaths resolve_app_paths() {
    const std::filesystem::path data = g_get_user_data_dir();
    const std::filesystem::path cache = g_get_user_cache_dir();
    const std::filesystem::path home = g_get_home_dir();
    return AppPaths{
        .user_data = data / "UlvoPlayer",
        .cache = cache / "UlvoPlayer",
        .web_data = data / "com.ulvo.player",
        .web_cache = cache / "com.ulvo.player",
        .downloads = user_dir_or(G_USER_DIRECTORY_DOWNLOAD, home / "Downloads"),
        .music = user_dir_or(G_USER_DIRECTORY_MUSIC, home / "Music"),
        .temp = g_get_tmp_dir(),
        .resources = executable_folder(),
    };
}

}  // namespace ulvo

/*
 * Builds the GlobalContext record a window asks for through global_context_get: current_folders
 * reads the desktop's folders afresh on each call, global_context_record picks the download and
 * data folders with fallbacks and turns each path into text, and the handler adds whether the
 * shell runs on Wayland.
 */
#include "commands/system/global_context.hpp"

#include <glib.h>

#include "lib/host_state.hpp"
#include "lib/manifest.hpp"
#include "platform/shell.hpp"

namespace ulvo {

namespace fs = std::filesystem;

namespace {

// Folder names are bytes on Linux; the UI gets text with undecodable bytes replaced.
std::string path_text(const fs::path& path) {
    // Length -1 reads up to the NUL; GLib's copy is freed with g_free once it has been copied into
    // the std::string.
    gchar* valid = g_utf8_make_valid(path.c_str(), -1);
    std::string text(valid);
    g_free(valid);
    return text;
}

std::optional<fs::path> special_dir(GUserDirectory which) {
    const char* dir = g_get_user_special_dir(which);
    // GLib may give null or an empty string for a folder the desktop does not name; both count as
    // missing.
    if (!dir || !*dir) return std::nullopt;
    return fs::path(dir);
}

std::optional<fs::path> non_empty(const fs::path& path) {
    if (path.empty()) return std::nullopt;
    return path;
}

StandardFolders current_folders(const AppPaths& paths) {
    // GLib keeps the user folders from its first look; a folder the user moved since then must
    // show in this answer.
    g_reload_user_special_dirs_cache();
    return StandardFolders{
        .user_data = non_empty(paths.user_data),
        .config_fallback = fs::path(g_get_user_config_dir()) / std::string(kIdentifier),
        .downloads = special_dir(G_USER_DIRECTORY_DOWNLOAD),
        .music = special_dir(G_USER_DIRECTORY_MUSIC),
        .temp = paths.temp,
    };
}

}  // namespace

Json global_context_record(const StandardFolders& folders, bool wayland) {
    // current_folders always sets config_fallback, so userData ends up empty only for records
    // built from other StandardFolders values.
    const std::optional<fs::path> user_data = folders.user_data ? folders.user_data : folders.config_fallback;
    std::string download;
    // Downloads first, then Music, then a downloads folder under the data folder: with only
    // user_data /home/u/.data set, the path is /home/u/.data/downloads; with none of the three, an
    // empty string.
    if (folders.downloads) {
        download = path_text(*folders.downloads);
    } else if (folders.music) {
        download = path_text(*folders.music);
    } else if (user_data) {
        download = path_text(*user_data / "downloads");
    }
    Json app_path = Json::object();
    app_path["defaultDownloadPath"] = download;
    app_path["temp"] = path_text(folders.temp);
    app_path["userData"] = user_data ? path_text(*user_data) : "";
    app_path["res"] = "";

    Json context = Json::object();
    context["appVersion"] = std::string(kAppVersion);
    context["appPath"] = std::move(app_path);
    context["platform"] = "linux";
    context["wayland"] = wayland;
    context["isWin10OrAbove"] = false;
    return context;
}

namespace {

CommandResult global_context_get(const Args&, const CommandContext& ctx) {
    return CommandResult::success(
        global_context_record(current_folders(ctx.host.paths()), ctx.host.shell().uses_wayland()));
}

}  // namespace

std::vector<CommandRow> global_context_commands() {
    return {
        {.name = "global_context_get", .handler = global_context_get},
    };
}

}  // namespace ulvo

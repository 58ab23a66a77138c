/*
 * Checks the startup command table against a fixed list. Each row is turned into one string by
 * describe, and the test compares the whole sequence in order, rejects repeated names and ties the
 * main-window-only flag to a refusal text.
 */
#include "startup/command_table.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace ulvo {
namespace {

// One row per line: the name, then "task" for rows that run as tasks and "main" for rows only the
// main window may call.
std::string describe(const CommandRow& row) {
    // Flags are appended in a fixed order, task before main, so a row that is both reads
    // "radio_request task main". A row that is neither is just its name.
    std::string text(row.name);
    if (row.runs == Runs::Task) text += " task";
    if (row.caller == Caller::MainOnly) text += " main";
    return text;
}

// Any added, removed, renamed or reordered command fails this test, and so does any changed task
// or caller flag, because the comparison covers the full ordered list.
TEST(CommandTable, ListsEveryCommandOnceInOrder) {
    const std::vector<std::string> expected = {
        "global_context_get",
        "app_config_sync",
        "app_config_set",
        "app_config_reset",
        "app_config_reset_notice task main",
        "app_config_secret_storage main",
        "restart_app",
        "exit_app",
        "open_external",
        "open_path",
        "show_item_in_folder",
        "get_cache_size",
        "clear_cache",
        "enter_minimode",
        "exit_minimode",
        "toggle_minimode",
        "minimize_window",
        "show_main_window",
        "toggle_maximize",
        "toggle_visible",
        "ignore_mouse_event",
        "sync_lyric_window",
        "log_entry task",
        "get_diagnostic_logs task main",
        "export_diagnostic_logs task main",
        "clear_diagnostic_logs task main",
        "check_app_update task main",
        "download_app_update task main",
        "install_app_update task main",
        "show_open_dialog task",
        "show_save_dialog task",
        "fs_write_file",
        "fs_write_body",
        "fs_read_file",
        "fs_read_head",
        "fs_stat",
        "fs_is_file",
        "fs_is_folder",
        "fs_remove",
        "fs_mkdir",
        "fs_copy_file",
        "fs_read_dir",
        "fs_rename",
        "fs_create_exclusive",
        "http_request task",
        "cancel_http_request",
        "probe_media_url task",
        "picture_fetch task",
        "radio_request task main",
        "forwarder_get_port",
        "forwarder_get_token",
        "forwarder_get_upstream_status main",
        "local_scan_dir task",
        "local_parse_meta task",
        "local_parse_meta_batch task",
        "local_export_cover task",
        "local_read_lyric task",
        "local_trash_files task main",
        "download_file task",
        "download_cancel",
        "write_audio_meta task",
        "webdav_test task",
        "webdav_put task",
        "webdav_put_body task",
        "webdav_get task",
        "webdav_lock task",
        "webdav_unlock task",
        "netease_login_open task main",
        "netease_login_wait task main",
        "netease_login_close main",
        "netease_session task main",
        "netease_request task main",
        "netease_logout task main",
        "desktop_media_update main",
        "themepack_install_archive task main",
        "themepack_install_download task main",
        "themepack_install_folder task main",
        "themepack_show_background_page main",
        "themepack_take_default_look main",
    };
    std::vector<std::string> actual;
    std::set<std::string_view> names;
    for (const auto& row : command_table()) {
        actual.push_back(describe(row));
        // insert returns false in second when the name is already in the set, so a repeated
        // command fails here and reports its name.
        EXPECT_TRUE(names.insert(row.name).second) << row.name;
        // A row is main-only exactly when it carries a refusal text. A main-only row with an empty
        // refusal fails, and so does a refusal on a row any caller may use.
        EXPECT_EQ(row.caller == Caller::MainOnly, !row.refusal.empty()) << row.name;
    }
    EXPECT_EQ(actual, expected);
}

}  // namespace
}  // namespace ulvo

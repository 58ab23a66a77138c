/*
 * Builds the tray icon from tray_spec, whose two lyric items start checked as the stored config
 * says, and routes menu clicks by item id to showing the main window, exiting, or flipping a lyric
 * switch in the config. A flip only patches the config. The check marks are moved by the config
 * update listener, which follows any boolean a patch carries for the two keys, so a mark changes
 * only once the stored value has changed.
 */
#include "commands/main_window/tray.hpp"

#include "commands/config/app_config.hpp"
#include "commands/main_window/main_window.hpp"
#include "lib/host_state.hpp"
#include "platform/shell.hpp"

namespace ulvo {

namespace {

constexpr const char* kShowItem = "tray-show";
constexpr const char* kDesktopLyricItem = "tray-desktop-lyric";
constexpr const char* kLockLyricItem = "tray-lock-lyric";
constexpr const char* kExitItem = "tray-exit";
constexpr const char* kDesktopLyricKey = "lyric.enableDesktopLyric";
constexpr const char* kLockLyricKey = "lyric.lockLyric";

// The opposite of the stored switch; a switch that is not a boolean turns on.
void toggle_switch(HostState& host, const char* key) {
    const Json config = config_snapshot(host);
    auto found = config.find(key);
    // A missing or non-boolean value counts as off, so the first click turns it on.
    const bool next = found != config.end() && found->is_boolean() ? !found->get<bool>() : true;
    // A patch that fails changes nothing, and the mark stays where the stored value is.
    (void)patch_config(host, Json{{key, next}});
}

void on_tray_item(HostState& host, const std::string& id) {
    // An id that matches none of the four items does nothing.
    if (id == kShowItem)
        restore_main_window(host);
    else if (id == kExitItem)
        host.shell().exit(0);
    else if (id == kDesktopLyricItem)
        toggle_switch(host, kDesktopLyricKey);
    else if (id == kLockLyricItem)
        toggle_switch(host, kLockLyricKey);
}

void follow_switch(HostState& host, const Json& patch, const char* key, const char* item) {
    auto found = patch.find(key);
    // A patch that does not name the key, or gives it a non-boolean value, leaves the mark as it
    // is. The result of setting the mark is ignored.
    if (found == patch.end() || !found->is_boolean()) return;
    (void)host.shell().set_tray_item_checked(item, found->get<bool>());
}

// The icon's menu with the lyric switches' marks as stored now.
platform::TraySpec tray_spec(const HostState& host) {
    return platform::TraySpec{
        .id = "main-tray",
        .tooltip = "UlvoPlayer",
        .items =
            {
                {.id = kShowItem, .text = "显示主窗口"},
                {.id = kDesktopLyricItem,
                 .text = "桌面歌词",
                 .checkable = true,
                 .checked = config_bool(host, kDesktopLyricKey, false)},
                {.id = kLockLyricItem,
                 .text = "锁定桌面歌词",
                 .checkable = true,
                 .checked = config_bool(host, kLockLyricKey, false)},
                {.id = kExitItem, .text = "退出"},
            },
        .click_item = kShowItem,
        .icon_folder = (host.paths().cache / "tray").string(),
    };
}

}  // namespace

std::optional<std::string> build_tray(HostState& host) {
    // The callback captures host by reference, so host must outlive the tray.
    return host.shell().create_tray(tray_spec(host), [&host](const std::string& id) { on_tray_item(host, id); });
}

void listen_for_tray_config(HostState& host) {
    listen_config_updates(host, [&host](const Json& patch) {
        if (!patch.is_object()) return;
        follow_switch(host, patch, kDesktopLyricKey, kDesktopLyricItem);
        follow_switch(host, patch, kLockLyricKey, kLockLyricItem);
    });
}

}  // namespace ulvo

/*
 * Holds the host's table of default settings and turns a list of setting keys into an object that
 * maps each key to its default. The table is built once on the first call and returned by
 * reference. defaults_for_keys looks up each key in it, and reset_config broadcasts the result so
 * that windows learn which values a reset brings back.
 */
#include "commands/config/config_defaults.hpp"

namespace ulvo {

const Json& config_defaults() {
    // A function-local static is built once on the first call, safely across threads, and lives
    // until the process ends.
    static const Json table = {
        {"$schema-version", 1},
        {"playMusic.whenQualityMissing", "lower"},
        {"playMusic.defaultQuality", "standard"},
        {"playMusic.clickMusicList", "replace"},
        {"playMusic.caseSensitiveInSearch", false},
        {"playMusic.playError", "retry_with_source"},
        {"playMusic.whenDeviceRemoved", "play"},
        {"playMusic.autoMatchCover", true},
        {"radio.mode", "international"},
        {"radio.domesticRegion", ""},
        {"radio.bitrate", "all"},
        {"radio.internationalCountryCode", "CN"},
        {"radio.internationalLanguage", "chinese"},
        {"normal.closeBehavior", "minimize"},
        {"normal.checkUpdate", true},
        {"normal.maxHistoryLength", 30},
        {"download.defaultQuality", "standard"},
        {"download.whenQualityMissing", "lower"},
        {"download.filenameFormat", "title-artist"},
        {"lyric.enableDesktopLyric", false},
        {"lyric.alwaysOnTop", true},
        {"lyric.lockLyric", false},
        {"lyric.fontData", nullptr},
        {"lyric.fontColor", "#ffffff"},
        {"lyric.strokeColor", "#f5c542"},
        {"lyric.fontSize", 48},
        {"lyric.autoMatch", true},
        {"shortCut.enableLocal", true},
        {"download.concurrency", 5},
        {"normal.musicListHideColumns", Json::array({"duration"})},
        {"backup.resumeBehavior", "append"},
        {"backup.webdav.autoSync", false},
        {"normal.language", "zh-CN"},
        {"customize.brandName", ""},
        {"customize.startupPage", "favorite"},
        {"customize.hiddenNavItems", Json::array()},
        {"network.proxy.enabled", false},
        {"network.proxy.host", ""},
        {"network.proxy.port", ""},
        {"network.proxy.username", ""},
        {"network.proxy.password", ""},
        {"plugin.allowPrivateNetwork", false},
    };
    return table;
}

Json defaults_for_keys(const Json& keys) {
    // An empty key list yields an empty object rather than null. A key listed twice yields one
    // member.
    Json patch = Json::object();
    const auto& table = config_defaults();
    for (const auto& key : keys) {
        // Every element of keys must be a string, because get_ref throws on any other type.
        const auto& name = key.get_ref<const std::string&>();
        auto found = table.find(name);
        // For example, ["lyric.fontSize", "x"] gives {"lyric.fontSize": 48, "x": null}.
        patch[name] = found == table.end() ? Json(nullptr) : *found;
    }
    return patch;
}

}  // namespace ulvo

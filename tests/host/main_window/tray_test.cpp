/*
 * Checks the tray menu that build_tray makes and the config listener that keeps its check marks
 * current, using the config fixture's fake shell. start() stores a configuration, starts the
 * config manager, builds the tray and then subscribes to config updates, in that order, so the
 * marks start from the stored file and then follow later updates. Clicks go through the handler
 * the tray registered with the shell.
 */
#include "commands/main_window/tray.hpp"

#include <gtest/gtest.h>

#include "config_test_support.hpp"

namespace ulvo {
namespace {

class Tray : public testing::ConfigFixture {
  protected:
    void start(const std::string& stored = "{}") {
        store_text(stored);
        manage();
        // nullopt means the tray was built; a string is the shell's error, as the failing-tray
        // test shows.
        ASSERT_EQ(build_tray(*host), std::nullopt);
        listen_for_tray_config(*host);
    }
    bool checked(const std::string& id) const {
        for (const auto& item : shell.tray.items)
            if (item.id == id) return item.checked;
        // A missing item fails the test without stopping it and reads as unchecked.
        ADD_FAILURE() << "no item " << id;
        return false;
    }
    void click(const std::string& id) { shell.tray_handler(id); }
};

TEST_F(Tray, MenuHoldsFourItemsWithTheStoredMarks) {
    // The text "true" is not a boolean, so the lock item stays unchecked.
    start(R"({"lyric.enableDesktopLyric":true,"lyric.lockLyric":"true"})");
    std::vector<std::string> ids, texts;
    for (const auto& item : shell.tray.items) {
        ids.push_back(item.id);
        texts.push_back(item.text);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"tray-show", "tray-desktop-lyric", "tray-lock-lyric", "tray-exit"}));
    EXPECT_EQ(texts, (std::vector<std::string>{"显示主窗口", "桌面歌词", "锁定桌面歌词", "退出"}));
    EXPECT_TRUE(checked("tray-desktop-lyric"));
    EXPECT_FALSE(checked("tray-lock-lyric"));
    EXPECT_EQ(shell.tray.id, "main-tray");
    EXPECT_EQ(shell.tray.tooltip, "UlvoPlayer");
    EXPECT_EQ(shell.tray.click_item, "tray-show");
}

TEST_F(Tray, AFailingTrayEndsTheSetUp) {
    shell.tray_error = "no tray";
    // start() is not used here, so the tray is built directly and its error can be checked.
    manage();
    EXPECT_EQ(build_tray(*host), "no tray");
}

struct ToggleCase {
    const char* name;
    const char* stored;
    bool stored_after;
};

class TrayToggle : public Tray, public ::testing::WithParamInterface<ToggleCase> {};

TEST_P(TrayToggle, ClickStoresTheNegationAndTheMarkFollows) {
    start(GetParam().stored);
    click("tray-lock-lyric");
    // The stored value is a boolean, the negation of the old mark; text or a missing key counts as
    // false, so both of them turn the lock on.
    EXPECT_EQ(file_json()["lyric.lockLyric"], GetParam().stored_after);
    EXPECT_EQ(checked("tray-lock-lyric"), GetParam().stored_after);
    ASSERT_FALSE(shell.emitted.empty());
    // The change is announced with an app-config-update event.
    EXPECT_EQ(shell.emitted.back().first, "app-config-update");
}

INSTANTIATE_TEST_SUITE_P(Cases, TrayToggle,
                         ::testing::Values(ToggleCase{"true_turns_off", R"({"lyric.lockLyric":true})", false},
                                           ToggleCase{"false_turns_on", R"({"lyric.lockLyric":false})", true},
                                           ToggleCase{"text_turns_on", R"({"lyric.lockLyric":"false"})", true},
                                           ToggleCase{"absent_turns_on", R"({})", true}),
                         [](const auto& info) { return info.param.name; });

TEST_F(Tray, MarksFollowBooleanPatchesFromAnySourceOnly) {
    start();
    // Patches coming from the renderer set the marks too.
    shell.emit("app-config-update", Json{{"patch", {{"lyric.enableDesktopLyric", true}}}, {"source", "renderer"}});
    EXPECT_TRUE(checked("tray-desktop-lyric"));
    shell.emit("app-config-update", Json{{"patch", {{"lyric.lockLyric", "true"}}}, {"source", "renderer"}});
    EXPECT_FALSE(checked("tray-lock-lyric"));
    // Events without a patch object are ignored and leave the marks as they were.
    shell.emit("app-config-update", Json{{"nopatch", true}});
    shell.emit("app-config-update", Json{{"patch", "x"}});
    EXPECT_TRUE(checked("tray-desktop-lyric"));
}

TEST_F(Tray, ShowRestoresTheMainWindowAndExitQuits) {
    start();
    auto& main = shell.fake("main");
    main.minimized = true;
    main.skip_taskbar = true;
    click("tray-show");
    EXPECT_TRUE(main.visible);
    EXPECT_FALSE(main.minimized);
    EXPECT_FALSE(main.skip_taskbar);
    EXPECT_FALSE(shell.exit_code.has_value());
    click("tray-exit");
    // Exit quits with code 0.
    EXPECT_EQ(shell.exit_code, 0);
}

}  // namespace
}  // namespace ulvo

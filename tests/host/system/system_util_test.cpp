/*
 * Tests the system commands through a command harness whose fake shell records every request.
 * global_context_record builds the appPath section from StandardFolders, falling back from one
 * folder to the next, and global_context_get adds platform facts on top of it. One test starts a
 * child process with its own XDG and HOME variables so the user-dirs file can be rewritten between
 * calls. The remaining tests check that open_external, open_path, show_item_in_folder,
 * get_cache_size and the lifecycle commands either reach the shell or refuse with a fixed error.
 */
#include "commands/system/system_util.hpp"

#include <gtest/gtest.h>

#include "command_call.hpp"
#include "commands/system/global_context.hpp"
#include "fresh_process.hpp"
#include "lib/manifest.hpp"
#include "temp_dir.hpp"

namespace ulvo {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_text;

TEST(GlobalContext, RecordAndItsFallbacks) {
    struct Case {
        StandardFolders folders;
        std::string user_data, download;
    };
    // Fields go user data, second data folder, download, music, temp. userData takes the first
    // folder that is set. The download path takes the download folder, else music, else userData
    // plus "/downloads", else "". In the fourth case only the second folder is set, so userData is
    // that folder and the download path is the same folder plus "/downloads".
    const std::vector<Case> cases = {
        {{"/d/UlvoPlayer", "/c/com.ulvo.player", "/h/Downloads", "/h/Music", "/tmp"}, "/d/UlvoPlayer", "/h/Downloads"},
        {{"/d/UlvoPlayer", "/c/com.ulvo.player", std::nullopt, "/h/Music", "/tmp"}, "/d/UlvoPlayer", "/h/Music"},
        {{"/d/UlvoPlayer", std::nullopt, std::nullopt, std::nullopt, "/tmp"},
         "/d/UlvoPlayer",
         "/d/UlvoPlayer/downloads"},
        {{std::nullopt, "/c/com.ulvo.player", std::nullopt, std::nullopt, "/tmp"},
         "/c/com.ulvo.player",
         "/c/com.ulvo.player/downloads"},
        {{std::nullopt, std::nullopt, std::nullopt, std::nullopt, "/tmp"}, "", ""},
    };
    for (const auto& c : cases) {
        const Json record = global_context_record(c.folders, false);
        EXPECT_EQ(record["appPath"]["userData"], c.user_data);
        EXPECT_EQ(record["appPath"]["defaultDownloadPath"], c.download);
        EXPECT_EQ(record["appPath"]["temp"], "/tmp");
        // res is always empty here.
        EXPECT_EQ(record["appPath"]["res"], "");
        // Exactly four keys, so no folder leaks in under another name.
        EXPECT_EQ(record["appPath"].size(), 4u);
    }
}

TEST(GlobalContext, InvalidBytesInFolderNamesAreReplaced) {
    StandardFolders folders{std::string("/d/\xffx"), std::nullopt, std::nullopt, std::nullopt, "/tmp"};
    // The invalid byte becomes the three-byte sequence shown, and the bytes around it are kept.
    EXPECT_EQ(global_context_record(folders, false)["appPath"]["userData"], "/d/\xef\xbf\xbdx");
}

TEST(GlobalContext, CommandAnswersPlatformFacts) {
    testing::CommandHarness harness(AppPaths{.user_data = "/data/UlvoPlayer", .temp = "/tmp"});
    harness.shell.wayland = true;
    auto reply = harness.call("global_context_get", Json::object(), "lyric");
    ASSERT_TRUE(reply.ok);
    EXPECT_EQ(reply.value["appVersion"], std::string(kAppVersion));
    EXPECT_EQ(reply.value["platform"], "linux");
    EXPECT_EQ(reply.value["wayland"], true);
    EXPECT_EQ(reply.value["isWin10OrAbove"], false);
    EXPECT_EQ(reply.value["appPath"]["userData"], "/data/UlvoPlayer");
}

// Download and music folders come from user-dirs.dirs, read anew for every answer.
TEST(GlobalContext, FollowsTheUserFolders) {
    TempDir config;
    // The child gets its own environment, so the changed XDG_CONFIG_HOME and HOME never reach this
    // process. Exit code 0 means the child's checks passed.
    EXPECT_EQ(testing::run_in_fresh_process("GlobalContextChild.FollowsTheUserFolders",
                                            {"XDG_CONFIG_HOME=" + config.path().string(), "HOME=/home/tester"}),
              0);
}

TEST(GlobalContextChild, FollowsTheUserFolders) {
    // Skipped unless the parent started it, because the test relies on the environment the parent
    // set.
    if (!testing::in_fresh_process()) GTEST_SKIP() << "runs only when started by GlobalContext";
    const fs::path dirs = fs::path(std::getenv("XDG_CONFIG_HOME")) / "user-dirs.dirs";
    testing::CommandHarness harness(AppPaths{.user_data = "/data/UlvoPlayer", .temp = "/tmp"});
    // Calls the command each time, so each write below must show in the very next answer.
    auto download = [&] { return harness.call("global_context_get").value["appPath"]["defaultDownloadPath"]; };

    // With no download entry, the music folder is used, and $HOME expands to the HOME given by the
    // parent.
    write_text(dirs, "XDG_MUSIC_DIR=\"$HOME/音乐\"\n");
    EXPECT_EQ(download(), "/home/tester/音乐");
    // Once a download entry is present, it wins over the music folder.
    write_text(dirs, "XDG_DOWNLOAD_DIR=\"$HOME/下载\"\nXDG_MUSIC_DIR=\"$HOME/音乐\"\n");
    EXPECT_EQ(download(), "/home/tester/下载");
    // An absolute path is taken as written, and the missing music entry does not matter.
    write_text(dirs, "XDG_DOWNLOAD_DIR=\"/mnt/songs\"\n");
    EXPECT_EQ(download(), "/mnt/songs");
}

TEST(OpenExternal, OnlyWebAndMailAddressesAreHandedOn) {
    testing::CommandHarness harness;
    for (const char* url : {"https://example.org/a", "HTTP://x", "mailto:a@b.c"}) {
        EXPECT_TRUE(harness.call("open_external", {{"url", url}}).ok) << url;
    }
    // Any other scheme, a bare path, an empty string and a leading blank are all refused before
    // the shell is asked.
    for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "smb://host/share", "/usr/bin/xterm", "",
                            "ftp://x", " https://x"}) {
        EXPECT_EQ(harness.call("open_external", {{"url", url}}).error, "unsupported url scheme") << url;
    }
    // Only the accepted addresses reached the shell, in the order they were sent.
    EXPECT_EQ(harness.shell.opened_uris,
              (std::vector<std::string>{"https://example.org/a", "HTTP://x", "mailto:a@b.c"}));

    // A shell failure comes back as the command's error word for word.
    harness.shell.open_error = "no handler";
    EXPECT_EQ(harness.call("open_external", {{"url", "https://x"}}).error, "no handler");
}

TEST(OpenPath, CreatesMissingFolderThenOpensIt) {
    TempDir dir;
    testing::CommandHarness harness;
    const std::string path = dir / "a/b";
    // The missing nested folders a/b are created before the shell opens the path.
    ASSERT_TRUE(harness.call("open_path", {{"path", path}}).ok);
    EXPECT_TRUE(fs::is_directory(path));
    EXPECT_EQ(harness.shell.opened_files, std::vector<std::string>{path});

    write_text(dir / "file.txt", "x");
    ASSERT_TRUE(harness.call("open_path", {{"path", dir / "file.txt"}}).ok);
    EXPECT_TRUE(fs::is_regular_file(dir / "file.txt"));
    // Only absolute paths are accepted.
    EXPECT_EQ(harness.call("open_path", {{"path", "relative"}}).error, "invalid path");
    EXPECT_EQ(harness.call("open_path", {{"path", dir / std::string("x\0y", 3)}}).error, "invalid path");
    EXPECT_FALSE(fs::exists(dir / "x"));
}

TEST(ShowItemInFolder, RevealsCanonicalPathOrFallsBackToItsFolder) {
    TempDir dir;
    fs::create_directory(dir.path() / "music");
    write_text(dir.path() / "music" / "a.mp3", "x");
    fs::create_symlink(dir.path() / "music", dir.path() / "link");
    const std::string real = fs::canonical(dir.path() / "music" / "a.mp3").string();

    testing::CommandHarness harness;
    // An empty or missing path answers false and reveals nothing.
    EXPECT_EQ(harness.call("show_item_in_folder", {{"path", ""}}).value, false);
    EXPECT_EQ(harness.call("show_item_in_folder", {{"path", dir / "none"}}).value, false);
    EXPECT_TRUE(harness.shell.revealed.empty());

    // The path through the symlink is revealed as its canonical target.
    EXPECT_EQ(harness.call("show_item_in_folder", {{"path", dir / "link/a.mp3"}}).value, true);
    EXPECT_EQ(harness.shell.revealed, std::vector<std::string>{real});

    harness.shell.reveal_error = "no file manager";
    // When revealing fails, the parent folder is opened instead, and the answer is still true.
    EXPECT_EQ(harness.call("show_item_in_folder", {{"path", real}}).value, true);
    EXPECT_EQ(harness.shell.opened_files, std::vector<std::string>{fs::path(real).parent_path().string()});

    harness.shell.open_error = "cannot open";
    // If that fallback fails too, its error is returned.
    EXPECT_EQ(harness.call("show_item_in_folder", {{"path", real}}).error, "cannot open");
}

TEST(CacheSize, MeasuresFirstExistingCandidateWithDepthLimit) {
    TempDir dir;
    // Neither the web cache folder nor the EBWebView folder exists yet, so the size is 0.
    testing::CommandHarness none(AppPaths{.user_data = dir.path() / "UlvoPlayer", .web_cache = dir.path() / "web"});
    EXPECT_EQ(none.call("get_cache_size").value, 0);

    fs::create_directories(dir.path() / "UlvoPlayer" / "EBWebView");
    write_text(dir.path() / "UlvoPlayer" / "EBWebView" / "x", "12345");
    // Only the EBWebView folder exists, so its 5 bytes are measured.
    EXPECT_EQ(none.call("get_cache_size").value, 5);

    fs::path deep = dir.path() / "web";
    // Once the web cache folder exists, it is measured instead of EBWebView, whose 5 bytes drop
    // out of the total.
    write_text((fs::create_directories(deep), deep / "top"), "abc");
    for (int level = 1; level <= 13; ++level) {
        deep /= "d";
        fs::create_directory(deep);
        write_text(deep / "f", "0123456789");  // levels 1..12 count; level 13 does not
    }
    // A dangling symlink counts as the length of its target text and is not followed.
    fs::create_symlink("/nowhere/at/all", dir.path() / "web" / "link");
    // "top" gives 3, twelve levels of 10 bytes give 120, and the link gives 15, so the total is
    // 138.
    EXPECT_EQ(none.call("get_cache_size").value, 3 + 12 * 10 + std::string("/nowhere/at/all").size());
}

TEST(CacheAndLifecycle, ClearRestartAndExitReachTheShell) {
    testing::CommandHarness harness;
    // Sent from the "lyric" window, so only that window's cache is cleared.
    ASSERT_TRUE(harness.call("clear_cache", Json::object(), "lyric").ok);
    EXPECT_EQ(harness.shell.fake("lyric").cache_clears, 1);
    EXPECT_EQ(harness.shell.fake("main").cache_clears, 0);

    ASSERT_TRUE(harness.call("restart_app").ok);
    EXPECT_EQ(harness.shell.restarts, 1);
    ASSERT_TRUE(harness.call("exit_app").ok);
    EXPECT_EQ(harness.shell.exit_code, 0);
}

}  // namespace
}  // namespace ulvo

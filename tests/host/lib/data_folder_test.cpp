/*
 * Tests for the code that keeps the app's data folders private. It tightens modes in the data tree
 * and in the web view folders, creates private folders before WebKit writes, clears stale
 * temporary files, and applies owner-only rights to UI file commands. The helpers read modes with
 * lstat, use a reaped child to get a dead process id, and backdate file times. Several tests set
 * umask 022 around the calls under test. That makes a missing chmod show up as 0755 or 0644 rather
 * than 0700 or 0600.
 */
#include "lib/data_folder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include "command_call.hpp"
#include "temp_dir.hpp"

namespace ulvo {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

// lstat reads the entry itself, so a symlink's own mode is seen rather than its target's. Masking
// with 07777 keeps only the permission, setuid, setgid and sticky bits, dropping the file type. If
// lstat fails, the zeroed struct makes the result 0.
unsigned mode_of(const fs::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

// A process id that surely belonged to a process that has ended.
pid_t ended_process() {
    // The child exits at once and waitpid reaps it before the id is returned. The id therefore no
    // longer names even a zombie child of this process.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

// Access and modification times are both set to 1000 seconds after the epoch. The cases marked old
// in the removal test rely on this age.
void make_old(const fs::path& file) {
    const timeval long_ago[2] = {{1000, 0}, {1000, 0}};
    ::utimes(file.c_str(), long_ago);
}

// The permissive starting modes (0755 folders, 0644 and 0666 files) make each change visible.
// outside.txt staying 0644 shows that the link inside root was not followed.
TEST(DataFolder, TightensFoldersAndFilesButNeverFollowsALink) {
    TempDir dir;
    const fs::path root = dir.path() / "UlvoPlayer";
    fs::create_directories(root / "ulvo-player-data" / "sheets");
    write_text(root / "app-config.json", "{}");
    write_text(root / "ulvo-player-data" / "sheets" / "a.json", "[]");
    write_text(dir.path() / "outside.txt", "x");
    fs::create_symlink(dir.path() / "outside.txt", root / "link");
    for (const fs::path& path : {root, root / "ulvo-player-data", root / "ulvo-player-data" / "sheets"})
        ::chmod(path.c_str(), 0755);
    ::chmod((root / "app-config.json").c_str(), 0644);
    ::chmod((root / "ulvo-player-data" / "sheets" / "a.json").c_str(), 0666);
    ::chmod((dir.path() / "outside.txt").c_str(), 0644);

    tidy_data_folder(root);

    for (const fs::path& path : {root, root / "ulvo-player-data", root / "ulvo-player-data" / "sheets"})
        EXPECT_EQ(mode_of(path), 0700u) << path;
    EXPECT_EQ(mode_of(root / "app-config.json"), 0600u);
    EXPECT_EQ(mode_of(root / "ulvo-player-data" / "sheets" / "a.json"), 0600u);
    EXPECT_EQ(mode_of(dir.path() / "outside.txt"), 0644u);
}

// tighten_folder on a directory symlink must leave the folder it points to alone: elsewhere keeps
// 0755 while the real folder web becomes 0700.
TEST(DataFolder, TightensAWebViewFolderButNotThroughALink) {
    TempDir dir;
    fs::create_directories(dir.path() / "web");
    fs::create_directories(dir.path() / "elsewhere");
    fs::create_directory_symlink(dir.path() / "elsewhere", dir.path() / "linked");
    ::chmod((dir.path() / "web").c_str(), 0755);
    ::chmod((dir.path() / "elsewhere").c_str(), 0755);
    tighten_folder(dir.path() / "web");
    tighten_folder(dir.path() / "linked");
    EXPECT_EQ(mode_of(dir.path() / "web"), 0700u);
    EXPECT_EQ(mode_of(dir.path() / "elsewhere"), 0755u);
}

// WebKit writes cookies.sqlite and localstorage/* with the process's default rights; the folders
// exist, private, before it starts, and what an earlier run left is tightened.
TEST(DataFolder, WebViewFoldersArePrivateBeforeWebKitWrites) {
    TempDir dir;
    const AppPaths paths{.user_data = dir.path() / "data" / "UlvoPlayer",
                         .cache = dir.path() / "cache" / "UlvoPlayer",
                         .web_data = dir.path() / "data" / "com.ulvo.player",
                         .web_cache = dir.path() / "cache" / "com.ulvo.player"};
    // With umask 022, folders made without an explicit mode would come out 0755. The 0700 checks
    // therefore prove make_private_folders sets the mode itself.
    const mode_t saved = ::umask(022);
    // This cache content stands for what an earlier run left behind. Its parent is loosened to
    // 0755 before the call.
    fs::create_directories(paths.web_cache / "remote-login" / "WebKitCache");
    write_text(paths.web_cache / "remote-login" / "WebKitCache" / "answer", "cached");
    ::chmod(paths.web_cache.c_str(), 0755);
    make_private_folders(paths);
    ::umask(saved);
    for (const auto& folder : {paths.user_data, paths.cache, paths.web_data, paths.web_cache})
        EXPECT_EQ(mode_of(folder), 0700u) << folder;

    fs::create_directories(paths.web_data / "localstorage");
    write_text(paths.web_data / "cookies.sqlite", "c");
    write_text(paths.web_data / "localstorage" / "ulvo_localhost_0.localstorage", "l");
    ::chmod((paths.web_data / "localstorage").c_str(), 0755);
    ::chmod((paths.web_data / "cookies.sqlite").c_str(), 0644);
    ::chmod((paths.web_data / "localstorage" / "ulvo_localhost_0.localstorage").c_str(), 0644);
    ::chmod((paths.web_cache / "remote-login" / "WebKitCache" / "answer").c_str(), 0644);
    // tighten_tree runs after the web content exists with loose modes. Nested folders become 0700
    // and files 0600 at every depth.
    tighten_tree(paths.web_data);
    tighten_tree(paths.web_cache);
    EXPECT_EQ(mode_of(paths.web_data / "localstorage"), 0700u);
    EXPECT_EQ(mode_of(paths.web_data / "cookies.sqlite"), 0600u);
    EXPECT_EQ(mode_of(paths.web_data / "localstorage" / "ulvo_localhost_0.localstorage"), 0600u);
    EXPECT_EQ(mode_of(paths.web_cache / "remote-login"), 0700u);
    EXPECT_EQ(mode_of(paths.web_cache / "remote-login" / "WebKitCache" / "answer"), 0600u);
    // Only rights change: nothing in a web view folder is removed.
    EXPECT_EQ(read_text(paths.web_cache / "remote-login" / "WebKitCache" / "answer"), "cached");
}

// Each case gives a file name, whether it is backdated, and whether tidy_data_folder must delete
// it. A dead-pid name of the form name.pid-seq.tmp goes even when fresh, including with a
// 200-character base. The same pattern with the live test pid stays. app-config.json.tmp goes when
// old, while the fresh secrets.json.tmp, the old song.tmp and notes.1-2.txt stay.
TEST(DataFolder, RemovesOnlyStaleTemporariesOfItsOwnNaming) {
    TempDir dir;
    const fs::path root = dir.path();
    const std::string dead = std::to_string(ended_process());
    const std::string alive = std::to_string(::getpid());
    struct Case {
        std::string name;
        bool old;
        bool removed;
    };
    const std::vector<Case> cases = {
        {"sheet.json." + dead + "-3.tmp", false, true},
        {std::string(200, 'n') + "." + dead + "-12.tmp", false, true},
        {"sheet.json." + alive + "-4.tmp", false, false},
        {"app-config.json.tmp", true, true},
        {"secrets.json.tmp", false, false},
        {"song.tmp", true, false},
        {"notes.1-2.txt", true, false},
        {"sheet.json", true, false},
    };
    for (const auto& c : cases) {
        write_text(root / c.name, "x");
        if (c.old) make_old(root / c.name);
    }
    tidy_data_folder(root);
    for (const auto& c : cases) EXPECT_EQ(!fs::exists(root / c.name), c.removed) << c.name;
}

// Calls go through CommandHarness as the UI would, under umask 022. Whatever fs_mkdir,
// fs_write_file and fs_copy_file create inside user_data must end up owner-only.
TEST(DataFolder, FilesAndFoldersTheUiMakesInItAreOwnerOnly) {
    TempDir dir;
    const fs::path data = dir.path() / "UlvoPlayer";
    fs::create_directories(data);
    testing::CommandHarness harness(AppPaths{.user_data = data});
    const mode_t saved = ::umask(022);
    ASSERT_TRUE(harness.call("fs_mkdir", {{"path", (data / "ulvo-player-data" / "lists").string()}}).ok);
    // The second name climbs out of ulvo-player-data with "..", but it still lands inside
    // user_data as b.json, so it is held to the same 0600 rule.
    for (const std::string name : {"ulvo-player-data/lists/a.json", "ulvo-player-data/../b.json"})
        ASSERT_TRUE(
            harness.call("fs_write_file", {{"path", (data / name).string()}, {"content", "x"}, {"isBinary", false}})
                .ok);
    // export.json lies outside user_data, and the 0644 check below shows that only umask applied
    // to it. It is then the source for the copy into c.json.
    ASSERT_TRUE(
        harness.call("fs_write_file", {{"path", dir / "export.json"}, {"content", "x"}, {"isBinary", false}}).ok);
    ASSERT_TRUE(harness.call("fs_copy_file", {{"src", dir / "export.json"}, {"dest", (data / "c.json").string()}}).ok);
    ::umask(saved);

    EXPECT_EQ(mode_of(data / "ulvo-player-data"), 0700u);
    EXPECT_EQ(mode_of(data / "ulvo-player-data" / "lists"), 0700u);
    EXPECT_EQ(mode_of(data / "ulvo-player-data" / "lists" / "a.json"), 0600u);
    EXPECT_EQ(mode_of(data / "b.json"), 0600u);
    EXPECT_EQ(mode_of(data / "c.json"), 0600u);
    // Outside the app's folder the user's own rules apply.
    EXPECT_EQ(mode_of(dir / "export.json"), 0644u);
}

}  // namespace
}  // namespace ulvo

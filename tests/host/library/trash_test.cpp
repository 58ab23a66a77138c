/*
 * Tests the local_trash_files command. The first test starts the child test in a fresh process
 * with XDG_DATA_HOME and ULVO_TEST_DIR set. The child checks that an existing file moves into the
 * trash's files and info folders, and that a missing path, a relative path and an empty path each
 * get a failed entry with an error. The last test checks that a call naming a window other than
 * main is refused and leaves the file in place.
 */
#include "commands/library/trash.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "command_call.hpp"
#include "fresh_process.hpp"
#include "temp_dir.hpp"

namespace ulvo {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_text;

// GLib fixes the trash folder from XDG_DATA_HOME once per process, so the moves run in a child
// whose data folder sits on the same volume as the files (the home trash only takes those).
TEST(TrashFiles, MovesEachFileToTheTrashAndAnswersPerFile) {
    TempDir dir;
    // The parent passes only when the child process exits with status 0, so any failed expectation
    // in the child fails this test.
    EXPECT_EQ(
        testing::run_in_fresh_process("TrashFilesChild.MovesEachFileToTheTrashAndAnswersPerFile",
                                      {"XDG_DATA_HOME=" + (dir / "data"), "ULVO_TEST_DIR=" + dir.path().string()}),
        0);
}

TEST(TrashFilesChild, MovesEachFileToTheTrashAndAnswersPerFile) {
    // Run directly by the test runner, the child has neither environment variable set, so it skips
    // instead of reading null from getenv.
    if (!testing::in_fresh_process()) GTEST_SKIP() << "runs only when started by TrashFiles";
    const fs::path dir = std::getenv("ULVO_TEST_DIR");
    const fs::path trash = fs::path(std::getenv("XDG_DATA_HOME")) / "Trash";
    fs::create_directories(dir / "music");
    const std::string song = (dir / "music" / "一首歌.mp3").string();
    write_text(song, "ID3 audio");
    const std::string missing = (dir / "music" / "gone.mp3").string();

    testing::CommandHarness harness;
    // The reply keeps the order of filePaths: the real song, a file never written, a relative name
    // and an empty string.
    auto reply = harness.call("local_trash_files", {{"filePaths", {song, missing, "relative.mp3", ""}}});
    ASSERT_TRUE(reply.ok) << reply.error;
    ASSERT_EQ(reply.value.size(), 4u);

    EXPECT_EQ(reply.value[0], Json({{"path", song}, {"success", true}}));
    EXPECT_FALSE(fs::exists(song));
    EXPECT_EQ(testing::read_text(trash / "files" / "一首歌.mp3"), "ID3 audio");
    EXPECT_TRUE(fs::exists(trash / "info" / "一首歌.mp3.trashinfo"));

    // Entries 1 to 3 must each fail with a non-empty error, whatever the reason for each.
    for (size_t i = 1; i < 4; ++i) {
        EXPECT_FALSE(reply.value[i]["success"].get<bool>()) << reply.value[i].dump();
        EXPECT_FALSE(reply.value[i]["error"].get<std::string>().empty()) << reply.value[i].dump();
    }
    // Only the relative name is pinned to the exact "invalid path" text, at index 2 as sent.
    EXPECT_EQ(reply.value[2]["error"], "invalid path");
}

TEST(TrashFiles, OnlyTheMainWindowMayCall) {
    TempDir dir;
    const std::string song = dir / "a.mp3";
    write_text(song, "x");
    testing::CommandHarness harness;
    // The third argument names the calling window; "lyric" must be refused before any file is
    // touched.
    auto reply = harness.call("local_trash_files", {{"filePaths", {song}}}, "lyric");
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.error, "仅主窗口可以删除本地文件");
    EXPECT_TRUE(fs::exists(song));
}

}  // namespace
}  // namespace ulvo

#include "commands/library/working_copies.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include "temp_dir.hpp"

namespace ulvo {
namespace {

namespace fs = std::filesystem;

TEST(WorkingCopies, TheRecordKeepsAnyPathBytes) {
    const std::vector<std::pair<std::string, std::string>> copies = {{"/music/a\nb\t\xff", ".ulvo-tag-Ab3xY9.mp3"},
                                                                     {"/music/c", ""}};
    EXPECT_EQ(parse_working_copies_record(working_copies_record(copies)), copies);
    // Cut short: the whole pairs before the cut are kept.
    EXPECT_EQ(parse_working_copies_record(std::string("/a\0.ulvo-tag-Ab3xY9\0/b", 23)),
              (std::vector<std::pair<std::string, std::string>>{{"/a", ".ulvo-tag-Ab3xY9"}}));
}

// A run killed in the middle of a write: the next start removes the copy it recorded, and only
// what the record names and nobody holds.
TEST(WorkingCopies, TheNextStartRemovesTheCopiesARunRecordedAndLeftBehind) {
    testing::TempDir music, data;
    const fs::path record = data.path() / "tag-working-copies";
    fs::path left;
    {
        WorkingCopies run;
        run.keep_record_in(record);
        const auto ticket = run.begin(music.path().string(), music / "song.mp3");
        ASSERT_NE(ticket.id, 0u);
        std::string name = music / ".ulvo-tag-XXXXXX.mp3";
        const int fd = run.make_copy(ticket.id, name, 4);
        ASSERT_GE(fd, 0);
        ::close(fd);
        left = fs::path(name).filename();
        ASSERT_TRUE(fs::exists(record));
        // ends here without end(): the process was killed
    }
    // Not on record: a copy of this form in another folder is left to the writes there.
    testing::TempDir elsewhere;
    testing::write_text(elsewhere.path() / ".ulvo-tag-Zz9Zz9.mp3", "not recorded");
    testing::write_text(music.path() / "song.mp3", "the user's file");

    WorkingCopies next;
    next.keep_record_in(record);
    ASSERT_TRUE(fs::exists(music.path() / "song.mp3"));
    EXPECT_FALSE(fs::exists(music.path() / left));
    EXPECT_TRUE(fs::exists(elsewhere.path() / ".ulvo-tag-Zz9Zz9.mp3"));
    EXPECT_FALSE(fs::exists(record));
}

TEST(WorkingCopies, AHostileRecordRemovesNothingButStaleCopiesInTheFoldersItNames) {
    testing::TempDir music, data;
    testing::write_text(music.path() / "song.mp3", "the user's file");
    testing::write_text(music.path() / ".ulvo-tag-Qw8rT2.mp3", "a copy still being written");
    const int writer = ::open((music.path() / ".ulvo-tag-Qw8rT2.mp3").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_EQ(::flock(writer, LOCK_EX), 0);
    const fs::path record = data.path() / "tag-working-copies";
    testing::write_text(record,
                        working_copies_record({{music.path().string(), "song.mp3"},
                                               {music.path().string(), "../" + music.path().filename().string()},
                                               {"relative/folder", ""},
                                               {music.path().string(), ".ulvo-tag-Qw8rT2.mp3"}}));
    WorkingCopies next;
    next.keep_record_in(record);
    EXPECT_TRUE(fs::exists(music.path() / "song.mp3"));
    EXPECT_TRUE(fs::exists(music.path() / ".ulvo-tag-Qw8rT2.mp3"));
    ::close(writer);
}

// The quit could not wait for a write: its copy goes, through the folder it was made in, even when
// that folder was moved during the write.
TEST(WorkingCopies, AbandonRemovesTheCopyOfAWriteUnderWayInAMovedFolder) {
    testing::TempDir root;
    fs::create_directory(root.path() / "album");
    WorkingCopies run;
    const auto ticket = run.begin((root.path() / "album").string(), "/music/album/song.mp3");
    std::string name = (root.path() / "album" / ".ulvo-tag-XXXXXX.mp3").string();
    const int fd = run.make_copy(ticket.id, name, 4);
    ASSERT_GE(fd, 0);
    ::close(fd);
    const auto copy = fs::path(name).filename();
    fs::rename(root.path() / "album", root.path() / "moved");
    EXPECT_EQ(run.abandon(), std::vector<std::string>{"/music/album/song.mp3"});
    EXPECT_FALSE(fs::exists(root.path() / "moved" / copy));
    // A write that comes to its copy only now makes none.
    std::string late = (root.path() / "moved" / ".ulvo-tag-XXXXXX.mp3").string();
    EXPECT_EQ(run.make_copy(ticket.id, late, 4), -1);
    EXPECT_EQ(run.begin((root.path() / "moved").string(), "/music/other.mp3").id, 0u);
    EXPECT_TRUE(fs::is_empty(root.path() / "moved"));
}

}  // namespace
}  // namespace ulvo

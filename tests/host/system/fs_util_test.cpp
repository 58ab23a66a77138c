/*
 * Exercises the file commands. content_bytes is called directly, and every other test sends
 * commands through the real command table and Dispatcher, as the UI would, against a fresh
 * temporary folder. The tests fix the path rules the commands share: absolute paths only, no NUL
 * bytes, no "..", and trailing slashes or dots acting on a link itself. They also cover the size
 * caps on reads, the refusal of anything but regular files, and each command's handling of
 * missing, existing and linked entries. Results are checked both from the reply's value or error
 * text and from what the filesystem holds afterwards.
 */
#include "commands/system/fs_util.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "command_call.hpp"
#include "fake_shell.hpp"
#include "lib/dispatcher.hpp"
#include "lib/host_state.hpp"
#include "startup/command_table.hpp"
#include "temp_dir.hpp"

namespace ulvo {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

// Calls go through the real table and dispatcher, as the UI's would.
class FsCommands : public ::testing::Test {
  protected:
    // Members are built in declaration order. host holds shell and dispatcher holds host, so this
    // order must stay.
    TempDir dir;
    testing::FakeShell shell;
    HostState host{shell, AppPaths{}};
    Dispatcher dispatcher{command_table(), host};

    // Calls as the "main" caller and blocks until the reply arrives.
    platform::CommandReply call(const std::string& name, const Json& args) {
        return testing::dispatch_and_wait(dispatcher, name, args, "main");
    }
    // Joins a name under the test's folder, giving the absolute path every command requires.
    std::string at(const std::string& name) const { return dir / name; }
};

TEST(FsContent, BytesOfEachContentKind) {
    struct Case {
        Json content;
        bool is_binary;
        std::optional<std::vector<uint8_t>> bytes;
    };
    const std::vector<Case> cases = {
        {Json::parse(R"([104, 105, 300, -1, "x", 2.5, null, {}])"), true, std::vector<uint8_t>{104, 105, 44}},
        {Json::array(), true, std::vector<uint8_t>{}},
        {"hé", true, std::vector<uint8_t>{'h', 0xc3, 0xa9}},
        {"hi", false, std::vector<uint8_t>{'h', 'i'}},
        {Json::parse("[1, 2]"), false, std::nullopt},
        {42, true, std::nullopt},
        {Json::object(), true, std::nullopt},
        {true, true, std::nullopt},
        {nullptr, true, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(content_bytes(c.content, c.is_binary), c.bytes) << c.content.dump();
}

TEST_F(FsCommands, WriteFileWritesBytesAndRefusesOtherContent) {
    auto ok = call("fs_write_file", {{"path", at("a.bin")}, {"content", {104, 105, 300, -1, "x"}}, {"isBinary", true}});
    ASSERT_TRUE(ok.ok) << ok.error;
    // Bytes 104, 105 and 44 read back as "hi,".
    EXPECT_EQ(read_text(at("a.bin")), "hi,");

    auto bad = call("fs_write_file", {{"path", at("b.bin")}, {"content", {1, 2}}, {"isBinary", false}});
    EXPECT_EQ(bad.error, "Invalid content format");
    // Refused content must not leave a file behind.
    EXPECT_FALSE(fs::exists(at("b.bin")));
}

// A document sent as raw bytes: written as it came, atomically, with the same path refusals as
// any write; the command cannot be reached without a body, nor another command with one.
TEST_F(FsCommands, WriteBodyWritesTheBytesAsTheyCame) {
    // The body travels as a shared const string beside the JSON arguments, not inside them.
    auto body = [](std::string text) { return std::make_shared<const std::string>(std::move(text)); };
    auto write_body = [&](const std::string& path, std::shared_ptr<const std::string> bytes) {
        return testing::dispatch_and_wait(dispatcher, "fs_write_body", {{"path", path}}, "main", std::move(bytes));
    };
    write_text(at("doc.json"), "old");
    // The explicit length keeps the NUL and 0xFF bytes, which would end or break a JSON string.
    const std::string bytes("{\"t\":\"\xe6\xad\x8c\"}\0\xff", 14);
    auto ok = write_body(at("doc.json"), body(bytes));
    ASSERT_TRUE(ok.ok) << ok.error;
    EXPECT_EQ(read_text(at("doc.json")), bytes);
    // An empty body is still a body: it creates an empty file.
    ASSERT_TRUE(write_body(at("empty.json"), body("")).ok);
    EXPECT_EQ(read_text(at("empty.json")), "");

    const std::string nul(1, '\0');
    // Refused paths: a relative one, one with a NUL, one through "..", and an empty one.
    for (const std::string& path : {std::string("doc.json"), at("doc.json") + nul + ".x", at("sub/.."), std::string()})
        EXPECT_EQ(write_body(path, body("new")).error, "invalid path") << path;
    EXPECT_FALSE(write_body(at("missing/doc.json"), body("new")).ok);
    EXPECT_FALSE(fs::exists(at("missing")));

    // fs_write_body without a body, and fs_write_file with one, are both rejected by name. The
    // earlier file is left untouched.
    EXPECT_EQ(call("fs_write_body", {{"path", at("doc.json")}}).error, "Command fs_write_body needs a request body");
    auto smuggled = testing::dispatch_and_wait(dispatcher, "fs_write_file",
                                               {{"path", at("doc.json")}, {"content", "x"}, {"isBinary", false}},
                                               "main", body("x"));
    EXPECT_EQ(smuggled.error, "Command fs_write_file takes no request body");
    EXPECT_EQ(read_text(at("doc.json")), bytes);
    // Nothing but the documents: no temporary file is left behind.
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(dir.path()), {}).size(), 2u);
}

TEST_F(FsCommands, AppendAddsPiecesAfterAWholeWrite) {
    ASSERT_TRUE(call("fs_write_file", {{"path", at("doc.part")}, {"content", "{\"a\":"}, {"isBinary", false}}).ok);
    auto piece =
        call("fs_write_file", {{"path", at("doc.part")}, {"content", "[1,2]}"}, {"isBinary", false}, {"append", true}});
    ASSERT_TRUE(piece.ok) << piece.error;
    EXPECT_EQ(read_text(at("doc.part")), "{\"a\":[1,2]}");
    auto refused =
        call("fs_write_file", {{"path", at("doc.part")}, {"content", "x"}, {"isBinary", false}, {"append", 1}});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(read_text(at("doc.part")), "{\"a\":[1,2]}");
}

TEST_F(FsCommands, WriteIntoMissingFolderFailsAndCreatesNothing) {
    auto reply = call("fs_write_file", {{"path", at("missing/a.txt")}, {"content", "x"}, {"isBinary", false}});
    EXPECT_FALSE(reply.ok);
    // The parent folder is never created on the way.
    EXPECT_FALSE(fs::exists(at("missing")));
}

TEST_F(FsCommands, RelativePathsAreRefused) {
    for (const char* path : {"a.txt", "../a.txt", ""}) {
        EXPECT_EQ(call("fs_write_file", {{"path", path}, {"content", "x"}, {"isBinary", false}}).error, "invalid path");
        EXPECT_EQ(call("fs_read_file", {{"path", path}}).error, "invalid path");
        EXPECT_EQ(call("fs_remove", {{"path", path}}).error, "invalid path");
        EXPECT_EQ(call("fs_rename", {{"src", at("x")}, {"dest", path}}).error, "invalid path");
        // fs_is_file answers false for a refused path instead of returning an error.
        EXPECT_EQ(call("fs_is_file", {{"path", path}}).value, false);
    }
}

// Names built from remote text can carry a NUL; the system would stop reading the path there.
TEST_F(FsCommands, PathsWithNulBytesAreRefused) {
    fs::create_directory(at("keep"));
    write_text(at("keep/a.txt"), "kept");
    const std::string nul(1, '\0');
    // Cut at the NUL, these would name the folder "keep" and the file "a.txt"; neither may be
    // touched.
    const std::string into_folder = at("keep") + nul + "/x.tmp";
    const std::string past_file = at("keep/a.txt") + nul + ".bak";
    EXPECT_EQ(call("fs_remove", {{"path", into_folder}}).error, "invalid path");
    EXPECT_EQ(call("fs_write_file", {{"path", past_file}, {"content", "new"}, {"isBinary", false}}).error,
              "invalid path");
    EXPECT_EQ(call("fs_rename", {{"src", past_file}, {"dest", at("moved")}}).error, "invalid path");
    EXPECT_EQ(call("fs_copy_file", {{"src", at("keep/a.txt")}, {"dest", past_file}}).error, "invalid path");
    EXPECT_EQ(call("fs_is_file", {{"path", past_file}}).value, false);
    EXPECT_EQ(read_text(at("keep/a.txt")), "kept");
    // keep still holds only a.txt, so nothing was created or removed.
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(at("keep")), {}).size(), 1u);
}

TEST_F(FsCommands, ReadFileAsTextOrBytes) {
    write_text(at("t.txt"), "héllo");
    // Reading with an encoding returns text. Without one, the reply is a byte array, with é as 195
    // and 169.
    EXPECT_EQ(call("fs_read_file", {{"path", at("t.txt")}, {"encoding", "latin1"}}).value, "héllo");
    EXPECT_EQ(call("fs_read_file", {{"path", at("t.txt")}}).value, Json({104, 195, 169, 108, 108, 111}));

    write_text(at("bad.txt"), std::string("\xff\xfe", 2));
    // Bytes 0xFF 0xFE are not valid UTF-8, so reading them as utf8 fails rather than returning
    // altered text.
    EXPECT_FALSE(call("fs_read_file", {{"path", at("bad.txt")}, {"encoding", "utf8"}}).ok);
    EXPECT_FALSE(call("fs_read_file", {{"path", at("none.txt")}}).ok);
}

TEST_F(FsCommands, ReadFileRefusesAFileOverTheCallersCap) {
    write_text(at("six.txt"), "123456");
    // The cap is inclusive: a 6-byte file passes at maxBytes 6 and fails at 5.
    EXPECT_EQ(call("fs_read_file", {{"path", at("six.txt")}, {"encoding", "utf-8"}, {"maxBytes", 6}}).value, "123456");
    EXPECT_EQ(call("fs_read_file", {{"path", at("six.txt")}, {"encoding", "utf-8"}, {"maxBytes", 5}}).error,
              "file too large (over 5 bytes)");
}

TEST_F(FsCommands, ReadHeadIsCapped) {
    write_text(at("big"), std::string(200000, 'a'));
    write_text(at("small"), "abc");
    struct Case {
        std::string file;
        uint64_t length;
        size_t expected;
    };
    for (const auto& c : std::vector<Case>{
             {"big", 1000000, 65536}, {"big", 0, 0}, {"big", 10, 10}, {"small", 100, 3}, {"small", 3, 3}}) {
        auto reply = call("fs_read_head", {{"path", at(c.file)}, {"length", c.length}});
        ASSERT_TRUE(reply.ok) << reply.error;
        EXPECT_EQ(reply.value.size(), c.expected) << c.file << " " << c.length;
    }
    EXPECT_FALSE(call("fs_read_head", {{"path", at("none")}, {"length", 4}}).ok);
}

TEST_F(FsCommands, FileAndFolderTestsFollowLinks) {
    write_text(at("f"), "x");
    fs::create_directory(at("d"));
    fs::create_symlink(at("d"), at("link-to-d"));
    // A link to a missing target counts as neither file nor folder.
    fs::create_symlink(at("gone"), at("dangling"));
    struct Case {
        std::string name;
        bool file, folder;
    };
    for (const auto& c : std::vector<Case>{
             {"f", true, false}, {"d", false, true}, {"link-to-d", false, true}, {"dangling", false, false}}) {
        EXPECT_EQ(call("fs_is_file", {{"path", at(c.name)}}).value, c.file) << c.name;
        EXPECT_EQ(call("fs_is_folder", {{"path", at(c.name)}}).value, c.folder) << c.name;
    }
}

TEST_F(FsCommands, RemoveTakesTheLinkNotTheFolderItPointsTo) {
    fs::create_directories(at("target/inner"));
    write_text(at("target/inner/keep.txt"), "keep");
    fs::create_directory_symlink(at("target"), at("link"));

    ASSERT_TRUE(call("fs_remove", {{"path", at("link")}}).ok);
    // symlink_status checks the link itself, since exists on the link would follow it.
    EXPECT_FALSE(fs::exists(fs::symlink_status(at("link"))));
    EXPECT_EQ(read_text(at("target/inner/keep.txt")), "keep");

    ASSERT_TRUE(call("fs_remove", {{"path", at("target")}}).ok);
    EXPECT_FALSE(fs::exists(at("target")));
    // Removing a path that does not exist succeeds.
    EXPECT_TRUE(call("fs_remove", {{"path", at("never-was")}}).ok);
}

// With a trailing "/" or "/." the system resolves a path through its final link; the commands
// that change an entry must act on the link itself whatever the spelling.
TEST_F(FsCommands, TrailingSlashesAndDotsNeverReachThroughALink) {
    for (const char* suffix : {"/", "//", "/.", "/./", "/.//."}) {
        SCOPED_TRACE(suffix);
        // Each pass rebuilds the same entries; the end of the loop clears the folder for the next
        // suffix.
        fs::create_directories(at("target"));
        write_text(at("target/keep.txt"), "keep");
        write_text(at("file-target"), "file");
        fs::create_directory_symlink(at("target"), at("link"));
        fs::create_symlink(at("file-target"), at("file-link"));

        ASSERT_TRUE(call("fs_remove", {{"path", at("link") + suffix}}).ok);
        EXPECT_FALSE(fs::exists(fs::symlink_status(at("link"))));
        EXPECT_EQ(read_text(at("target/keep.txt")), "keep");

        fs::create_directory_symlink(at("target"), at("link"));
        ASSERT_TRUE(call("fs_rename", {{"src", at("link") + suffix}, {"dest", at("moved") + suffix}}).ok);
        EXPECT_TRUE(fs::is_symlink(at("moved")));
        EXPECT_EQ(read_text(at("target/keep.txt")), "keep");

        auto written = call("fs_write_file", {{"path", at("moved") + suffix}, {"content", "new"}, {"isBinary", false}});
        ASSERT_TRUE(written.ok) << written.error;
        // Writing through the suffixed name replaces the link with a regular file, and the folder
        // it pointed to keeps only keep.txt.
        EXPECT_FALSE(fs::is_symlink(at("moved")));
        EXPECT_EQ(read_text(at("moved")), "new");
        EXPECT_EQ(fs::directory_iterator(at("target"))->path().filename(), "keep.txt");

        write_text(at("src"), "copied");
        ASSERT_TRUE(call("fs_copy_file", {{"src", at("src")}, {"dest", at("file-link") + suffix}}).ok);
        EXPECT_FALSE(fs::is_symlink(at("file-link")));
        EXPECT_EQ(read_text(at("file-link")), "copied");
        EXPECT_EQ(read_text(at("file-target")), "file");

        // An existing link, even spelled with a suffix, counts as taken.
        EXPECT_EQ(call("fs_create_exclusive", {{"path", at("file-link") + suffix}}).value, false);
        fs::remove_all(dir.path());
        fs::create_directories(dir.path());
    }
    fs::create_directories(at("a/b"));
    // ".." is refused outright, even where it would resolve to a real folder.
    EXPECT_EQ(call("fs_remove", {{"path", at("a/b/..")}}).error, "invalid path");
    EXPECT_TRUE(fs::exists(at("a/b")));
}

TEST_F(FsCommands, ReadsOnlyRegularFilesAndNoMoreThanTheLimit) {
    ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
    // Opening a FIFO for reading blocks until a writer appears, and /dev/zero never ends, so these
    // and a folder must be refused with this error.
    for (const std::string& path : {at("fifo"), std::string("/dev/zero"), dir.path().string()}) {
        EXPECT_EQ(call("fs_read_file", {{"path", path}}).error, "not a regular file") << path;
        EXPECT_EQ(call("fs_read_file", {{"path", path}, {"encoding", "utf-8"}}).error, "not a regular file") << path;
        EXPECT_EQ(call("fs_read_head", {{"path", path}, {"length", 16}}).error, "not a regular file") << path;
        EXPECT_EQ(call("fs_copy_file", {{"src", path}, {"dest", at("copy")}}).error, "not a regular file") << path;
    }
    EXPECT_FALSE(fs::exists(at("copy")));

    // Sparse: the size is what counts, no disk is used.
    int fd = ::open(at("huge").c_str(), O_WRONLY | O_CREAT, 0600);
    // (64 << 20) + 1 is one byte over 64 MiB. A whole read is refused, while a head read still
    // works and the sparse file's holes read as zeros.
    ASSERT_EQ(::ftruncate(fd, (64 << 20) + 1), 0);
    ::close(fd);
    EXPECT_EQ(call("fs_read_file", {{"path", at("huge")}}).error, "file too large to read at once (over 64 MiB)");
    EXPECT_EQ(call("fs_read_head", {{"path", at("huge")}, {"length", 4}}).value, Json({0, 0, 0, 0}));
}

TEST_F(FsCommands, StatTellsKindAndSizeWithoutReading) {
    int fd = ::open(at("huge").c_str(), O_WRONLY | O_CREAT, 0600);
    // 2ll << 30 makes a 2 GiB sparse file; fs_stat must report that size without reading it.
    ASSERT_EQ(::ftruncate(fd, 2ll << 30), 0);
    ::close(fd);
    fs::create_directories(at("folder"));
    ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
    write_text(at("file"), "x");
    struct Case {
        std::string path;
        Json value;
    };
    const std::vector<Case> cases = {
        {at("huge"), {{"kind", "file"}, {"size", 2ull << 30}}}, {at("folder"), {{"kind", "folder"}, {"size", nullptr}}},
        {at("fifo"), {{"kind", "other"}, {"size", 0}}},         {at("none"), {{"kind", "missing"}, {"size", 0}}},
        {at("file/below"), {{"kind", "missing"}, {"size", 0}}},
    };
    for (const auto& c : cases) {
        auto reply = call("fs_stat", {{"path", c.path}});
        ASSERT_TRUE(reply.ok) << c.path << reply.error;
        EXPECT_EQ(reply.value["kind"], c.value["kind"]) << c.path;
        // A folder's size is not checked.
        if (c.value["kind"] != "folder") {
            EXPECT_EQ(reply.value["size"], c.value["size"]) << c.path;
        }
    }
    EXPECT_EQ(call("fs_stat", {{"path", "relative"}}).error, "invalid path");
}

TEST_F(FsCommands, MkdirCreatesParentsAndAcceptsExisting) {
    EXPECT_TRUE(call("fs_mkdir", {{"path", at("a/b/c")}}).ok);
    EXPECT_TRUE(fs::is_directory(at("a/b/c")));
    // A second mkdir on an existing folder succeeds.
    EXPECT_TRUE(call("fs_mkdir", {{"path", at("a/b/c")}}).ok);
    write_text(at("file"), "x");
    // A file already at the path makes mkdir fail.
    EXPECT_FALSE(call("fs_mkdir", {{"path", at("file")}}).ok);
}

TEST_F(FsCommands, CopyReplacesAndKeepsPermissionsButMakesNoFolders) {
    write_text(at("src"), "new");
    ::chmod(at("src").c_str(), 0640);
    write_text(at("dest"), "old content");
    ASSERT_TRUE(call("fs_copy_file", {{"src", at("src")}, {"dest", at("dest")}}).ok);
    EXPECT_EQ(read_text(at("dest")), "new");
    // The copy takes the source's 0640 permissions, not the replaced file's.
    EXPECT_EQ(fs::status(at("dest")).permissions(), fs::status(at("src")).permissions());
    // A missing parent folder makes the copy fail.
    EXPECT_FALSE(call("fs_copy_file", {{"src", at("src")}, {"dest", at("no/dest")}}).ok);
}

TEST_F(FsCommands, ReadDirListsNamesAndSkipsNonUtf8) {
    write_text(at("a.txt"), "");
    fs::create_directory(at("sub"));
    // 0xFF makes this name invalid UTF-8, so the listing skips it.
    write_text(dir.path() / std::string("bad\xff", 4), "");
    auto reply = call("fs_read_dir", {{"path", dir.path().string()}});
    ASSERT_TRUE(reply.ok) << reply.error;
    auto names = reply.value.get<std::vector<std::string>>();
    // Directory order is not fixed, so the names are sorted before comparing.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "sub"}));
    EXPECT_FALSE(call("fs_read_dir", {{"path", at("none")}}).ok);
}

TEST_F(FsCommands, RenameReplacesTarget) {
    write_text(at("a"), "a");
    write_text(at("b"), "b");
    ASSERT_TRUE(call("fs_rename", {{"src", at("a")}, {"dest", at("b")}}).ok);
    EXPECT_EQ(read_text(at("b")), "a");
    // After the first rename, a no longer exists, so a second rename fails.
    EXPECT_FALSE(call("fs_rename", {{"src", at("a")}, {"dest", at("c")}}).ok);
}

TEST_F(FsCommands, CreateExclusiveOnlyWhenNothingIsThere) {
    EXPECT_EQ(call("fs_create_exclusive", {{"path", at("lock")}}).value, true);
    // A file already at the path makes the call return false, and so does a folder.
    EXPECT_EQ(call("fs_create_exclusive", {{"path", at("lock")}}).value, false);
    fs::create_directory(at("folder"));
    EXPECT_EQ(call("fs_create_exclusive", {{"path", at("folder")}}).value, false);
    // A missing parent folder is an error, not a false result.
    EXPECT_FALSE(call("fs_create_exclusive", {{"path", at("no/lock")}}).ok);
}

}  // namespace
}  // namespace ulvo

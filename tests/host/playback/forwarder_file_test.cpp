// The relay's file route, which plays local tracks with byte ranges.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "lib/byte_path.hpp"
#include "relay_harness.hpp"

namespace ulvo::testing {
namespace {

// Each test gets a fresh temporary folder holding a 1000-byte track whose bytes come from
// pattern_byte. The track's name has a space, non-ASCII letters and an upper-case extension. The
// folder is removed after the test.
class RelayFileRoute : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array; folder
        // then copies the resulting path.
        char pattern[] = "/tmp/relay-files-XXXXXX";
        folder = mkdtemp(pattern);
        track = folder + "/歌 曲.MP3";
        content.resize(1000);
        for (size_t i = 0; i < content.size(); ++i) content[i] = pattern_byte(i);
        std::ofstream(track, std::ios::binary) << content;
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // Builds a relay target with the file parameter. A Range header is added only when a range is
    // given, and method allows HEAD.
    RawReply get_file(const std::string& path, const std::string& range = "", const std::string& method = "GET") {
        return relay.get(RelayHarness::target({{"file", path}}), range.empty() ? "" : "Range: " + range + "\r\n",
                         method);
    }

    RelayHarness relay;
    std::string folder, track, content;
};

TEST_F(RelayFileRoute, ServesRanges) {
    struct Case {
        std::string range;
        int status;
        std::optional<std::string> content_range;
        size_t start, length;
    };
    const Case cases[] = {
        {"", 200, std::nullopt, 0, 1000},
        {"bytes=0-99", 206, "bytes 0-99/1000", 0, 100},
        {"bytes=500-599", 206, "bytes 500-599/1000", 500, 100},
        {"bytes=900-", 206, "bytes 900-999/1000", 900, 100},
        {"bytes=990-5000", 206, "bytes 990-999/1000", 990, 10},
        {"bytes=-100", 206, "bytes 900-999/1000", 900, 100},
        {"bytes=0-1,5-6", 200, std::nullopt, 0, 1000},
        {"bytes=1000-", 416, "bytes */1000", 0, 0},
    };
    for (const auto& c : cases) {
        const auto reply = get_file(track, c.range);
        EXPECT_EQ(reply.status, c.status) << c.range;
        EXPECT_EQ(reply.header("content-range"), c.content_range) << c.range;
        EXPECT_EQ(reply.header("content-length"), std::to_string(c.length)) << c.range;
        EXPECT_EQ(reply.header("accept-ranges"), "bytes") << c.range;
        // The upper-case .MP3 extension still maps to audio/mpeg.
        EXPECT_EQ(reply.header("content-type"), "audio/mpeg") << c.range;
        EXPECT_EQ(reply.header("access-control-allow-origin"), "ulvo://localhost") << c.range;
        EXPECT_TRUE(reply.body == content.substr(c.start, c.length)) << c.range;
    }
    // HEAD returns the range's headers, including content-length 10, but no body.
    const auto head = get_file(track, "bytes=10-19", "HEAD");
    EXPECT_EQ(head.status, 206);
    EXPECT_EQ(head.header("content-length"), "10");
    EXPECT_EQ(head.body, "");
}

TEST_F(RelayFileRoute, RefusesWhatIsNotARegularFile) {
    ::mkfifo((folder + "/pipe").c_str(), 0600);
    std::filesystem::create_symlink(folder, folder + "/link-to-folder");
    // Directories, with or without a trailing slash, a symlink to a directory, a missing file, a
    // FIFO and a path with an embedded NUL all get 404. A relative or empty path is refused with
    // 400 before any lookup.
    const std::pair<std::string, int> cases[] = {
        {folder, 404},
        {folder + "/", 404},
        {folder + "/link-to-folder", 404},
        {folder + "/missing.mp3", 404},
        {folder + "/pipe", 404},
        {track + std::string(1, '\0') + ".txt", 404},
        {"relative/song.mp3", 400},
        {"", 400},
    };
    for (const auto& [path, status] : cases) {
        const auto reply = get_file(path);
        EXPECT_EQ(reply.status, status) << path;
        EXPECT_EQ(reply.header("content-type"), "text/plain; charset=UTF-8") << path;
    }
    // The route writes no relay records: local paths stay out of the diagnostic log.
    EXPECT_TRUE(relay.entries().empty());
}

// A file name in Latin-1 is not valid UTF-8. path_to_text gives its escaped text form, which the
// relay maps back to the original bytes.
TEST_F(RelayFileRoute, PlaysAFileWhoseNameIsNotUtf8FromItsEscapedText) {
    const std::string latin1 = folder + "/caf\xE9.mp3";
    std::filesystem::copy_file(track, latin1);
    const auto reply = get_file(path_to_text(latin1));
    EXPECT_EQ(reply.status, 200);
    EXPECT_TRUE(reply.body == content);
    // The text with a replacement character names no file.
    EXPECT_EQ(get_file(folder + "/caf\xEF\xBF\xBD.mp3").status, 404);
}

// .webp is served as image/webp, and an extension the relay does not know falls back to
// application/octet-stream.
TEST_F(RelayFileRoute, ContentTypeFollowsTheExtension) {
    const std::string cover = folder + "/cover.webp";
    std::ofstream(cover) << "img";
    const std::string other = folder + "/notes.bin";
    std::ofstream(other) << "bin";
    EXPECT_EQ(get_file(cover).header("content-type"), "image/webp");
    EXPECT_EQ(get_file(other).header("content-type"), "application/octet-stream");
}

}  // namespace
}  // namespace ulvo::testing

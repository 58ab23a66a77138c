// Folder scans, tags, covers and lyrics of local audio files, against files made at test time.
#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <random>
#include <regex>
#include <set>

#include "audio_fixtures.hpp"
#include "command_call.hpp"
#include "commands/library/cover_cache.hpp"
#include "commands/library/local_scan.hpp"
#include "commands/library/tag_workers.hpp"
#include "lib/byte_path.hpp"
#include "temp_dir.hpp"

namespace ulvo::testing {
namespace {

namespace fs = std::filesystem;

// Every scan passes this list. It is all lower case, yet "song.MP3" is expected in the listing, so
// names match their extension whatever its case.
const Json kAudioExtensions = {".mp3", ".mp4", ".m4s", ".m4a", ".flac", ".wav",
                               ".ogg", ".aac", ".wma", ".ape", ".opus"};

// Each test gets a fresh folder under `temp`, and a harness whose cache sits inside that folder.
// `TagState` is registered so the tag commands have their state.
class LocalMeta : public ::testing::Test {
  protected:
    // The initializer uses `temp.path()`, which works only because `temp` is declared above
    // `harness` and so is built first.
    LocalMeta() : harness(AppPaths{.cache = temp.path() / "cache"}) { harness.host.manage<TagState>(); }

    // Missing exclusions default to an empty array, so each scan sends all three keys.
    platform::CommandReply scan(const std::string& folder, const Json& excluded = Json::array()) {
        return harness.call("local_scan_dir",
                            {{"folderPath", folder}, {"excludedPaths", excluded}, {"extensions", kAudioExtensions}});
    }

    // Paths of a scan's answer, relative to `root`, with escaped bytes turned back into bytes.
    std::set<std::string> relative_paths(const Json& files, const std::string& root) {
        // A set ignores the order of the scan's answer. `substr(root.size() + 1)` drops the root
        // and its slash: with root "/t/music", "/t/music/a/two.flac" becomes "a/two.flac".
        std::set<std::string> paths;
        for (const auto& file : files)
            paths.insert(path_from_text(file["path"].get<std::string>()).substr(root.size() + 1));
        return paths;
    }

    // An empty `relative` gives the music root itself. `create_directories` does nothing for a
    // folder that already exists, so calling this twice is harmless.
    std::string make_dirs(const std::string& relative) {
        const auto path = relative.empty() ? temp.path() / "music" : temp.path() / "music" / relative;
        fs::create_directories(path);
        return path.string();
    }

    // Must stay above `harness`, whose initializer reads `temp.path()`.
    TempDir temp;
    CommandHarness harness;
};

// One tree holds listable files beside every kind of entry the scan must leave out.
TEST_F(LocalMeta, ScanListsAudioFilesOfTheTreeAndNothingElse) {
    const std::string root = make_dirs("");
    // This builds "d1/d2/…/d17", seventeen levels below the root. "at16.mp3" is expected and
    // "at17.mp3" is not, so the scan descends sixteen folder levels and no further.
    std::string deep = "d1";
    for (int level = 2; level <= 17; ++level) deep += "/d" + std::to_string(level);
    make_dirs(deep);
    make_dirs("Live");
    make_dirs("Live2");
    make_dirs("a/b");
    make_audio(root + "/one.mp3");
    make_audio(root + "/a/two.flac");
    make_audio(root + "/a/b/three.m4a");
    make_audio(root + "/a/b/four.ogg");
    make_audio(root + "/a/five.opus");
    make_audio(root + "/six.wav");
    // Each name probes one rule. "mp3" is a bare name with no dot and is not listed.
    // "archive.tar.mp3" counts by its last extension. "Live2" shares a prefix with the excluded
    // "Live" but is kept. "empty.mp3" has zero bytes and is still listed. The Latin-1 name is not
    // valid UTF-8.
    for (const std::string& name :
         std::vector<std::string>{"song.MP3", "archive.tar.mp3", "mp3", "notes.txt", "Live/a.mp3", "Live2/a.mp3",
                                  "d1/d2/d3/d4/d5/d6/d7/d8/d9/d10/d11/d12/d13/d14/d15/d16/at16.mp3", deep + "/at17.mp3",
                                  "empty.mp3", std::string("caf\xE9.mp3")})
        write_text(root + "/" + name, name == "empty.mp3" ? "" : "x");
    // A truncated file is listed like any other: the scan looks at names, the parse at content.
    const std::string whole = file_bytes(root + "/one.mp3");
    write_text(root + "/cut.mp3", whole.substr(0, whole.size() / 3));
    // The link makes "a/loop" point back at the root. No path through it appears in the expected
    // set.
    fs::create_directory_symlink(root, root + "/a/loop");
    // Neither the link to a real file, the dangling link, nor the named pipe made next is expected
    // in the listing.
    fs::create_symlink(root + "/one.mp3", root + "/link.mp3");
    fs::create_symlink(root + "/missing", root + "/dangling.mp3");
    ::mkfifo((root + "/pipe.mp3").c_str(), 0600);

    // The exclusion ends in a slash, while the entries under it do not.
    const auto reply = scan(root, {root + "/Live/"});
    ASSERT_TRUE(reply.ok) << reply.error;
    const std::set<std::string> expected = {
        "one.mp3",       "a/two.flac",
        "a/b/three.m4a", "a/b/four.ogg",
        "a/five.opus",   "six.wav",
        "song.MP3",      "archive.tar.mp3",
        "Live2/a.mp3",   "d1/d2/d3/d4/d5/d6/d7/d8/d9/d10/d11/d12/d13/d14/d15/d16/at16.mp3",
        "empty.mp3",     std::string("caf\xE9.mp3"),
        "cut.mp3"};
    // The expected set omits "notes.txt", the bare "mp3", "Live/a.mp3", "at17.mp3", the links and
    // the pipe.
    EXPECT_EQ(relative_paths(reply.value, root), expected);
    for (const auto& file : reply.value) {
        // The reply carries escaped text. It is turned back into bytes before `stat`, otherwise
        // the Latin-1 name would not be found.
        const std::string bytes = path_from_text(file["path"].get<std::string>());
        struct stat info {};
        ASSERT_EQ(::stat(bytes.c_str(), &info), 0) << bytes;
        EXPECT_EQ(file["size"], uint64_t(info.st_size)) << bytes;
        // `mtime` is in whole milliseconds, with nanoseconds truncated: 12 s and 345678901 ns give
        // 12345.
        EXPECT_EQ(file["mtime"], uint64_t(info.st_mtim.tv_sec) * 1000 + uint64_t(info.st_mtim.tv_nsec) / 1000000);
    }
}

// A failed scan lets the caller keep what it already knew. The error names the folder that could
// not be read.
TEST_F(LocalMeta, ScanOfAMissingOrUnreadableFolderFailsSoTheLibraryKeepsItsEntries) {
    const auto missing = scan((temp.path() / "unmounted").string());
    EXPECT_FALSE(missing.ok);
    EXPECT_NE(missing.error.find("unmounted"), std::string::npos) << missing.error;

    const auto file = scan((temp.path() / "file.mp3").string());
    EXPECT_FALSE(file.ok);

    const std::string root = make_dirs("");
    EXPECT_TRUE(scan(root).ok);
    // An empty extension list matches nothing. It gives an empty array, not an error.
    const auto none = harness.call("local_scan_dir", {{"folderPath", root}, {"extensions", Json::array()}});
    ASSERT_TRUE(none.ok);
    EXPECT_EQ(none.value, Json::array());
}

// Working copies are files named ".ulvo-tag-", six characters, then an extension. Copies nobody
// holds are deleted during the scan.
TEST_F(LocalMeta, ScanRemovesWorkingCopiesAKilledTagWriteLeftAndListsNone) {
    const std::string root = make_dirs("");
    const std::string sub = make_dirs("a");
    make_audio(sub + "/song.m4a");
    // Neither copy has a lock on it, so both count as left behind by a killed writer.
    for (const std::string& path : {root + "/.ulvo-tag-Ab3xY9.m4a", sub + "/.ulvo-tag-k2LmQ0.mp3"})
        write_text(path, "partial copy");
    // The copy of a write still running (its writer holds the lock) stays, but is no track either.
    write_text(sub + "/.ulvo-tag-Qw8rT2.m4a", "copy being written");
    // Holding an exclusive `flock` here stands for a writer still at work. The copy survives the
    // scan for as long as this descriptor stays open.
    const int writer = ::open((sub + "/.ulvo-tag-Qw8rT2.m4a").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_EQ(::flock(writer, LOCK_EX), 0);
    // Unlike the others, its part after the prefix is not six characters. It is kept and listed as
    // an ordinary track.
    write_text(root + "/.ulvo-tag-notmine.m4a", "somebody's file");

    const auto reply = scan(root);
    ASSERT_TRUE(reply.ok) << reply.error;
    // Only the real song and the odd-named file are listed; neither copy is.
    EXPECT_EQ(relative_paths(reply.value, root), (std::set<std::string>{"a/song.m4a", ".ulvo-tag-notmine.m4a"}));
    EXPECT_FALSE(fs::exists(root + "/.ulvo-tag-Ab3xY9.m4a"));
    EXPECT_FALSE(fs::exists(sub + "/.ulvo-tag-k2LmQ0.mp3"));
    EXPECT_TRUE(fs::exists(sub + "/.ulvo-tag-Qw8rT2.m4a"));
    ::close(writer);
}

// Exclusion is decided on keys from `exclusion_key`, never on raw strings.
TEST(LocalScanExclusion, MatchesTheFolderAndWhatLiesUnderIt) {
    struct Case {
        std::string entry, excluded;
        bool expected;
    };
    // A trailing slash on the excluded path makes no difference. A plain string prefix is not
    // enough: "Liv" is not under "Live". "///" reduces to the root, which covers everything. A
    // parent is not excluded by its child.
    const Case cases[] = {
        {"/Music/Live", "/Music/Live/", true},
        {"/Music/Live/a.mp3", "/Music/Live/", true},
        {"/Music/Live2/a.mp3", "/Music/Live/", false},
        {"/Music/Live2/a.mp3", "/Music/Live", false},
        {"/Music/Liv", "/Music/Live", false},
        {"/anything", "///", true},
        {"/Music", "/Music/Live", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(local::is_excluded(local::exclusion_key(c.entry), local::exclusion_key(c.excluded)), c.expected)
            << c.entry << " vs " << c.excluded;
}

// `make_audio` writes the same title, artist, album and lyric into each format; the reads must
// bring them back.
TEST_F(LocalMeta, TagsDurationAndLyricReadBackFromEveryFormat) {
    const std::string root = make_dirs("");
    for (const std::string extension : {".mp3", ".flac", ".m4a", ".ogg", ".opus", ".wav"}) {
        const std::string path = root + "/track" + extension;
        make_audio(path);
        const auto meta = harness.call("local_parse_meta", {{"filePath", path}});
        ASSERT_TRUE(meta.ok) << extension << ": " << meta.error;
        EXPECT_EQ(meta.value["title"], "标题") << extension;
        EXPECT_EQ(meta.value["artist"], "Artist") << extension;
        EXPECT_EQ(meta.value["album"], "Album") << extension;
        ASSERT_TRUE(meta.value["duration"].is_number()) << extension;
        // The duration must be near one second and a whole number of milliseconds: 1.045 s passes,
        // 1.0449 s fails.
        EXPECT_NEAR(meta.value["duration"].get<double>(), 1.0, 0.1) << extension;
        const double ms = meta.value["duration"].get<double>() * 1000;
        EXPECT_DOUBLE_EQ(ms, std::round(ms)) << extension;

        const auto lyric = harness.call("local_read_lyric", {{"filePath", path}});
        ASSERT_TRUE(lyric.ok) << extension << ": " << lyric.error;
        // For WAV the lyric call must succeed, but its value is not compared.
        if (extension != ".wav") {
            EXPECT_EQ(lyric.value, "[00:01.00]hello") << extension;
        }
    }
}

// Without a Xing header an MP3's length is the sum of its frames: a quiet start at a low rate
// would otherwise make a variable-rate song several times longer than it is.
TEST_F(LocalMeta, AnMp3WithoutALengthHeaderHasTheLengthOfItsFrames) {
    const std::string root = make_dirs("");
    const auto quiet = temp.path() / "quiet.wav", loud = temp.path() / "loud.wav", both = temp.path() / "both.wav";
    // Eight quiet seconds, then twelve of noise, make twenty seconds in all.
    run_or_throw("sox -n -r 44100 -c 1 " + shell_quote(quiet.string()) + " synth 8 sine 440 vol 0.01");
    run_or_throw("sox -n -r 44100 -c 1 " + shell_quote(loud.string()) + " synth 12 whitenoise");
    run_or_throw("sox " + shell_quote(quiet.string()) + " " + shell_quote(loud.string()) + " " +
                 shell_quote(both.string()));
    const std::pair<std::string, std::string> cases[] = {
        {"variable.mp3", "-V 0"},
        {"constant.mp3", "-b 32"},
    };
    for (const auto& [name, rate] : cases) {
        const std::string path = root + "/" + name;
        // `-t` keeps lame from writing its info frame, so no length header exists. "-V 0" encodes
        // at a variable rate; "-b 32" encodes at a constant one.
        run_or_throw("lame --quiet -t " + rate + " " + shell_quote(both.string()) + " " + shell_quote(path));
        const auto meta = harness.call("local_parse_meta", {{"filePath", path}});
        ASSERT_TRUE(meta.ok) << name << ": " << meta.error;
        ASSERT_TRUE(meta.value["duration"].is_number()) << name;
        // With a rate guessed from the quiet opening frames, the variable file would come out far
        // longer than 20 s.
        EXPECT_NEAR(meta.value["duration"].get<double>(), 20.0, 0.1) << name;
    }
}

TEST_F(LocalMeta, MissingOrBlankTagsAreNull) {
    const std::string root = make_dirs("");
    // Text that is only spaces counts as missing, like empty text.
    make_audio(root + "/blank.mp3", {.title = "   ", .artist = "", .album = "", .lyric = "  ", .cover = false});
    const auto meta = harness.call("local_parse_meta", {{"filePath", root + "/blank.mp3"}});
    ASSERT_TRUE(meta.ok) << meta.error;
    EXPECT_TRUE(meta.value["title"].is_null());
    EXPECT_TRUE(meta.value["artist"].is_null());
    EXPECT_TRUE(meta.value["album"].is_null());
    // A blank lyric and an absent cover both answer null, not an error.
    EXPECT_EQ(harness.call("local_read_lyric", {{"filePath", root + "/blank.mp3"}}).value, nullptr);
    EXPECT_EQ(harness.call("local_export_cover", {{"filePath", root + "/blank.mp3"}}).value, nullptr);
}

TEST_F(LocalMeta, CoverIsExportedOnceAndRenamedWhenTheFileChanges) {
    const std::string root = make_dirs("");
    const std::string cover = file_bytes(cover_png(root));
    for (const std::string extension : {".mp3", ".flac", ".m4a"}) {
        // The colon in the name checks how names are cleaned for the cache.
        const std::string path = root + "/b:c" + extension;
        make_audio(path);
        const auto first = harness.call("local_export_cover", {{"filePath", path}});
        ASSERT_TRUE(first.ok) << extension << ": " << first.error;
        ASSERT_TRUE(first.value.is_string()) << extension;
        const std::string exported = first.value.get<std::string>();
        EXPECT_EQ(fs::path(exported).parent_path(), temp.path() / "cache" / "covers");
        // The name is 16 hex digits, a dash, the cleaned audio name with its own extension, then
        // the picture's extension: "b:c.mp3" becomes "…-b_c.mp3.png".
        EXPECT_TRUE(std::regex_match(fs::path(exported).filename().string(),
                                     std::regex("[0-9a-f]{16}-b_c\\" + extension + "\\.png")))
            << exported;
        EXPECT_EQ(file_bytes(exported), cover) << extension;
        // Which songs the user has is nobody else's business.
        EXPECT_EQ(fs::status(exported).permissions(), fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(fs::status(fs::path(exported).parent_path()).permissions(), fs::perms::owner_all);

        // The cache answers without opening the audio file again.
        write_text(exported, "cached");
        EXPECT_EQ(harness.call("local_export_cover", {{"filePath", path}}).value, exported);

        // A changed file gets a new name; the old one ages out.
        struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        const auto second = harness.call("local_export_cover", {{"filePath", path}});
        ASSERT_TRUE(second.ok) << second.error;
        EXPECT_NE(second.value, exported);
        EXPECT_EQ(file_bytes(second.value.get<std::string>()), cover);
    }
}

// A picture of tens of megabytes is not carried into the player to be exported.
TEST_F(LocalMeta, APictureOverTheLimitIsNotExportedAndTheLimitIsSaid) {
    const std::string root = make_dirs("");
    make_audio(root + "/plain.mp3", {.cover = false});
    // This is an APIC body: text encoding 0, the MIME type ending in a zero byte, picture type 3,
    // an empty description, then JPEG start bytes. That is 14 header bytes, followed by 17 MiB
    // (17,825,792 bytes), which is over the 16 MB limit.
    const std::string body = std::string("\0image/jpeg\0\x03\0", 14) + "\xFF\xD8" + std::string(17 << 20, 'x');
    // Synchsafe sizes carry seven bits per byte, high byte first: 200 becomes 0, 0, 1, 72.
    auto synchsafe = [](size_t size) {
        std::string out(4, '\0');
        for (size_t i = 0; i < 4; ++i) out[i] = char((size >> (21 - 7 * i)) & 0x7F);
        return out;
    };
    // A v2.4 frame header is the ID, a synchsafe size and two flag bytes.
    const std::string frame = "APIC" + synchsafe(body.size()) + std::string(2, '\0') + body;
    // The header says version 4.0 with no flags, and the size of the tag body after it.
    const std::string tag = std::string("ID3\x04\0\0", 6) + synchsafe(frame.size()) + frame;
    write_text(root + "/big.mp3", with_leading_tag(file_bytes(root + "/plain.mp3"), tag));

    const auto reply = harness.call("local_export_cover", {{"filePath", root + "/big.mp3"}});
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.error, "封面图片过大（超过 16 MB），未导出");
    // The covers folder may exist, but it must hold nothing.
    EXPECT_FALSE(fs::exists(temp.path() / "cache" / "covers") && !fs::is_empty(temp.path() / "cache" / "covers"));
}

TEST_F(LocalMeta, CoversUntouchedForThirtyDaysAgeOut) {
    const std::string root = make_dirs("");
    make_audio(root + "/a.mp3");
    const auto covers = temp.path() / "cache" / "covers";
    fs::create_directories(covers);
    write_text(covers / "stale.jpg", "x");
    write_text(covers / "fresh.jpg", "x");
    // Thirty days is 2,592,000 seconds; one more minute puts the file past the limit. Only its
    // modification time is set back.
    struct timespec old[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 2592000 - 60, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (covers / "stale.jpg").c_str(), old, 0), 0);
    // Old covers are removed while an export runs; no separate call exists for it.
    ASSERT_TRUE(harness.call("local_export_cover", {{"filePath", root + "/a.mp3"}}).ok);
    EXPECT_FALSE(fs::exists(covers / "stale.jpg"));
    EXPECT_TRUE(fs::exists(covers / "fresh.jpg"));
}

TEST(CoverCacheNames, StemHashesThePathTimeAndSize) {
    // The hash part comes first, then a dash, then the cleaned file name.
    EXPECT_EQ(local::cover_stem("/x/b:c.flac", 1000, 5), "2bc8ed4395214609-b_c.flac");
    struct Case {
        std::string name, expected;
    };
    // Each reserved or control character becomes one "_", and so does the two-byte C1 control. A
    // name of nothing but underscores gets "cover" added, and an empty one is "cover". The cut
    // counts characters, not bytes: 60 x's keep 48, and "歌" plus 47 y's is 48 characters but 50
    // bytes.
    const Case cases[] = {
        {"b:c.flac", "b_c.flac"},
        {"___", "___cover"},
        {"", "cover"},
        {"a<b>c\"d/e\\f|g?h*i", "a_b_c_d_e_f_g_h_i"},
        {"tab\there\x7f", "tab_here_"},
        {"\xC2\x85next", "_next"},
        {std::string(60, 'x'), std::string(48, 'x')},
        {"歌" + std::string(50, 'y'), "歌" + std::string(47, 'y')},
    };
    for (const auto& c : cases) EXPECT_EQ(local::cover_name_part(c.name), c.expected) << c.name;
}

TEST(CoverCacheNames, PictureExtensionComesFromTheTypeElseTheBytes) {
    using Bytes = std::vector<unsigned char>;
    struct Case {
        std::string mime;
        Bytes data;
        std::string expected;
    };
    // These are the eight PNG signature bytes.
    const Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // A known MIME type wins over the bytes, as "image/jpeg" with PNG bytes gives "jpg". An
    // unknown type falls back to the bytes. Bytes that match nothing give "jpg". "BM" alone is
    // enough for BMP. TIFF is known in both byte orders. "WEBP" needs at least one byte after the
    // twelve-byte header, and "ftypavif" is looked for at offset 4.
    const Case cases[] = {
        {"image/png", {}, "png"},
        {"image/jpeg", png, "jpg"},
        {"image/tiff", {}, "tif"},
        {"image/bmp", {}, "bmp"},
        {"image/gif", {}, "gif"},
        {"", {0x01}, "jpg"},
        {"", {0xFF, 0xD8, 0xFF}, "jpg"},
        {"image/x-odd", png, "png"},
        {"", {'B', 'M'}, "bmp"},
        {"", {'B', 'M', 0, 0}, "bmp"},
        {"", {'Q', 'Q', 'Q'}, "jpg"},
        {"", {'G', 'I', 'F', '8', '9', 'a'}, "gif"},
        {"", {0x49, 0x49, 0x2A, 0x00}, "tif"},
        {"", {0x4D, 0x4D, 0x00, 0x2A}, "tif"},
        {"", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P', 0}, "webp"},
        {"", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'}, "jpg"},
        {"", {0, 0, 0, 0, 'f', 't', 'y', 'p', 'a', 'v', 'i', 'f', 0}, "avif"},
    };
    for (const auto& c : cases) EXPECT_EQ(local::picture_extension(c.mime, c.data), c.expected) << c.mime;
}

// Paths hold bytes, but replies are JSON text. `path_to_text` escapes what is not UTF-8, and
// `path_from_text` undoes it.
TEST(BytePaths, EveryByteNameSurvivesTheTripThroughText) {
    // The last two names check that a name which already holds a character of the escape range, or
    // ends mid-sequence, still survives.
    const std::string names[] = {
        "/plain/ascii.mp3",
        "/中文/歌.flac",
        "/caf\xE9.mp3",                // Latin-1
        "/\xC0\xAF/\xED\xA0\x80.ogg",  // overlong slash, surrogate
        "/\xEE\xBE\x80-literal.mp3",   // a real character of the escape block
        "/cut\xE4\xB8",                // a sequence cut short at the end
    };
    for (const auto& bytes : names) {
        const std::string text = path_to_text(bytes);
        // Whatever went in, the text must be valid UTF-8, and it must decode back to the very same
        // bytes.
        EXPECT_TRUE(g_utf8_validate(text.data(), gssize(text.size()), nullptr)) << bytes;
        EXPECT_EQ(path_from_text(text), bytes);
    }
    // A name that is already valid UTF-8 passes through unchanged.
    EXPECT_EQ(path_to_text("/中文/歌.flac"), "/中文/歌.flac");
    // For display, an escaped byte is shown as U+FFFD, the replacement character, bytes EF BF BD.
    EXPECT_EQ(path_display_text(path_to_text("/caf\xE9.mp3")), "/caf\xEF\xBF\xBD.mp3");
}

// The escaped text from a scan is what the other commands receive.
TEST_F(LocalMeta, AFileWhoseNameIsNotUtf8StillParsesAndExportsItsCover) {
    const std::string root = make_dirs("");
    const std::string bytes = root + "/caf\xE9 \xFF.mp3";
    make_audio(bytes);
    const auto listed = scan(root);
    ASSERT_TRUE(listed.ok);
    ASSERT_EQ(listed.value.size(), 1u);
    const std::string text = listed.value[0]["path"];
    // The Latin-1 byte and 0xFF force escaping, so the text differs from the raw bytes.
    EXPECT_NE(text, bytes);
    const auto meta = harness.call("local_parse_meta", {{"filePath", text}});
    ASSERT_TRUE(meta.ok) << meta.error;
    EXPECT_EQ(meta.value["title"], "标题");
    const auto cover = harness.call("local_export_cover", {{"filePath", text}});
    ASSERT_TRUE(cover.ok) << cover.error;
    EXPECT_TRUE(fs::exists(cover.value.get<std::string>()));
}

// Many files in one call: each answers in its place as `local_parse_meta` answers it alone, so a
// hostile entry (a pipe that would hang a reader, a link loop, a device, a folder, a file the
// user never chose) is refused exactly as before and never costs the others their tags.
TEST_F(LocalMeta, BatchParseAnswersEachFileInOrderAsTheSingleParseDoes) {
    const std::string root = make_dirs("");
    const std::vector<std::string> titles = {"一", "two", "三", "four"};
    const std::vector<std::string> extensions = {".mp3", ".flac", ".m4a", ".ogg"};
    for (size_t i = 0; i < titles.size(); ++i)
        make_audio(root + "/source" + extensions[i], {.title = titles[i], .cover = false});
    std::vector<std::string> paths;
    std::vector<std::string> expected_titles;
    // Enough files to spread over several reading threads.
    for (size_t i = 0; i < 60; ++i) {
        // `(i * 7) % 4` cycles 0, 3, 2, 1, so neighbouring files come from different formats.
        const size_t source = (i * 7) % titles.size();
        const std::string path = root + "/t" + std::to_string(i) + extensions[source];
        fs::copy_file(root + "/source" + extensions[source], path);
        paths.push_back(path);
        expected_titles.push_back(titles[source]);
    }
    write_text(root + "/zero.mp3", "");
    ::mkfifo((root + "/pipe.mp3").c_str(), 0600);
    fs::create_symlink(root + "/loop-b.mp3", root + "/loop-a.mp3");
    fs::create_symlink(root + "/loop-a.mp3", root + "/loop-b.mp3");
    // This is a copy of a good file with every permission removed.
    write_text(root + "/locked.mp3", file_bytes(paths[0]));
    fs::permissions(root + "/locked.mp3", fs::perms::none);
    const std::vector<std::string> hostile = {
        root + "/zero.mp3",   root + "/pipe.mp3",
        root + "/loop-a.mp3", root + "/locked.mp3",
        root + "/none.mp3",   root,
        "/dev/zero",          "/etc/passwd",
        "relative.mp3",       "",
    };
    // Each insertion shifts the list, so inserting at i*6 leaves five good files between hostile
    // ones. Ten are inserted, making 70 paths.
    for (size_t i = 0; i < hostile.size(); ++i) paths.insert(paths.begin() + long(i * 6), hostile[i]);

    const auto batch = harness.call("local_parse_meta_batch", {{"filePaths", paths}});
    ASSERT_TRUE(batch.ok) << batch.error;
    // The answer has one entry per path, in the same place, even for duplicates and failures.
    ASSERT_EQ(batch.value.size(), paths.size());
    size_t tagged = 0;
    for (size_t i = 0; i < paths.size(); ++i) {
        const auto& result = batch.value[i];
        const auto single = harness.call("local_parse_meta", {{"filePath", paths[i]}});
        if (single.ok) {
            ASSERT_TRUE(result.contains("meta")) << paths[i] << ": " << result.dump();
            EXPECT_EQ(result["meta"], single.value) << paths[i];
        } else {
            // A failure is an object with only "error", holding the same text as the single call.
            EXPECT_EQ(result, Json({{"error", single.error}})) << paths[i];
            EXPECT_FALSE(single.error.empty()) << paths[i];
        }
        // `tagged` advances only over good paths, so titles must also come back in request order.
        const bool is_hostile = std::find(hostile.begin(), hostile.end(), paths[i]) != hostile.end();
        if (!is_hostile) {
            ASSERT_TRUE(result.contains("meta")) << paths[i] << ": " << result.dump();
            EXPECT_EQ(result["meta"]["title"], expected_titles[tagged++]) << paths[i];
        } else if (paths[i] != root + "/locked.mp3" || ::geteuid() != 0) {
            // A locked file stays readable only for a user who may read anything.
            EXPECT_TRUE(result.contains("error")) << paths[i] << ": " << result.dump();
        }
    }
    EXPECT_EQ(tagged, expected_titles.size());
}

// An empty list answers an empty array. 1000 paths are accepted and 1001 refused, with the bound
// named in the error.
TEST_F(LocalMeta, BatchParseTakesABoundedListAndNothingButTexts) {
    EXPECT_EQ(harness.call("local_parse_meta_batch", {{"filePaths", Json::array()}}).value, Json::array());
    const auto many = harness.call("local_parse_meta_batch", {{"filePaths", std::vector<std::string>(1001, "/x.mp3")}});
    EXPECT_FALSE(many.ok);
    EXPECT_NE(many.error.find("1000"), std::string::npos) << many.error;
    EXPECT_TRUE(harness.call("local_parse_meta_batch", {{"filePaths", std::vector<std::string>(1000, "/x.mp3")}}).ok);
    // A number among the paths, a bare string, and a missing key are each refused as a whole.
    EXPECT_FALSE(harness.call("local_parse_meta_batch", {{"filePaths", Json::array({"/a.mp3", 7})}}).ok);
    EXPECT_FALSE(harness.call("local_parse_meta_batch", {{"filePaths", "/a.mp3"}}).ok);
    EXPECT_FALSE(harness.call("local_parse_meta_batch", Json::object()).ok);
}

// Damaged files: truncated at many points, and valid headers followed by random bytes. Whatever
// the library makes of them, each call answers, and a failure carries a text.
// The tag library reads an MP4 file's atoms and ID3v2 chapter frames by recursion: each of these
// chains would end the player.
TEST_F(LocalMeta, AFileWithADeepChainOfNestedAtomsOrFramesIsRefusedByEveryReader) {
    const std::string root = make_dirs("");
    const std::string too_deep_mp4 = "MP4 文件已损坏：结构嵌套过深";
    const std::string too_deep_id3 = "ID3v2 标签已损坏：帧嵌套过深";
    struct Case {
        const char* name;
        std::function<std::string(const std::string&)> nest;
        const std::string& error;
    };
    // Each case nests 100000 levels. FLAC gets the ID3 tag in front of its bytes, and WAV gets it
    // inside an ID3 chunk.
    const std::vector<Case> cases = {
        {"deep.m4a", [](const std::string& bytes) { return with_nested_user_data(bytes, 100000); }, too_deep_mp4},
        {"chapters.mp3",
         [](const std::string& bytes) { return with_leading_tag(bytes, nested_chapters_tag(100000, "CHAP")); },
         too_deep_id3},
        {"contents.mp3",
         [](const std::string& bytes) { return with_leading_tag(bytes, nested_chapters_tag(100000, "CTOC")); },
         too_deep_id3},
        {"chapters.flac", [](const std::string& bytes) { return nested_chapters_tag(100000, "CHAP") + bytes; },
         too_deep_id3},
        {"chapters.wav",
         [](const std::string& bytes) { return with_id3_chunk(bytes, nested_chapters_tag(100000, "CHAP")); },
         too_deep_id3},
    };
    for (const auto& [name, nest, error] : cases) {
        SCOPED_TRACE(name);
        const std::string path = root + "/" + name;
        make_audio(path);
        write_text(path, nest(file_bytes(path)));
        // All three readers must refuse with the same text, not a crash.
        for (const char* command : {"local_parse_meta", "local_read_lyric", "local_export_cover"}) {
            SCOPED_TRACE(command);
            const auto reply = harness.call(command, {{"filePath", path}});
            EXPECT_FALSE(reply.ok);
            EXPECT_EQ(reply.error, error);
        }
        // Inside a batch the same refusal is one entry's "error"; the call itself succeeds.
        const auto batch = harness.call("local_parse_meta_batch", {{"filePaths", {path}}});
        ASSERT_TRUE(batch.ok) << batch.error;
        EXPECT_EQ(batch.value[0]["error"], error);
    }
}

// What each reader says is the reason a user can act on, in the UI's language.
TEST_F(LocalMeta, EveryReasonIsInChineseAndSaysItsCause) {
    const std::string root = make_dirs("");
    write_text(root + "/zero.mp3", "");
    write_text(root + "/page.txt", "<html>not audio</html>");
    ::mkfifo((root + "/pipe.mp3").c_str(), 0600);
    // A folder with an audio name counts as not a regular file, just like the pipe.
    make_dirs("folder.mp3");
    make_audio(root + "/locked.mp3");
    // With no permissions, a reader that is not root cannot open the file.
    fs::permissions(root + "/locked.mp3", fs::perms::none);
    struct Case {
        std::string name, reason;
    };
    std::vector<Case> cases = {
        {"zero.mp3", "文件为空"},     {"page.txt", "不支持的音频格式，或文件已损坏"},
        {"pipe.mp3", "不是普通文件"}, {"folder.mp3", "不是普通文件"},
        {"none.mp3", "文件不存在"},
    };
    // A locked file stays readable for a user who may read anything.
    if (::geteuid() != 0) cases.push_back({"locked.mp3", "没有访问该文件的权限"});
    // Each cause gets its own text, and every reader gives the same one.
    for (const auto& [name, reason] : cases) {
        SCOPED_TRACE(name);
        for (const char* command : {"local_parse_meta", "local_read_lyric", "local_export_cover"}) {
            SCOPED_TRACE(command);
            const auto reply = harness.call(command, {{"filePath", root + "/" + name}});
            EXPECT_FALSE(reply.ok);
            EXPECT_EQ(reply.error, reason);
        }
    }
    // The tag library takes a text under an MP3 name for an MP3 without audio: listed as a track, it
    // would never play.
    write_text(root + "/notes.mp3", "购物清单\n牛奶、面包、鸡蛋\n");
    // Its name and parse get past the format check. The error comes only from finding no audio
    // frames.
    EXPECT_EQ(harness.call("local_parse_meta", {{"filePath", root + "/notes.mp3"}}).error, "文件中没有音频数据");
}

// A title of megabytes (a damaged or hostile file) is kept only in part, cut between characters.
TEST_F(LocalMeta, ATagTextOfMegabytesIsCutToABoundedLength) {
    const std::string root = make_dirs("");
    make_audio(root + "/plain.mp3", {.cover = false});
    std::string title;
    while (title.size() < 3'000'000) title += "歌";
    // The leading 3 is ID3v2.4's UTF-8 encoding byte. The title runs to about three million bytes.
    const std::string text = "\x03" + title;  // UTF-8
    auto synchsafe = [](size_t size) {
        std::string out(4, '\0');
        for (size_t i = 0; i < 4; ++i) out[i] = char((size >> (21 - 7 * i)) & 0x7F);
        return out;
    };
    // The frame size is synchsafe, as in the cover test above.
    const std::string frame = "TIT2" + synchsafe(text.size()) + std::string(2, '\0') + text;
    const std::string tag = std::string("ID3\x04\0\0", 6) + synchsafe(frame.size()) + frame;
    write_text(root + "/long.mp3", with_leading_tag(file_bytes(root + "/plain.mp3"), tag));

    const auto single = harness.call("local_parse_meta", {{"filePath", root + "/long.mp3"}});
    ASSERT_TRUE(single.ok) << single.error;
    // 342 whole characters would be 1026 bytes, so the cut stops at 341, on a character boundary.
    const std::string kept = single.value["title"];
    // "歌" is three bytes: 341 whole ones fit.
    EXPECT_EQ(kept, title.substr(0, 341 * 3));
    const auto batch = harness.call("local_parse_meta_batch", {{"filePaths", {root + "/long.mp3"}}});
    ASSERT_TRUE(batch.ok) << batch.error;
    // The batch cuts the title the same way.
    EXPECT_EQ(batch.value[0]["meta"]["title"], kept);
}

TEST_F(LocalMeta, DamagedFilesGiveAnErrorTextAndNeverCrash) {
    const std::string root = make_dirs("");
    // A fixed seed damages the same bytes in every run, so a failure can be repeated.
    std::mt19937 random(20261213);
    write_text(root + "/zero.mp3", "");
    const auto zero = harness.call("local_parse_meta", {{"filePath", root + "/zero.mp3"}});
    EXPECT_FALSE(zero.ok);
    EXPECT_FALSE(zero.error.empty());
    const auto missing = harness.call("local_parse_meta", {{"filePath", root + "/none.mp3"}});
    EXPECT_FALSE(missing.ok);
    EXPECT_FALSE(missing.error.empty());

    for (const std::string extension : {".mp3", ".flac", ".m4a", ".ogg", ".opus", ".wav"}) {
        make_audio(root + "/whole" + extension);
        const std::string whole = file_bytes(root + "/whole" + extension);
        for (int round = 0; round < 12; ++round) {
            std::string damaged;
            // Even rounds cut the file at `cut`. Odd rounds keep a header of 64 + cut % 256 bytes,
            // no more than the whole file, then add 4096 random bytes. A cut of 1000 keeps 296
            // bytes.
            const size_t cut = std::uniform_int_distribution<size_t>(0, whole.size() - 1)(random);
            if (round % 2 == 0) {
                damaged = whole.substr(0, cut);
            } else {
                const size_t header = std::min<size_t>(whole.size(), 64 + cut % 256);
                damaged = whole.substr(0, header);
                for (size_t i = 0; i < 4096; ++i) damaged += char(random() & 0xFF);
            }
            const std::string path = root + "/damaged" + extension;
            write_text(path, damaged);
            for (const char* command : {"local_parse_meta", "local_read_lyric", "local_export_cover"}) {
                const auto reply = harness.call(command, {{"filePath", path}});
                // Only failures are checked: a success on damaged bytes is allowed. Each failure's
                // text must hold a byte of 0x80 or above, which is how Chinese text shows in
                // UTF-8.
                if (!reply.ok) {
                    // Never the tag library's or the system's English alone.
                    EXPECT_TRUE(
                        std::any_of(reply.error.begin(), reply.error.end(), [](char c) { return uint8_t(c) >= 0x80; }))
                        << command << " " << extension << " " << round << ": " << reply.error;
                }
            }
        }
    }
}

}  // namespace
}  // namespace ulvo::testing

#include "commands/library/audio_tag.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "audio_fixtures.hpp"
#include "commands/library/local_meta.hpp"
#include "commands/library/local_scan.hpp"
#include "commands/library/ogg_pages.hpp"
#include "commands/library/tag_workers.hpp"
#include "commands/network/network.hpp"
#include "fake_shell.hpp"
#include "http_fixture.hpp"
#include "lib/host_state.hpp"
#include "lib/regular_file.hpp"
#include "row_call.hpp"
#include "temp_dir.hpp"

namespace ulvo {
namespace {

using testing::FixtureReply;
using testing::FixtureRequest;
using testing::FixtureServer;

std::string run(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    const int status = ::pclose(pipe);
    EXPECT_EQ(WEXITSTATUS(status), 0) << command << "\n" << out;
    return out;
}

// The system's Python carries the Debian mutagen package.
// An independent reader's view of the file: the front cover's MIME type and bytes (hex) and the
// lyric, whichever frame or atom the format keeps them in.
constexpr const char* kReader = R"PY(
import base64, json, sys, mutagen
from mutagen.flac import Picture
f = mutagen.File(sys.argv[1])
cover, mime, lyric = None, None, None
name = type(f).__name__
if name == 'MP3':
    for frame in f.tags.getall('APIC'):
        if frame.type == 3: cover, mime = frame.data, frame.mime
    uslt = f.tags.getall('USLT')
    lyric = uslt[0].text if uslt else None
elif name == 'FLAC':
    for p in f.pictures:
        if p.type == 3: cover, mime = p.data, p.mime
    lyric = (f.tags or {}).get('LYRICS', [None])[0]
elif name == 'MP4':
    covr = f.tags.get('covr') if f.tags else None
    if covr: cover, mime = bytes(covr[0]), 'image/png' if covr[0].imageformat == 14 else 'image/jpeg'
    lyric = f.tags.get('\xa9lyr', [None])[0] if f.tags else None
else:
    for b64 in f.tags.get('metadata_block_picture', []):
        p = Picture(base64.b64decode(b64))
        if p.type == 3: cover, mime = p.data, p.mime
    lyric = f.tags.get('lyrics', [None])[0]
print(json.dumps({'format': name, 'cover': cover.hex() if cover else None, 'mime': mime, 'lyric': lyric}))
)PY";

const std::string kPng = std::string("\x89PNG\r\n\x1A\n", 8) + "fake picture bytes";
const std::string kLyric = "[00:01.00]第一行 歌词\n[00:02.00]second line";

std::string hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) (out += digits[c >> 4]) += digits[c & 15];
    return out;
}

// Byte surgery on a real m4a: ffmpeg writes ftyp, free, mdat, then moov holding udta, meta and the
// tag list "ilst". Each atom starts with its size (32 bits, big-endian) and its type.
uint32_t atom_size(const std::string& bytes, size_t at) {
    uint32_t size = 0;
    for (size_t i = 0; i < 4; ++i) size = (size << 8) | uint8_t(bytes[at + i]);
    return size;
}

void set_atom_size(std::string& bytes, size_t at, uint32_t size) {
    for (size_t i = 0; i < 4; ++i) bytes[at + i] = char(size >> (24 - 8 * i));
}

// Where the (first) atom of type `type` starts.
size_t atom_at(const std::string& bytes, const std::string& type) {
    const auto found = bytes.find(type);
    EXPECT_NE(found, std::string::npos) << type;
    return found - 4;
}

// Puts `atom` right after the tag list, growing the atoms that hold it so every size still adds up.
std::string with_atom_after_tag_list(std::string bytes, const std::string& atom) {
    const size_t ilst = atom_at(bytes, "ilst");
    bytes.insert(ilst + atom_size(bytes, ilst), atom);
    for (const char* holder : {"moov", "udta", "meta"}) {
        const size_t at = atom_at(bytes, holder);
        set_atom_size(bytes, at, atom_size(bytes, at) + uint32_t(atom.size()));
    }
    return bytes;
}

uint32_t little_endian(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (size_t i = 4; i-- > 0;) value = (value << 8) | uint8_t(bytes[at + i]);
    return value;
}

// An Ogg page's checksum, over the page with its checksum field zeroed.
void reseal_ogg_page(std::string& bytes, size_t inside) {
    const size_t page = bytes.rfind("OggS", inside);
    size_t length = 27 + uint8_t(bytes[page + 26]);
    for (size_t i = 0; i < uint8_t(bytes[page + 26]); ++i) length += uint8_t(bytes[page + 27 + i]);
    for (size_t i = 22; i < 26; ++i) bytes[page + i] = 0;
    uint32_t crc = 0;
    for (size_t i = 0; i < length; ++i) {
        crc ^= uint32_t(uint8_t(bytes[page + i])) << 24;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    for (size_t i = 0; i < 4; ++i) bytes[page + 22 + i] = char(crc >> (8 * i));
}

std::string mp4_atom(const std::string& type, const std::string& payload) {
    std::string atom(4, '\0');
    set_atom_size(atom, 0, uint32_t(8 + payload.size()));
    return atom + type + payload;
}

// A tag list item holding one datum of `type` (1 text, 13 JPEG, 21 integer, ...).
std::string mp4_datum(uint8_t type, const std::string& content) {
    return mp4_atom("data", std::string("\0\0\0", 3) + char(type) + std::string(4, '\0') + content);
}

// Puts `item` at the end of the tag list, growing the atoms that hold it.
std::string with_item_in_tag_list(std::string bytes, const std::string& item) {
    const size_t ilst = atom_at(bytes, "ilst");
    bytes.insert(ilst + atom_size(bytes, ilst), item);
    for (const char* holder : {"moov", "udta", "meta", "ilst"}) {
        const size_t at = atom_at(bytes, holder);
        set_atom_size(bytes, at, atom_size(bytes, at) + uint32_t(item.size()));
    }
    return bytes;
}

// An ID3v2 frame of version 2 (three-letter names, three-byte sizes), 3 or 4.
std::string id3_frame(int version, const std::string& id, const std::string& content) {
    std::string size;
    const size_t length = content.size();
    if (version == 2) {
        for (int shift = 16; shift >= 0; shift -= 8) size += char(length >> shift);
        return id + size + content;
    }
    for (int shift = 21, plain = 24; plain >= 0; shift -= 7, plain -= 8)
        size += version == 4 ? char((length >> shift) & 0x7F) : char(length >> plain);
    return id + size + std::string(2, '\0') + content;
}

std::string id3_tag(int version, const std::string& frames) {
    std::string tag = std::string("ID3", 3) + char(version) + std::string(2, '\0');
    for (int shift = 21; shift >= 0; shift -= 7) tag += char((frames.size() >> shift) & 0x7F);
    return tag + frames;
}

std::string base64(const std::string& bytes) {
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t at = 0; at < bytes.size(); at += 3) {
        const size_t count = std::min<size_t>(3, bytes.size() - at);
        uint32_t group = 0;
        for (size_t i = 0; i < 3; ++i) group = (group << 8) | (i < count ? uint8_t(bytes[at + i]) : 0);
        for (size_t i = 0; i < 4; ++i) out += i <= count ? digits[(group >> (18 - 6 * i)) & 63] : '=';
    }
    return out;
}

std::string big_endian_u32(uint32_t value) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) out += char(value >> shift);
    return out;
}

std::string little_endian_u32(uint32_t value) {
    std::string out;
    for (int shift = 0; shift < 32; shift += 8) out += char(value >> shift);
    return out;
}

// A FLAC file with a Vorbis comment block of `fields` right after its stream information, the
// comment blocks it had kept (`keep`) or dropped.
std::string with_flac_comment_block(const std::string& bytes, const std::vector<std::string>& fields, bool keep) {
    std::string comment = little_endian_u32(1) + "x" + little_endian_u32(uint32_t(fields.size()));
    for (const auto& field : fields) comment += little_endian_u32(uint32_t(field.size())) + field;
    std::vector<std::pair<uint8_t, std::string>> blocks;
    size_t at = 4;
    while (true) {
        const uint8_t type = uint8_t(bytes[at]) & 0x7F;
        const bool last = (uint8_t(bytes[at]) & 0x80) != 0;
        const size_t length = atom_size(bytes, at) & 0xFFFFFF;
        if (type != 4 || keep) blocks.push_back({type, bytes.substr(at + 4, length)});
        at += 4 + length;
        if (last) break;
    }
    blocks.insert(blocks.begin() + 1, {uint8_t(4), comment});
    std::string out = "fLaC";
    for (size_t i = 0; i < blocks.size(); ++i) {
        const auto& [type, content] = blocks[i];
        out += char(type | (i + 1 == blocks.size() ? 0x80 : 0));
        out += big_endian_u32(uint32_t(content.size())).substr(1);
        out += content;
    }
    return out + bytes.substr(at);
}

// A Vorbis comment whose field count says 255 while it holds only the fields it had: for FLAC the
// comment block, for Ogg the packet after `signature`.
std::string with_comment_count_255(std::string bytes, const std::string& signature) {
    size_t comment = 0;
    if (signature == "fLaC") {
        size_t at = 4;
        while ((uint8_t(bytes[at]) & 0x7F) != 4) at += 4 + (atom_size(bytes, at) & 0xFFFFFF);
        comment = at + 4;
    } else {
        comment = bytes.find(signature) + signature.size();
    }
    const size_t count = comment + 4 + little_endian(bytes, comment);
    EXPECT_LT(little_endian(bytes, count), 255u);
    bytes[count] = char(255);
    if (signature != "fLaC") reseal_ogg_page(bytes, count);
    return bytes;
}

// The comment entry that starts with `field` (any case) turned into one without "=": the same
// length, so every size around it still holds; an Ogg page gets its checksum again.
std::string without_equals_sign(std::string bytes, const std::string& field) {
    std::string lower = bytes;
    for (auto& c : lower) c = char(std::tolower(uint8_t(c)));
    const size_t at = lower.find(field);
    EXPECT_NE(at, std::string::npos) << field;
    bytes[at + field.size() - 1] = '_';
    if (bytes.rfind("OggS", 0) == 0) reseal_ogg_page(bytes, at);
    return bytes;
}

// The comment entry that starts with `field` (any case) given a length of about 2 GB.
std::string with_entry_length_past_its_block(std::string bytes, const std::string& field) {
    std::string lower = bytes;
    for (auto& c : lower) c = char(std::tolower(uint8_t(c)));
    const size_t at = lower.find(field);
    EXPECT_NE(at, std::string::npos) << field;
    bytes[at - 1] = '\x74';
    if (bytes.rfind("OggS", 0) == 0) reseal_ogg_page(bytes, at);
    return bytes;
}

std::vector<std::string> working_copies(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().rfind(".ulvo-tag-", 0) == 0) names.push_back(entry.path().filename());
    return names;
}

class AudioTag : public ::testing::Test {
  protected:
    AudioTag() {
        host.manage<HttpBridgeState>();
        host.manage<TagState>();
        std::ofstream(dir / "reader.py") << kReader;
    }

    // A tone in the container the extension names, one second unless said otherwise.
    std::string make_track(const std::string& extension, const std::string& codec, const std::string& options = "",
                           int seconds = 1) {
        const std::string path = dir / ("track." + extension);
        run("ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=" + std::to_string(seconds) + " -c:a " + codec +
            " " + options + " '" + path + "'");
        return path;
    }

    // ffmpeg's digest of the decoded audio: the same after a write that left the audio alone.
    std::string decoded_md5(const std::string& path) {
        return run("ffmpeg -v fatal -i '" + path + "' -map 0:a -f md5 -");
    }

    Json read_tags(const std::string& path) {
        return Json::parse(run("/usr/bin/python3 '" + (dir / "reader.py") + "' '" + path + "'"));
    }

    CommandResult write(const Json& args) {
        return testing::call_row(audio_tag_commands(), "write_audio_meta", args, ctx);
    }

    FixtureServer server{[](const FixtureRequest& request) {
        if (request.target == "/missing.png") return FixtureReply{.status = 404, .body = "no"};
        if (request.target == "/large.jpg") {
            FixtureReply reply;
            reply.pattern_bytes = 16 * 1024 * 1024 + 512 * 1024;
            return reply;
        }
        if (request.target == "/huge.jpg") {
            FixtureReply reply;
            reply.pattern_bytes = 20 * 1024 * 1024 + 1;
            return reply;
        }
        // Declared as an octet stream: the picture's own signature names its type.
        return FixtureReply{.headers = {{"Content-Type", "application/octet-stream"}}, .body = kPng};
    }};
    testing::TempDir dir;
    testing::FakeShell shell;
    HostState host{shell, AppPaths{}};
    CommandContext ctx{"main", host};
};

struct Format {
    const char* extension;
    const char* codec;
};

class AudioTagFormat : public AudioTag, public ::testing::WithParamInterface<Format> {};

TEST_P(AudioTagFormat, CoverAndLyricLandInTheFormatsOwnItems) {
    const auto path = make_track(GetParam().extension, GetParam().codec);
    const std::string audio = decoded_md5(path);
    auto result = write({{"filePath", path}, {"coverUrl", server.url("/cover?size=500")}, {"lyrics", kLyric}});
    ASSERT_TRUE(result.ok()) << result.error();
    const auto tags = read_tags(path);
    EXPECT_EQ(tags["cover"], hex(kPng));
    EXPECT_EQ(tags["mime"], "image/png");
    EXPECT_EQ(tags["lyric"], kLyric);
    // Writing again replaces the cover instead of adding a second one.
    ASSERT_TRUE(write({{"filePath", path}, {"coverUrl", server.url("/cover")}}).ok());
    EXPECT_EQ(read_tags(path)["lyric"], kLyric);
    EXPECT_EQ(decoded_md5(path), audio);
    EXPECT_TRUE(working_copies(dir.path()).empty());
}

INSTANTIATE_TEST_SUITE_P(EachFormat, AudioTagFormat,
                         ::testing::Values(Format{"mp3", "libmp3lame"}, Format{"flac", "flac"}, Format{"m4a", "aac"},
                                           Format{"ogg", "libvorbis"}, Format{"opus", "libopus"}),
                         [](const auto& info) { return std::string(info.param.extension); });

TEST_F(AudioTag, AMissingOrOversizedCoverStillWritesTheLyric) {
    const auto path = make_track("mp3", "libmp3lame");
    for (const char* cover : {"/missing.png", "/huge.jpg"}) {
        SCOPED_TRACE(cover);
        ASSERT_TRUE(write({{"filePath", path}, {"coverUrl", server.url(cover)}, {"lyrics", kLyric}}).ok());
        const auto tags = read_tags(path);
        EXPECT_EQ(tags["cover"], nullptr);
        EXPECT_EQ(tags["lyric"], kLyric);
    }
}

TEST_F(AudioTag, NothingToWriteLeavesTheFileUnopened) {
    const std::string missing = dir / "absent.mp3";
    EXPECT_TRUE(write({{"filePath", missing}, {"lyrics", " \n\t"}}).ok());
    EXPECT_TRUE(write({{"filePath", missing}, {"coverUrl", "ftp://example.org/a.jpg"}}).ok());
    EXPECT_FALSE(write({{"filePath", missing}, {"lyrics", "text"}}).ok());
}

TEST_F(AudioTag, AFileThatIsNotAudioIsReportedAndKept) {
    const std::string path = dir / "page.mp3";
    std::ofstream(path) << "<html>not audio</html>";
    EXPECT_FALSE(write({{"filePath", path}, {"lyrics", "text"}}).ok());
    std::ifstream in(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "<html>not audio</html>");
}

TEST_F(AudioTag, AFifoOrFolderUnderAnAudioNameIsRefusedAtOnce) {
    // Nobody ever opens the FIFO's other end: a blocking open would never come back.
    const std::string fifo = dir / "pipe.mp3";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = dir / "folder.flac";
    std::filesystem::create_directory(folder);
    for (const auto& path : {fifo, folder}) {
        SCOPED_TRACE(path);
        const auto result = write({{"filePath", path}, {"lyrics", kLyric}});
        EXPECT_EQ(result.error(), "无法读取音频文件（不是普通文件），未写入标签：" + path);
    }
    struct stat info {};
    ASSERT_EQ(::stat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    // No working copy is left behind either.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 3u);  // reader.py, the FIFO and the folder
}

// Each damaged m4a reads fine, and the tag library would have saved it: as a file of a quarter
// gigabyte (the padding's declared size written out), or with "chunk offsets" written past the
// table over the atoms behind it, the file grown and its tags lost.
TEST_F(AudioTag, AnM4aWhoseAtomSizesDoNotAddUpIsRefusedAndKept) {
    const auto path = make_track("m4a", "aac");
    const std::string good = testing::read_text(path);
    struct Case {
        const char* name;
        std::function<std::string(std::string)> damage;
    };
    const std::vector<Case> cases = {
        {"padding after the tag list declaring 256 MB",
         [](std::string bytes) {
             return with_atom_after_tag_list(bytes, std::string("\x0F\xFF\xFF\xFF"
                                                                "free",
                                                                8));
         }},
        {"chunk offset table counting 65536 entries",
         [](std::string bytes) {
             set_atom_size(bytes, atom_at(bytes, "stco") + 12, 0x10000);
             return bytes;
         }},
        // Reads as before; the save then overwrote the atoms behind the table, tags and lyric lost.
        {"chunk offset table counting one entry more than it holds",
         [](std::string bytes) {
             const size_t count = atom_at(bytes, "stco") + 12;
             set_atom_size(bytes, count, atom_size(bytes, count) + 1);
             return bytes;
         }},
    };
    for (const auto& [name, damage] : cases) {
        SCOPED_TRACE(name);
        const std::string damaged = damage(good);
        testing::write_text(path, damaged);
        const auto result = write({{"filePath", path}, {"lyrics", kLyric}});
        EXPECT_EQ(result.error(), "音频文件结构异常，未写入标签：" + path);
        EXPECT_EQ(testing::read_text(path), damaged);
        EXPECT_TRUE(working_copies(dir.path()).empty());
    }
}

// Each file reads and plays, but the tag library would have saved it with what it cannot read lost:
// tags other readers see, bytes of the audio, or where the audio of a fragment lies.
TEST_F(AudioTag, AWriteThatWouldLoseTagsOrChangeTheAudioIsRefusedAndKept) {
    const std::string tagged = "-metadata title=标题 -metadata artist=歌手 -metadata album=专辑";
    struct Case {
        const char* name;
        Format format;
        std::string options;
        int seconds;
        std::function<std::string(std::string)> damage;
        const char* error;
    };
    const auto unchanged = [](std::string bytes) { return bytes; };
    const std::vector<Case> cases = {
        // Two fragments whose headers carry absolute base offsets: the save moved only one of them.
        {"fragmented MP4",
         {"m4a", "aac"},
         "-movflags frag_keyframe -frag_duration 1000000",
         3,
         unchanged,
         "写入标签会改动音频数据，未写入标签："},
        {"ID3v2.4 header announcing a footer that is not there",
         {"mp3", "libmp3lame"},
         tagged,
         1,
         [](std::string bytes) {
             bytes[5] = char(uint8_t(bytes[5]) | 0x10);
             return bytes;
         },
         "写入标签会改动音频数据，未写入标签："},
        {"FLAC comment counting 255 fields",
         {"flac", "flac"},
         tagged,
         1,
         [](std::string bytes) { return with_comment_count_255(bytes, "fLaC"); },
         "音频文件中有无法读取的标签，写入会使其丢失，未写入标签："},
        {"Ogg Vorbis comment counting 255 fields",
         {"ogg", "libvorbis"},
         tagged,
         1,
         [](std::string bytes) { return with_comment_count_255(bytes, "\x03vorbis"); },
         "音频文件中有无法读取的标签，写入会使其丢失，未写入标签："},
        {"Opus comment counting 255 fields",
         {"opus", "libopus"},
         tagged,
         1,
         [](std::string bytes) { return with_comment_count_255(bytes, "OpusTags"); },
         "音频文件中有无法读取的标签，写入会使其丢失，未写入标签："},
        {"encrypted ID3v2.3 album frame",
         {"mp3", "libmp3lame"},
         tagged + " -id3v2_version 3",
         1,
         [](std::string bytes) {
             const size_t frame = bytes.find("TALB");
             bytes[frame + 9] = char(uint8_t(bytes[frame + 9]) | 0x40);
             return bytes;
         },
         "音频文件中有无法读取的标签，写入会使其丢失，未写入标签："},
        {"ID3v2.4 title whose UTF-8 is broken",
         {"mp3", "libmp3lame"},
         tagged,
         1,
         [](std::string bytes) {
             const size_t text = bytes.find("TIT2") + 11;
             EXPECT_EQ(bytes.substr(text, 3), "标");
             bytes[text] = '\xFF';
             return bytes;
         },
         "音频文件中有无法读取的标签，写入会使其丢失，未写入标签："},
        // The tag library stops at the frame and drops it and every frame after it.
        {"ID3v2.3 frame whose name the tag library does not take, before the album",
         {"mp3", "libmp3lame"},
         tagged + " -id3v2_version 3",
         1,
         [](std::string bytes) {
             const size_t frame = bytes.find("TPE1");
             EXPECT_LT(frame, bytes.find("TALB"));
             bytes[frame + 3] = '\x7F';
             return bytes;
         },
         "音频文件中有无法读取的标签，写入会使其丢失，未写入标签："},
        // The tag library reads it as another text, and would save that.
        {"MP4 album whose text is not UTF-8",
         {"m4a", "aac"},
         tagged,
         1,
         [](std::string bytes) {
             const size_t text = bytes.find("\251alb") + 20;
             EXPECT_EQ(bytes.substr(text, 3), "专");
             bytes[text] = '\xFF';
             return bytes;
         },
         "音频文件中有无法读取的标签，写入会使其丢失，未写入标签："},
        {"MP4 title held in data of an unknown type",
         {"m4a", "aac"},
         tagged,
         1,
         [](std::string bytes) {
             const size_t type = bytes.find("\251nam") + 12;
             EXPECT_EQ(bytes.substr(type - 4, 4), "data");
             bytes[type + 3] = char(99);
             return bytes;
         },
         "音频文件中有无法读取的标签，写入会使其丢失，未写入标签："},
        // A lyric-only write: every item it does not set must come out with the same value.
        {"MP4 cover of data type 21",
         {"m4a", "aac"},
         tagged,
         1,
         [](std::string bytes) { return with_item_in_tag_list(bytes, mp4_atom("covr", mp4_datum(21, kPng))); },
         "音频文件中有无法读取的标签，写入会使其丢失，未写入标签："},
        {"MP4 cover that starts with a name atom",
         {"m4a", "aac"},
         tagged,
         1,
         [](std::string bytes) {
             return with_item_in_tag_list(
                 bytes, mp4_atom("covr", mp4_atom("name", std::string(4, '\0') + "cover") + mp4_datum(14, kPng)));
         },
         "音频文件中有无法读取的标签，写入会使其丢失，未写入标签："},
        {"MP4 tempo of four bytes",
         {"m4a", "aac"},
         tagged,
         1,
         [](std::string bytes) {
             return with_item_in_tag_list(bytes, mp4_atom("tmpo", mp4_datum(21, big_endian_u32(100000))));
         },
         "音频文件中有无法读取的标签，写入会使其丢失，未写入标签："},
        {"ID3v2.2 tag",
         {"mp3", "libmp3lame"},
         "",
         1,
         [](std::string bytes) {
             const std::string frames =
                 id3_frame(2, "TT2", std::string("\0标题", 1 + 6)) + id3_frame(2, "TP1", std::string("\0Artist", 7)) +
                 id3_frame(2, "TAL", std::string("\0Album", 6)) +
                 id3_frame(2, "COM", std::string("\0eng\0comment", 12)) + id3_frame(2, "TDA", std::string("\01503", 5));
             return testing::with_leading_tag(bytes, id3_tag(2, frames));
         },
         "音频文件的 ID3v2.2 标签改写后会丢失内容，未写入标签："},
        {"FLAC with a second comment block",
         {"flac", "flac"},
         tagged,
         1,
         [](std::string bytes) {
             return with_flac_comment_block(bytes, {"ALBUMARTIST=乐队", "GENRE=Pop"}, true);
         },
         "音频文件中有无法读取的标签，写入会使其丢失，未写入标签："},
        {"FLAC comment picture in line-wrapped base64",
         {"flac", "flac"},
         tagged,
         1,
         [](std::string bytes) {
             std::string picture = big_endian_u32(3) + big_endian_u32(9) + "image/png" + big_endian_u32(0) +
                                   std::string(16, '\0') + big_endian_u32(uint32_t(kPng.size())) + kPng;
             std::string wrapped = base64(picture);
             for (size_t at = 20; at < wrapped.size(); at += 21) wrapped.insert(at, "\n");
             return with_flac_comment_block(bytes, {"TITLE=标题", "METADATA_BLOCK_PICTURE=" + wrapped}, false);
         },
         "音频文件中有无法读取的标签，写入会使其丢失，未写入标签："},
        {"ID3v2.4 play counter over 32 bits",
         {"mp3", "libmp3lame"},
         "",
         1,
         [](std::string bytes) {
             const std::string frames = id3_frame(4, "TIT2", std::string("\3标题", 7)) +
                                        id3_frame(4, "POPM", std::string("a@b\0\xC8\x01\0\0\0\0", 10));
             return testing::with_leading_tag(bytes, id3_tag(4, frames));
         },
         "音频文件中有无法读取的标签，写入会使其丢失，未写入标签："},
        // The tag library reads this frame and every frame after it from where the size points.
        {"ID3v2.3 artist frame whose size runs past the tag",
         {"mp3", "libmp3lame"},
         tagged + " -id3v2_version 3",
         1,
         [](std::string bytes) {
             bytes[bytes.find("TPE1") + 4] = '\x7F';
             return bytes;
         },
         "音频文件结构异常，未写入标签："},
        {"ID3v2.3 first frame whose size runs past the tag",
         {"mp3", "libmp3lame"},
         tagged + " -id3v2_version 3",
         1,
         [](std::string bytes) {
             bytes[14] = '\x7F';
             return bytes;
         },
         "音频文件结构异常，未写入标签："},
        {"ID3v2.4 frames behind a frame whose name starts with a zero",
         {"mp3", "libmp3lame"},
         tagged,
         1,
         [](std::string bytes) {
             bytes[bytes.find("TALB")] = '\0';
             return bytes;
         },
         "音频文件结构异常，未写入标签："},
        // Other readers do not take this for a tag, and decode it as audio.
        {"ID3v2.3 header with a revision of 0xFF",
         {"mp3", "libmp3lame"},
         tagged + " -id3v2_version 3",
         1,
         [](std::string bytes) {
             bytes[4] = '\xFF';
             return bytes;
         },
         "音频文件结构异常，未写入标签："},
        // The tag library reads it as a version it knows, and drops what does not fit.
        {"ID3v2 header of version 0",
         {"mp3", "libmp3lame"},
         tagged,
         1,
         [](std::string bytes) {
             bytes[3] = '\0';
             return bytes;
         },
         "音频文件结构异常，未写入标签："},
        // An entry without "=" names no field, but it is the file's: the tag library drops it.
        {"FLAC comment entry without a name",
         {"flac", "flac"},
         tagged,
         1,
         [](std::string bytes) { return without_equals_sign(bytes, "artist="); },
         "音频文件中有无法读取的标签，写入会使其丢失，未写入标签："},
        {"Ogg Vorbis comment entry without a name",
         {"ogg", "libvorbis"},
         tagged,
         1,
         [](std::string bytes) { return without_equals_sign(bytes, "artist="); },
         "音频文件中有无法读取的标签，写入会使其丢失，未写入标签："},
        {"Opus comment entry without a name",
         {"opus", "libopus"},
         tagged,
         1,
         [](std::string bytes) { return without_equals_sign(bytes, "artist="); },
         "音频文件中有无法读取的标签，写入会使其丢失，未写入标签："},
        {"FLAC comment entry whose length runs past the block",
         {"flac", "flac"},
         tagged,
         1,
         [](std::string bytes) { return with_entry_length_past_its_block(bytes, "artist="); },
         "音频文件中有无法读取的标签，写入会使其丢失，未写入标签："},
        {"Opus comment entry whose length runs past the packet",
         {"opus", "libopus"},
         tagged,
         1,
         [](std::string bytes) { return with_entry_length_past_its_block(bytes, "artist="); },
         "音频文件中有无法读取的标签，写入会使其丢失，未写入标签："},
        {"ID3v2.4 comment whose UTF-8 is broken",
         {"mp3", "libmp3lame"},
         "",
         1,
         [](std::string bytes) {
             const std::string frames = id3_frame(4, "TIT2", std::string("\3标题", 7)) +
                                        id3_frame(4, "COMM", std::string("\3eng\0\xFF\xFE bad", 11));
             return testing::with_leading_tag(bytes, id3_tag(4, frames));
         },
         "音频文件中有无法读取的标签，写入会使其丢失，未写入标签："},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const auto path = make_track(test.format.extension, test.format.codec, test.options, test.seconds);
        const std::string damaged = test.damage(testing::read_text(path));
        testing::write_text(path, damaged);
        const auto result = write({{"filePath", path}, {"lyrics", kLyric}});
        EXPECT_EQ(result.error(), test.error + path);
        EXPECT_TRUE(testing::read_text(path) == damaged) << "the file was changed";
        EXPECT_TRUE(working_copies(dir.path()).empty());
    }
}

// The tag library reads an MP4 file's atoms and ID3v2 chapter frames by recursion; the chain
// would end the process.
TEST_F(AudioTag, AFileWithADeepChainOfNestedAtomsOrFramesIsRefusedBeforeAnythingReadsIt) {
    for (const Format format : {Format{"m4a", "aac"}, Format{"mp3", "libmp3lame"}}) {
        SCOPED_TRACE(format.extension);
        const auto path = make_track(format.extension, format.codec);
        const std::string bytes = testing::read_text(path);
        const std::string damaged =
            format.extension == std::string("m4a")
                ? testing::with_nested_user_data(bytes, 100000)
                : testing::with_leading_tag(bytes, testing::nested_chapters_tag(100000, "CHAP"));
        testing::write_text(path, damaged);
        EXPECT_EQ(write({{"filePath", path}, {"lyrics", kLyric}}).error(), "音频文件结构异常，未写入标签：" + path);
        EXPECT_TRUE(testing::read_text(path) == damaged) << "the file was changed";
        EXPECT_TRUE(working_copies(dir.path()).empty());
    }
}

// ID3v2.3 keeps a date in three frames, which the tag library reads as one; saved in the tag's own
// version they come out as the same three.
TEST_F(AudioTag, AnId3v23DateInYearDayAndTimeFramesSurvivesALyricWrite) {
    const auto path = make_track("mp3", "libmp3lame");
    const std::string frames = id3_frame(3, "TIT2", std::string("\0Title", 6)) +
                               id3_frame(3, "TYER",
                                         std::string("\0"
                                                     "2020",
                                                     5)) +
                               id3_frame(3, "TDAT",
                                         std::string("\0"
                                                     "1503",
                                                     5)) +
                               id3_frame(3, "TIME",
                                         std::string("\0"
                                                     "1230",
                                                     5));
    testing::write_text(path, testing::with_leading_tag(testing::read_text(path), id3_tag(3, frames)));
    const auto date = [&] { return run("ffprobe -v error -show_entries format_tags=date -of csv=p=0 '" + path + "'"); };
    const std::string before = date();
    EXPECT_EQ(before, "2020-03-15 12:30\n");
    const auto result = write({{"filePath", path}, {"lyrics", kLyric}});
    ASSERT_TRUE(result.ok()) << result.error();
    const std::string bytes = testing::read_text(path);
    EXPECT_EQ(bytes[3], 3);
    for (const char* frame : {"TYER", "TDAT", "TIME"}) EXPECT_NE(bytes.find(frame), std::string::npos) << frame;
    EXPECT_EQ(date(), before);
    EXPECT_EQ(read_tags(path)["lyric"], kLyric);
}

// The tag library would rewrite an ID3v2.3 tag in front of a FLAC stream as version 2.4: a frame
// that version lacks dropped, a genre number or a date turned into another form, text in an
// encoding it does not know emptied.
TEST_F(AudioTag, AnId3v23TagInFrontOfAFlacStreamIsKeptByteForByte) {
    const auto path = make_track("flac", "flac", "-metadata title=标题");
    const auto text = [](const std::string& value) { return std::string(1, '\0') + value; };
    const std::string tag =
        id3_tag(3, id3_frame(3, "TRDA", text("March 4th")) + id3_frame(3, "TCON", text("(17)Rock")) +
                       id3_frame(3, "TYER", text("2020")) + id3_frame(3, "TDAT", text("0403")) +
                       id3_frame(3, "TIME", text("1230")) + id3_frame(3, "TORY", text("1999")) +
                       id3_frame(3, "IPLS", text(std::string("producer\0Someone", 16))) +
                       id3_frame(3, "TIT3", std::string("\x07subtitle", 9)));
    testing::write_text(path, tag + testing::read_text(path));
    const std::string audio = decoded_md5(path);
    const auto result = write({{"filePath", path}, {"lyrics", kLyric}, {"coverUrl", server.url("/cover")}});
    ASSERT_TRUE(result.ok()) << result.error();
    const std::string bytes = testing::read_text(path);
    EXPECT_TRUE(bytes.substr(0, tag.size()) == tag) << "the ID3v2 tag was changed";
    EXPECT_EQ(bytes.substr(tag.size(), 4), "fLaC");
    const auto tags = read_tags(path);
    EXPECT_EQ(tags["lyric"], kLyric);
    EXPECT_EQ(tags["cover"], hex(kPng));
    EXPECT_EQ(decoded_md5(path), audio);
}

// What an independent reader sees of an MP3's chapters: each chapter and table of contents with its
// times or entries and the frames inside it.
constexpr const char* kChapters = R"PY(
import json, sys
from mutagen.id3 import ID3
tags = ID3(sys.argv[1])
out = []
for frame in tags.getall('CHAP') + tags.getall('CTOC'):
    fields = {k: v for k, v in vars(frame).items() if k != 'sub_frames'}
    fields['child_element_ids'] = list(fields.get('child_element_ids', []))
    fields['flags'] = int(fields.get('flags', 0))
    out.append([frame.FrameID, fields, sorted(repr(sub) for sub in frame.sub_frames.values())])
print(json.dumps(sorted(out, key=str), default=str))
)PY";

// Chapters as mutagen writes them: a table of contents and two chapters, each with a title.
constexpr const char* kAddChapters = R"PY(
import sys
from mutagen.id3 import ID3, CHAP, CTOC, CTOCFlags, TIT2
tags = ID3()
tags.add(CTOC(element_id='toc', flags=CTOCFlags.TOP_LEVEL | CTOCFlags.ORDERED, child_element_ids=['c1', 'c2'],
              sub_frames=[TIT2(text=['目录'])]))
tags.add(CHAP(element_id='c1', start_time=0, end_time=500, sub_frames=[TIT2(text=['第一章'])]))
tags.add(CHAP(element_id='c2', start_time=500, end_time=1000, sub_frames=[TIT2(text=['Chapter 2'])]))
tags.save(sys.argv[1], v2_version=int(sys.argv[2]))
)PY";

// A lyric write to an MP3 keeps an ID3v1 tag behind the audio and the chapter frames other tools
// wrote.
TEST_F(AudioTag, AnMp3WithOnlyAnId3v1TagOrWithChaptersTakesALyricAndKeepsThem) {
    std::ofstream(dir / "chapters.py") << kChapters;
    std::ofstream(dir / "add_chapters.py") << kAddChapters;
    std::ofstream(dir / "chapters.txt") << ";FFMETADATA1\ntitle=标题\n"
                                           "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=500\ntitle=第一章\n"
                                           "[CHAPTER]\nTIMEBASE=1/1000\nSTART=500\nEND=1000\ntitle=Chapter 2\n";
    const std::string path = dir / "track.mp3";
    const auto bare = [&] {
        run("ffmpeg -v error -y -f lavfi -i sine=d=1 -c:a libmp3lame -id3v2_version 0 '" + path + "'");
    };
    const auto chapters = [&] { return run("/usr/bin/python3 '" + (dir / "chapters.py") + "' '" + path + "'"); };
    std::string v1(128, '\0');
    v1.replace(0, 3, "TAG");
    v1.replace(3, 5, "Title");
    v1.replace(33, 6, "Artist");
    v1[127] = char(17);
    const std::vector<std::pair<std::string, std::function<void()>>> cases = {
        {"ID3v1 only",
         [&] {
             bare();
             testing::write_text(path, testing::read_text(path) + v1);
         }},
        {"chapters by ffmpeg",
         [&] {
             run("ffmpeg -v error -y -f lavfi -i sine=d=1 -i '" + (dir / "chapters.txt") +
                 "' -map 0 -map_metadata 1 -map_chapters 1 -c:a libmp3lame '" + path + "'");
         }},
        {"ID3v2.3 chapters by mutagen, with an ID3v1 tag",
         [&] {
             bare();
             testing::write_text(path, testing::read_text(path) + v1);
             run("/usr/bin/python3 '" + (dir / "add_chapters.py") + "' '" + path + "' 3");
         }},
        {"ID3v2.4 chapters by mutagen",
         [&] {
             bare();
             run("/usr/bin/python3 '" + (dir / "add_chapters.py") + "' '" + path + "' 4");
         }},
    };
    for (const auto& [name, make] : cases) {
        SCOPED_TRACE(name);
        make();
        const std::string before = testing::read_text(path);
        const std::string chapters_before = before.rfind("ID3", 0) == 0 ? chapters() : "";
        const std::string audio = decoded_md5(path);
        const auto result = write({{"filePath", path}, {"lyrics", kLyric}});
        ASSERT_TRUE(result.ok()) << result.error();
        const std::string after = testing::read_text(path);
        EXPECT_EQ(read_tags(path)["lyric"], kLyric);
        EXPECT_EQ(decoded_md5(path), audio);
        EXPECT_EQ(chapters(), chapters_before.empty() ? "[]\n" : chapters_before);
        if (before.substr(before.size() - 128, 3) == "TAG") {
            EXPECT_TRUE(after.substr(after.size() - 128) == before.substr(before.size() - 128))
                << "the ID3v1 tag was changed";
        }
    }
}

// An ID3v1 tag of a title, an artist and a comment, as bytes.
std::string id3v1_tag(const std::string& title, const std::string& artist, const std::string& comment) {
    std::string tag(128, '\0');
    tag.replace(0, 3, "TAG");
    tag.replace(3, title.size(), title);
    tag.replace(33, artist.size(), artist);
    tag.replace(97, comment.size(), comment);
    tag[127] = char(17);
    return tag;
}

// ID3v1 names no encoding: older Chinese rips carry GBK there, some taggers UTF-8, the format
// itself Latin-1. A scan shows the texts so, and a write carries them so into the new ID3v2 tag.
TEST_F(AudioTag, AnMp3WithOnlyAnId3v1TagIsReadAndCarriedInTheEncodingItsTextsAreIn) {
    std::ofstream(dir / "titles.py") << "import json, sys\nfrom mutagen.id3 import ID3\n"
                                        "t = ID3(sys.argv[1], load_v1=False)\n"
                                        "print(json.dumps([str(t.get('TIT2')), str(t.get('TPE1'))]))\n";
    const std::string path = dir / "track.mp3";
    run("ffmpeg -v error -y -f lavfi -i sine=d=1 -c:a libmp3lame -id3v2_version 0 '" + path + "'");
    const std::string audio = testing::read_text(path);
    struct Case {
        const char *title_bytes, *artist_bytes, *title, *artist;
    };
    const Case cases[] = {
        {"\xC4\xE3\xBA\xC3\xCA\xC0\xBD\xE7", "\xD6\xDC\xBD\xDC\xC2\xD7", "你好世界", "周杰伦"},
        {"Caf\xE9 M\xFCller", "Bj\xF6rk", "Café Müller", "Björk"},
        {"你好", "周杰伦", "你好", "周杰伦"},
        {"Title", "Artist", "Title", "Artist"},
    };
    const auto meta = [&] {
        return testing::call_row(local_meta_commands(), "local_parse_meta", {{"filePath", path}}, ctx);
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.title);
        const std::string v1 = id3v1_tag(test.title_bytes, test.artist_bytes, "");
        testing::write_text(path, audio + v1);
        const auto before = meta();
        ASSERT_TRUE(before.ok()) << before.error();
        EXPECT_EQ(before.value()["title"], test.title);
        EXPECT_EQ(before.value()["artist"], test.artist);
        const auto result = write({{"filePath", path}, {"lyrics", kLyric}});
        ASSERT_TRUE(result.ok()) << result.error();
        EXPECT_EQ(meta().value(), before.value());
        // Another reader sees the texts in the new ID3v2 tag, not the ID3v1 tag.
        EXPECT_EQ(Json::parse(run("/usr/bin/python3 '" + (dir / "titles.py") + "' '" + path + "'")),
                  Json::array({test.title, test.artist}));
        const std::string after = testing::read_text(path);
        EXPECT_TRUE(after.substr(after.size() - 128) == v1) << "the ID3v1 tag was changed";
        EXPECT_EQ(read_tags(path)["lyric"], kLyric);
    }
}

// Each file's tags as another reader lists them, but the lyric.
constexpr const char* kTagsButTheLyric = R"PY(
import json, sys, mutagen
f = mutagen.File(sys.argv[1])
out = []
if f.tags is not None and type(f).__name__ == 'MP3':
    out = [frame.pprint() for frame in f.tags.values() if frame.FrameID != 'USLT']
elif f.tags is not None:
    out = [k.upper() + '=' + v for k, v in f.tags if k.upper() not in ('LYRICS', 'UNSYNCEDLYRICS')]
print(json.dumps(sorted(out), ensure_ascii=False))
)PY";

// Files as common taggers leave them.
constexpr const char* kTagged = R"PY(
import sys, mutagen
from mutagen.id3 import ID3, CHAP, COMM, TIT2, TPE1, WCOM, WOAR, WXXX
kind, path = sys.argv[1], sys.argv[2]
if kind.startswith('links'):
    t = ID3()
    t.add(TIT2(encoding=3, text=['标题']))
    t.add(WOAR(url='https://artist.example/'))
    t.add(WCOM(url='https://shop.example/buy'))
    t.add(WXXX(encoding=3, desc='主页', url='https://home.example/'))
    t.add(CHAP(element_id='c1', start_time=0, end_time=500,
               sub_frames=[TIT2(text=['第一章']), WXXX(desc='章', url='https://chapter.example/')]))
    t.save(path, v2_version=int(kind[-1]))
elif kind == 'unsynced':
    f = mutagen.File(path)
    f['UNSYNCEDLYRICS'] = '[00:01.00]旧的歌词'
    f.save()
elif kind.startswith('front'):
    t = ID3()
    t.add(TIT2(encoding=1, text=['Front']))
    t.add(COMM(encoding=0, lang='eng', desc='', text=['ripped to fLaC']))
    t.save(path, v2_version=int(kind[-1]))
)PY";

// A lyric write to a file as common taggers leave it lands, the player reads the new lyric back,
// and every other tag stays: as another reader lists them, and byte for byte for the tags in front
// of a FLAC stream and behind the audio.
TEST_F(AudioTag, FilesAsCommonTaggersLeaveThemTakeALyricAndKeepEveryOtherTag) {
    std::ofstream(dir / "tags.py") << kTagsButTheLyric;
    std::ofstream(dir / "tagged.py") << kTagged;
    const auto tag = [&](const std::string& kind, const std::string& path) {
        run("/usr/bin/python3 '" + (dir / "tagged.py") + "' " + kind + " '" + path + "'");
    };
    const auto tags = [&](const std::string& path) {
        return Json::parse(run("/usr/bin/python3 '" + (dir / "tags.py") + "' '" + path + "'"));
    };
    const std::string titled = "-metadata title=标题 -metadata artist=歌手";
    struct Case {
        const char* name;
        std::function<std::string()> make;
        std::vector<std::string> listed;  // among the tags before and after
        size_t front_kept;                // bytes at the start that stay
    };
    const auto with_v1 = [&](const std::string& path) {
        testing::write_text(path,
                            testing::read_text(path) + id3v1_tag("Title", "Artist", "a comment of thirty characters"));
        return path;
    };
    const std::vector<Case> cases = {
        {"ID3v2.3 links, one inside a chapter",
         [&] {
             const auto path = make_track("mp3", "libmp3lame", "-id3v2_version 0");
             tag("links3", path);
             return path;
         },
         {"WOAR=https://artist.example/", "WCOM=https://shop.example/buy", "WXXX=https://home.example/"},
         0},
        {"ID3v2.4 links, one inside a chapter",
         [&] {
             const auto path = make_track("mp3", "libmp3lame", "-id3v2_version 0");
             tag("links4", path);
             return path;
         },
         {"WOAR=https://artist.example/", "WCOM=https://shop.example/buy", "WXXX=https://home.example/"},
         0},
        {"FLAC with UNSYNCEDLYRICS",
         [&] {
             const auto path = make_track("flac", "flac", titled);
             tag("unsynced", path);
             return path;
         },
         {"TITLE=标题"},
         0},
        {"Ogg Vorbis with UNSYNCEDLYRICS",
         [&] {
             const auto path = make_track("ogg", "libvorbis", titled);
             tag("unsynced", path);
             return path;
         },
         {"TITLE=标题"},
         0},
        {"Opus with UNSYNCEDLYRICS",
         [&] {
             const auto path = make_track("opus", "libopus", titled);
             tag("unsynced", path);
             return path;
         },
         {"TITLE=标题"},
         0},
        {"FLAC behind an ID3v2.3 tag that holds \"fLaC\"",
         [&] {
             const auto path = make_track("flac", "flac", titled);
             tag("front3", path);
             return path;
         },
         {"TITLE=标题"},
         std::string::npos},
        {"FLAC behind an ID3v2.4 tag that holds \"fLaC\"",
         [&] {
             const auto path = make_track("flac", "flac", titled);
             tag("front4", path);
             return path;
         },
         {"TITLE=标题"},
         std::string::npos},
        {"FLAC with an ID3v1.0 tag and a 30-character comment",
         [&] { return with_v1(make_track("flac", "flac", titled)); },
         {"TITLE=标题"},
         0},
        {"FLAC behind an ID3v2.3 tag, with an ID3v1.0 tag",
         [&] {
             const auto path = make_track("flac", "flac", titled);
             tag("front3", path);
             return with_v1(path);
         },
         {"TITLE=标题"},
         std::string::npos},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string path = test.make();
        const std::string before = testing::read_text(path);
        const Json listed = tags(path);
        for (const auto& item : test.listed)
            EXPECT_NE(std::find(listed.begin(), listed.end(), item), listed.end()) << item << " in " << listed.dump();
        const std::string audio = decoded_md5(path);
        const auto result = write({{"filePath", path}, {"lyrics", kLyric}});
        ASSERT_TRUE(result.ok()) << result.error();
        const std::string after = testing::read_text(path);
        EXPECT_EQ(tags(path), listed);
        EXPECT_EQ(testing::call_row(local_meta_commands(), "local_read_lyric", {{"filePath", path}}, ctx).value(),
                  kLyric);
        EXPECT_EQ(decoded_md5(path), audio);
        const size_t front =
            test.front_kept == std::string::npos ? before.find("fLaC", before.find("fLaC") + 1) : test.front_kept;
        EXPECT_TRUE(after.substr(0, front) == before.substr(0, front)) << "the tag in front was changed";
        if (before.substr(before.size() - 128, 3) == "TAG") {
            EXPECT_TRUE(after.substr(after.size() - 128) == before.substr(before.size() - 128))
                << "the ID3v1 tag was changed";
        }
        EXPECT_TRUE(working_copies(dir.path()).empty());
    }
}

// Each write copies the file and renames its copy over it: two at once would each drop what the
// other wrote.
TEST_F(AudioTag, TwoWritesToOneFileAtOnceBothLand) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const auto path = make_track("flac", "flac", "", 60);
        std::optional<CommandResult> lyric, cover;
        std::thread lyric_writer([&] { lyric = write({{"filePath", path}, {"lyrics", kLyric}}); });
        std::thread cover_writer([&] { cover = write({{"filePath", path}, {"coverUrl", server.url("/cover")}}); });
        lyric_writer.join();
        cover_writer.join();
        ASSERT_TRUE(lyric->ok()) << lyric->error();
        ASSERT_TRUE(cover->ok()) << cover->error();
        const auto tags = read_tags(path);
        EXPECT_EQ(tags["lyric"], kLyric);
        EXPECT_EQ(tags["cover"], hex(kPng));
    }
}

// A second copy of the player (another user of the same collection) has write turns of its own:
// the lock on the file makes the two take turns.
TEST_F(AudioTag, TwoCopiesOfThePlayerWritingOneFileAtOnceBothLand) {
    HostState other_host{shell, AppPaths{}};
    other_host.manage<HttpBridgeState>();
    other_host.manage<TagState>();
    CommandContext other{"main", other_host};
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const auto path = make_track("flac", "flac", "", 60);
        std::optional<CommandResult> lyric, cover;
        std::thread lyric_writer([&] { lyric = write({{"filePath", path}, {"lyrics", kLyric}}); });
        std::thread cover_writer([&] {
            cover = testing::call_row(audio_tag_commands(), "write_audio_meta",
                                      {{"filePath", path}, {"coverUrl", server.url("/cover")}}, other);
        });
        lyric_writer.join();
        cover_writer.join();
        ASSERT_TRUE(lyric->ok()) << lyric->error();
        ASSERT_TRUE(cover->ok()) << cover->error();
        const auto tags = read_tags(path);
        EXPECT_EQ(tags["lyric"], kLyric);
        EXPECT_EQ(tags["cover"], hex(kPng));
    }
}

// The tagged copy takes the place of the file a link points at, in that file's folder.
TEST_F(AudioTag, AWriteThroughASymbolicLinkTagsTheRealFileAndKeepsTheLink) {
    const auto real = make_track("mp3", "libmp3lame");
    std::filesystem::create_directory(dir / "links");
    for (const auto& [name, target] :
         std::vector<std::pair<std::string, std::string>>{{"absolute.mp3", real}, {"relative.mp3", "../track.mp3"}}) {
        SCOPED_TRACE(name);
        const std::string link = (dir.path() / "links" / name).string();
        std::filesystem::create_symlink(target, link);
        const std::string lyric = kLyric + name;
        const auto result = write({{"filePath", link}, {"lyrics", lyric}});
        ASSERT_TRUE(result.ok()) << result.error();
        EXPECT_TRUE(std::filesystem::is_symlink(link));
        EXPECT_EQ(std::filesystem::read_symlink(link), target);
        EXPECT_EQ(read_tags(real)["lyric"], lyric);
        EXPECT_TRUE(working_copies(dir.path() / "links").empty());
        EXPECT_TRUE(working_copies(dir.path()).empty());
    }
}

// The copy would take the place of one name and leave the other with the old file.
TEST_F(AudioTag, AFileWithAnotherHardLinkIsRefusedAndKept) {
    const auto path = make_track("mp3", "libmp3lame");
    const std::string other = dir / "other.mp3";
    std::filesystem::create_hard_link(path, other);
    const std::string bytes = testing::read_text(path);
    EXPECT_EQ(write({{"filePath", path}, {"lyrics", kLyric}}).error(),
              "文件有多个硬链接，写入后其他链接不会改变，未写入标签：" + path);
    EXPECT_TRUE(testing::read_text(path) == bytes) << "the file was changed";
    EXPECT_EQ(std::filesystem::hard_link_count(path), 2u);
    EXPECT_TRUE(working_copies(dir.path()).empty());
}

// A stand-in tag worker that passes each request on to the real one and, before it hands the
// answer back, runs the shell script at SAVE: another program's save after the worker is done.
constexpr const char* kSavingWorker = R"PY(#!/usr/bin/python3
import os, socket, struct, subprocess
player = socket.socket(fileno=3)
mine, theirs = socket.socketpair()
if os.fork() == 0:
    os.dup2(theirs.fileno(), 3)
    os.execv('WORKER', ['WORKER'])
theirs.close()

def exactly(sock, count):
    data = b''
    while len(data) < count:
        more = sock.recv(count - len(data))
        if not more:
            raise SystemExit(0)
        data += more
    return data

def message(sock):
    head = exactly(sock, 4)
    raw = head
    for _ in range(struct.unpack('<I', head)[0]):
        size = exactly(sock, 4)
        raw += size
        length = struct.unpack('<I', size)[0]
        if length != 0xFFFFFFFF:
            raw += exactly(sock, length)
    return raw

while True:
    mine.sendall(message(player))
    answer = message(mine)
    subprocess.run(['/bin/sh', 'SAVE'], check=True)
    player.sendall(answer)
)PY";

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
    return text;
}

// Another program saves the file while the worker tags the copy: its file is newer than the copy,
// and stays.
TEST_F(AudioTag, AFileAnotherProgramSavesDuringTheWriteIsKeptAsItSavedIt) {
    const std::string path = make_track("mp3", "libmp3lame");
    const std::string theirs = dir / "theirs.mp3";
    run("ffmpeg -v error -y -f lavfi -i sine=frequency=880:duration=2 -c:a libmp3lame '" + theirs + "'");
    const std::string saving = dir / "saving.mp3";
    const std::string times = dir / "times";
    // Their edit of a few bytes inside the audio: the same size, and the modification time put
    // back as it was (as a tool that keeps times does).
    const std::string edit = "printf 'edited' | dd of='" + path + "' bs=1 seek=2000 conv=notrunc status=none";
    const struct {
        const char* name;
        std::string save;
        bool after_the_worker;  // else as the worker starts
    } cases[] = {
        {"renamed over it", "cp '" + theirs + "' '" + saving + "' && mv '" + saving + "' '" + path + "'", false},
        {"written in place", "cp '" + theirs + "' '" + path + "'", false},
        {"edited in place, its size kept and its time set back",
         "cp '" + path + "' '" + theirs + "' && printf 'edited' | dd of='" + theirs +
             "' bs=1 seek=2000 conv=notrunc status=none && touch -r '" + path + "' '" + times + "' && " + edit +
             " && touch -r '" + times + "' '" + path + "'",
         true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        make_track("mp3", "libmp3lame");
        // The edit's change time must fall on a later tick of the file system's clock than the
        // track's own: a file made now shows when that tick has come.
        const auto changed_at = [](const std::string& file) {
            struct stat info {};
            ::stat(file.c_str(), &info);
            return std::pair(info.st_ctim.tv_sec, info.st_ctim.tv_nsec);
        };
        const std::string probe = dir / "probe";
        do testing::write_text(probe, "tick");
        while (changed_at(probe) <= changed_at(path));
        const std::string worker = dir / "worker";
        const std::string save = dir / "save.sh";
        std::ofstream(save) << test.save << "\n";
        if (test.after_the_worker)
            std::ofstream(worker) << replaced(replaced(kSavingWorker, "WORKER", tag_worker_program()), "SAVE", save);
        else
            std::ofstream(worker) << "#!/bin/sh\n. '" << save << "'\nexec '" << tag_worker_program() << "'\n";
        std::filesystem::permissions(worker, std::filesystem::perms::owner_all);
        HostState other_host{shell, AppPaths{}};
        other_host.manage<HttpBridgeState>();
        other_host.manage<TagState>(TagWorkers::Settings{.program = worker});
        CommandContext other{"main", other_host};
        const auto result = testing::call_row(audio_tag_commands(), "write_audio_meta",
                                              {{"filePath", path}, {"lyrics", kLyric}}, other);
        EXPECT_EQ(result.error(), "文件在写入标签期间被其他程序改动或替换，未写入标签：" + path);
        EXPECT_TRUE(testing::read_text(path) == testing::read_text(theirs)) << "the other program's file was replaced";
        EXPECT_TRUE(working_copies(dir.path()).empty());
    }
}

// A write the format or the folder cannot take is refused with that cause, and the file kept.
TEST_F(AudioTag, ARefusalNamesWhatTheFileCannotTake) {
    const std::string tagged = "-metadata title=标题 -metadata artist=歌手 -metadata album=专辑";
    std::string long_lyric;
    while (long_lyric.size() < 600 * 1024) long_lyric += "[00:00.00]一行很长的歌词 line of lyric text\n";
    struct Case {
        const char* name;
        std::function<std::string()> make;
        Json args;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"FLAC cover of 16.5 MiB",
         [&] { return make_track("flac", "flac", tagged); },
         {{"coverUrl", server.url("/large.jpg")}},
         "封面图片过大，超过 FLAC 文件元数据块 16 MiB 的上限，未写入标签："},
        {"FLAC comment block of 15.7 MiB and a lyric of 600 KiB",
         [&] {
             const auto path = make_track("flac", "flac", tagged);
             const std::string comment = "COMMENT=" + std::string(15 * 1024 * 1024 + 700 * 1024, 'c');
             testing::write_text(path,
                                 with_flac_comment_block(testing::read_text(path), {"TITLE=标题", comment}, false));
             return path;
         },
         {{"lyrics", long_lyric}},
         "写入后 FLAC 文件的标签块（Vorbis 注释）会超过元数据块 16 MiB 的上限，未写入标签："},
        {"MP3 whose only tag is APEv2",
         [&] {
             const auto path = make_track("mp3", "libmp3lame", "-id3v2_version 0");
             run("/usr/bin/python3 -c \"import sys; from mutagen.apev2 import APEv2; t = APEv2(); "
                 "t['Title'] = '标题'; t['Artist'] = '歌手'; t.save(sys.argv[1])\" '" +
                 path + "'");
             return path;
         },
         {{"lyrics", kLyric}},
         "音频文件只有 APEv2 标签，写入 ID3v2 标签后其中的标题等内容不再显示，未写入标签："},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const auto path = test.make();
        const std::string before = testing::read_text(path);
        Json args = test.args;
        args["filePath"] = path;
        EXPECT_EQ(write(args).error(), test.error + path);
        EXPECT_TRUE(testing::read_text(path) == before) << "the file was changed";
        EXPECT_TRUE(working_copies(dir.path()).empty());
    }
}

// The copy a write tags is made beside the file: a folder the user may not write stops the write
// even where the file may be written, and the reason says so.
TEST_F(AudioTag, AFolderThatCannotBeWrittenIsNamedAsTheCause) {
    const std::string folder = dir / "shelf";
    std::filesystem::create_directory(folder);
    const std::string path = folder + "/track.mp3";
    std::filesystem::copy_file(make_track("mp3", "libmp3lame"), path);
    const std::string before = testing::read_text(path);
    // Permissions hold no process of root back: the write then runs as a user without rights.
    ::chmod(dir.path().c_str(), 0755);
    ::chmod(path.c_str(), 0666);
    ::chmod(folder.c_str(), 0555);
    int answer[2];
    ASSERT_EQ(::pipe(answer), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        auto say = [&](const std::string& text) {
            [[maybe_unused]] const auto put = ::write(answer[1], text.data(), text.size());
            ::_exit(0);
        };
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) say("no other user");
        if (::access(path.c_str(), W_OK) != 0 || ::access(folder.c_str(), W_OK) == 0) say("no such permissions");
        const auto result = write({{"filePath", path}, {"lyrics", kLyric}});
        say(result.ok() ? std::string("ok") : result.error());
    }
    ::close(answer[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = ::read(answer[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(got));
    ::close(answer[0]);
    ::waitpid(child, nullptr, 0);
    ::chmod(folder.c_str(), 0755);
    EXPECT_EQ(text, "写入标签失败（没有在文件所在文件夹中新建文件的权限，写入标签要先在文件旁建立副本），未写入标签：" +
                        path);
    EXPECT_TRUE(testing::read_text(path) == before) << "the file was changed";
    EXPECT_TRUE(working_copies(folder).empty());
}

// The library re-pages a long comment and seals every page it saves: a damaged audio page would
// come out with a valid checksum and decode differently.
TEST_F(AudioTag, AnOggFileWithADamagedPageIsRefusedAndKept) {
    for (const Format format : {Format{"opus", "libopus"}, Format{"ogg", "libvorbis"}}) {
        SCOPED_TRACE(format.extension);
        const auto path =
            make_track(format.extension, format.codec, "-metadata comment=" + std::string(100 * 1024, 'c'), 3);
        std::string bytes = testing::read_text(path);
        bytes[bytes.rfind("OggS") - 100] ^= 0x10;
        testing::write_text(path, bytes);
        EXPECT_EQ(write({{"filePath", path}, {"lyrics", kLyric}}).error(),
                  "音频文件中有校验不符的数据页，写入会掩盖损坏，未写入标签：" + path);
        EXPECT_TRUE(testing::read_text(path) == bytes) << "the file was changed";
        EXPECT_TRUE(working_copies(dir.path()).empty());
    }
}

TEST_F(AudioTag, OggPacketsCompareByTheirBytesAndGranulesButTheComment) {
    const auto path = make_track("opus", "libopus", "", 3);
    const std::string bytes = testing::read_text(path);
    const auto compare = [&](const std::string& other) {
        const std::string other_path = dir / "other.opus";
        testing::write_text(other_path, other);
        RegularFile a, b;
        EXPECT_FALSE(open_regular_file(path, a) || open_regular_file(other_path, b));
        return ogg::same_packets_but_comment(a.fd, uint64_t(a.info.st_size), b.fd, uint64_t(b.info.st_size));
    };
    EXPECT_TRUE(compare(bytes));
    std::string comment = bytes;
    const size_t vendor = comment.find("OpusTags") + 12;
    comment[vendor] ^= 0x01;
    reseal_ogg_page(comment, vendor);
    EXPECT_TRUE(compare(comment));
    std::string audio = bytes;
    const size_t last_page = audio.rfind("OggS");
    audio[last_page - 50] ^= 0x01;
    reseal_ogg_page(audio, last_page - 50);
    EXPECT_FALSE(compare(audio));
    std::string granule = bytes;
    granule[last_page + 6] ^= 0x01;
    reseal_ogg_page(granule, last_page + 6);
    EXPECT_FALSE(compare(granule));
    EXPECT_FALSE(compare(bytes.substr(0, last_page)));
}

// A download cut short ends in part of a frame; a tag put behind it would be decoded as its rest.
TEST_F(AudioTag, AnMp3CutShortDecodesTheSameAfterAWrite) {
    const auto path = make_track("mp3", "libmp3lame", "-metadata title=标题 -metadata artist=歌手");
    const std::string whole = testing::read_text(path);
    testing::write_text(path, whole.substr(0, whole.size() - 400));
    const std::string audio = decoded_md5(path);
    const auto result = write({{"filePath", path}, {"lyrics", kLyric}});
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(read_tags(path)["lyric"], kLyric);
    EXPECT_EQ(decoded_md5(path), audio);
}

// A source may name a download by the quality it asked for rather than what it sent.
TEST_F(AudioTag, AnMp3UnderAnM4aNameIsTaggedAsTheMp3ItIs) {
    const auto mp3 = make_track("mp3", "libmp3lame");
    const std::string path = dir / "misnamed.m4a";
    std::filesystem::rename(mp3, path);
    const auto result = write({{"filePath", path}, {"lyrics", kLyric}});
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(read_tags(path)["lyric"], kLyric);
}

// The MP3 writer would put its tag in front of "ftyp", and every chunk offset would then point at the
// wrong bytes: the content, not the name, picks the writer.
TEST_F(AudioTag, AnMp4UnderAnMp3NameGetsMp4ItemsAndKeepsItsAudio) {
    const std::string path = dir / "misnamed.mp3";
    run("ffmpeg -v error -y -f lavfi -i sine=d=2 -c:a libmp3lame -metadata title=标题 -f mp4 '" + path + "'");
    const std::string audio = decoded_md5(path);
    const auto result = write({{"filePath", path}, {"lyrics", kLyric}, {"coverUrl", server.url("/cover")}});
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(testing::read_text(path).substr(4, 4), "ftyp");
    EXPECT_EQ(decoded_md5(path), audio);
    const auto tags = read_tags(path);
    EXPECT_EQ(tags["format"], "MP4");
    EXPECT_EQ(tags["lyric"], kLyric);
    EXPECT_EQ(tags["cover"], hex(kPng));
    EXPECT_EQ(run("ffprobe -v error -show_entries format_tags=title -of csv=p=0 '" + path + "'"), "标题\n");
}

TEST_F(AudioTag, AWorkingCopyLeftByAKilledWriteGoesWithTheNextWriteInItsFolder) {
    const auto path = make_track("mp3", "libmp3lame");
    const auto hour_ago = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    auto entry = [&](const std::string& name) { return (dir.path() / name).string(); };
    // Left by a killed write, however recently: removed.
    for (const char* name : {".ulvo-tag-Ab3xY9.m4a", ".ulvo-tag-k2LmQ0.MP3", ".ulvo-tag-Zz9Zz9"})
        testing::write_text(entry(name), "partial copy");
    // A write still running (it holds its copy's lock), names that are not a working copy's, a
    // folder and a link: kept.
    testing::write_text(entry(".ulvo-tag-Qw8rT2.m4a"), "copy being written");
    const int writer = ::open(entry(".ulvo-tag-Qw8rT2.m4a").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_EQ(::flock(writer, LOCK_EX), 0);
    const std::vector<std::string> kept_old = {".ulvo-tag-notmine.m4a", "x.ulvo-tag-Ab3xY9.m4a", ".ulvo-tag-Ab3x.m4a",
                                               ".ulvo-tag-Ab3xY9.m4a.bak"};
    for (const auto& name : kept_old) {
        testing::write_text(entry(name), "somebody's file");
        std::filesystem::last_write_time(entry(name), hour_ago);
    }
    std::filesystem::create_directory(entry(".ulvo-tag-Dd4Dd4.flac"));
    std::filesystem::create_symlink(path, entry(".ulvo-tag-Ln5Ln5.mp3"));
    std::filesystem::last_write_time(entry(".ulvo-tag-Dd4Dd4.flac"), hour_ago);

    ASSERT_TRUE(write({{"filePath", path}, {"lyrics", kLyric}}).ok());
    std::vector<std::string> left = working_copies(dir.path());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left,
              (std::vector<std::string>{".ulvo-tag-Ab3x.m4a", ".ulvo-tag-Ab3xY9.m4a.bak", ".ulvo-tag-Dd4Dd4.flac",
                                        ".ulvo-tag-Ln5Ln5.mp3", ".ulvo-tag-Qw8rT2.m4a", ".ulvo-tag-notmine.m4a"}));
    EXPECT_TRUE(std::filesystem::exists(entry("x.ulvo-tag-Ab3xY9.m4a")));
    EXPECT_EQ(read_tags(path)["lyric"], kLyric);
    ::close(writer);
}

// A lyric past the limit is refused with the limit named, before anything is copied or sent on.
TEST_F(AudioTag, ALyricPastTheLimitIsRefusedWithTheLimitSaid) {
    const auto path = make_track("mp3", "libmp3lame");
    const std::string before = testing::file_bytes(path);
    std::string lyric;
    while (lyric.size() <= (1 << 20)) lyric += "[00:00.00]一行很长的歌词 line of lyric text\n";
    const auto result = write({{"filePath", path}, {"lyrics", lyric}});
    EXPECT_EQ(result.error(), "歌词过长（超过 1 MB），未写入标签：" + path);
    EXPECT_EQ(testing::file_bytes(path), before);
    EXPECT_TRUE(working_copies(dir.path()).empty());
}

// A write the system refuses says why in the user's words and names the user's file, not the
// hidden working copy the refusal came from.
TEST_F(AudioTag, AWritePastTheFileSizeLimitSaysSoAndNamesTheUsersFile) {
    const auto path = make_track("flac", "flac", "", 10);
    const std::string before = testing::file_bytes(path);
    int answer[2];
    ASSERT_EQ(::pipe(answer), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{rlim_t(before.size() / 2), rlim_t(before.size() / 2)};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const auto result = write({{"filePath", path}, {"lyrics", kLyric}});
        const std::string text = result.ok() ? "ok" : result.error();
        [[maybe_unused]] const auto put = ::write(answer[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(answer[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = ::read(answer[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(got));
    ::close(answer[0]);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(text, "写入标签失败（文件超过系统允许的大小），未写入标签：" + path);
    EXPECT_EQ(testing::file_bytes(path), before);
}

// A full or read-only disk is said as such, for the user's file, and the file stays as it was.
// The disk is a small tmpfs in a mount namespace of a child process of the test's own.
TEST_F(AudioTag, AFullOrReadOnlyDiskIsSaidAndTheFileKept) {
    const auto source = make_track("flac", "flac", "", 10);
    const std::string disk = dir / "disk";
    std::filesystem::create_directory(disk);
    const struct {
        const char* name;
        const char* options;
        bool fill;
        std::string reason;
    } cases[] = {
        {"full", "size=4m", true, "磁盘空间不足"},
        {"read-only", "size=4m", false, "文件所在的磁盘是只读的"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        int answer[2];
        ASSERT_EQ(::pipe(answer), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            auto say = [&](const std::string& text) {
                [[maybe_unused]] const auto put = ::write(answer[1], text.data(), text.size());
                ::_exit(0);
            };
            const uid_t uid = ::geteuid();
            const gid_t gid = ::getegid();
            if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) say("no namespace");
            testing::write_text("/proc/self/setgroups", "deny");
            testing::write_text("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
            testing::write_text("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
            if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, test.options) != 0) say("no mount");
            const std::string path = disk + "/track.flac";
            std::filesystem::copy_file(source, path);
            if (test.fill) {
                // Leaves less room than a copy of the track needs.
                const uintmax_t room = std::filesystem::space(disk).available;
                testing::write_text(disk + "/filler", std::string(room - std::filesystem::file_size(path) / 2, 'x'));
            } else if (::mount(nullptr, disk.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, test.options) != 0) {
                say("no remount");
            }
            const auto result = write({{"filePath", path}, {"lyrics", kLyric}});
            const bool kept = testing::file_bytes(path) == testing::file_bytes(source);
            say((result.ok() ? std::string("ok") : result.error()) + (kept ? "" : " (changed)"));
        }
        ::close(answer[1]);
        std::string text;
        char buffer[4096];
        for (ssize_t got; (got = ::read(answer[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(got));
        ::close(answer[0]);
        ::waitpid(child, nullptr, 0);
        if (text.rfind("no ", 0) == 0) GTEST_SKIP() << "this machine gives no mount namespace: " << text;
        EXPECT_EQ(text, "写入标签失败（" + test.reason + "），未写入标签：" + disk + "/track.flac");
    }
}

// The copy of a write killed half-way goes with the very next scan of its folder.
TEST_F(AudioTag, AScanRightAfterAKilledWriteRemovesItsWorkingCopy) {
    const auto path = make_track("flac", "flac", "", 60);
    std::string lyric;
    // Just under the largest lyric a write takes.
    while (lyric.size() + 64 < (1 << 20)) lyric += "[00:00.00]一行很长的歌词 line of lyric text\n";
    // A write may finish before the kill lands; another one is then killed.
    bool left = false;
    for (int attempt = 0; attempt < 20 && !left; ++attempt) {
        const pid_t child = ::fork();
        if (child == 0) {
            testing::call_row(audio_tag_commands(), "write_audio_meta", {{"filePath", path}, {"lyrics", lyric}}, ctx);
            ::_exit(0);
        }
        while (working_copies(dir.path()).empty() && ::waitpid(child, nullptr, WNOHANG) == 0) std::this_thread::yield();
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        left = !working_copies(dir.path()).empty();
    }
    ASSERT_TRUE(left);
    const auto scan = local::scan_folder(dir.path(), {}, {".flac"});
    ASSERT_FALSE(scan.error);
    EXPECT_EQ(scan.files.size(), 1u);
    EXPECT_TRUE(working_copies(dir.path()).empty());
}

TEST_F(AudioTag, KillingTheWriterAtAnyMomentLeavesAPlayableFile) {
    const auto path = make_track("flac", "flac");
    // A large lyric makes each write take long enough to be interrupted part-way.
    std::string lyric;
    while (lyric.size() + 64 < (1 << 20)) lyric += "[00:00.00]一行很长的歌词 line of lyric text\n";
    for (int delay_ms : {1, 5, 15, 30, 60, 120}) {
        SCOPED_TRACE(delay_ms);
        const pid_t child = ::fork();
        if (child == 0) {
            testing::call_row(audio_tag_commands(), "write_audio_meta", {{"filePath", path}, {"lyrics", lyric}}, ctx);
            ::_exit(0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        run("ffmpeg -v error -xerror -i '" + path + "' -map 0:a -f null -");
        const auto tags = read_tags(path);
        EXPECT_TRUE(tags["lyric"] == nullptr || tags["lyric"] == lyric);
    }
}

}  // namespace
}  // namespace ulvo

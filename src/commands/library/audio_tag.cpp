#include "commands/library/audio_tag.hpp"

#include <attachedpictureframe.h>
#include <fcntl.h>
#include <fileref.h>
#include <flacfile.h>
#include <flacpicture.h>
#include <id3v2tag.h>
#include <mp4coverart.h>
#include <mp4file.h>
#include <mpegfile.h>
#include <opusfile.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unsynchronizedlyricsframe.h>
#include <vorbisfile.h>
#include <xiphcomment.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <variant>

#include "commands/network/http_proxy.hpp"
#include "commands/network/network.hpp"
#include "lib/host_state.hpp"
#include "lib/regular_file.hpp"

namespace ulvo {

namespace {

constexpr size_t kCoverLimit = 20 * 1024 * 1024;
constexpr long kCoverTimeoutSeconds = 15;

struct Cover {
    std::string bytes;
    std::string mime;
};

std::string lower(std::string text) {
    for (auto& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

bool has_visible_text(const std::string& text) {
    for (unsigned char c : text)
        if (!std::isspace(c)) return true;
    return false;
}

struct CoverDownload {
    std::string body;
    std::string content_type;
    bool too_large = false;
};

size_t cover_body(char* data, size_t size, size_t count, void* self) {
    auto& download = *static_cast<CoverDownload*>(self);
    if (download.body.size() + size * count > kCoverLimit) {
        download.too_large = true;
        return 0;
    }
    download.body.append(data, size * count);
    return size * count;
}

size_t cover_header(char* data, size_t size, size_t count, void* self) {
    std::string line(data, size * count);
    if (lower(line.substr(0, 13)) == "content-type:")
        static_cast<CoverDownload*>(self)->content_type = trim(line.substr(13));
    if (line.rfind("HTTP/", 0) == 0) static_cast<CoverDownload*>(self)->content_type.clear();
    return size * count;
}

std::string picture_mime(const std::string& content_type, const std::string& bytes, const std::string& url) {
    std::string declared = lower(trim(content_type.substr(0, content_type.find(';'))));
    if (declared.rfind("image/", 0) == 0) return declared;
    if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xD8) return "image/jpeg";
    if (bytes.rfind("\x89PNG\r\n\x1A\n", 0) == 0) return "image/png";
    const std::string address = lower(url.substr(0, url.find('?')));
    return address.ends_with(".png") ? "image/png" : "image/jpeg";
}

// The picture, or nothing: a cover that cannot be had never stops the lyric from being written.
std::optional<Cover> fetch_cover(const std::string& url, HostState& host) {
    auto client = host.get<HttpBridgeState>().clients.get(ClientKind::Probe, current_proxy_settings(host));
    if (!client) return std::nullopt;
    CURL* handle = client->new_handle();
    if (!handle) return std::nullopt;
    CoverDownload download;
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, kCoverTimeoutSeconds);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, cover_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &download);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, cover_header);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &download);
    const auto outcome = client->run(handle, nullptr);
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(handle);
    if (outcome.code != CURLE_OK || download.too_large || status < 200 || status > 299 || download.body.empty())
        return std::nullopt;
    return Cover{download.body, picture_mime(download.content_type, download.body, url)};
}

TagLib::ByteVector bytes_of(const std::string& text) { return TagLib::ByteVector(text.data(), unsigned(text.size())); }
TagLib::String utf8(const std::string& text) { return TagLib::String(text, TagLib::String::UTF8); }

// What to write; absent parts leave the file's own items alone.
struct TagChange {
    std::optional<std::string> lyrics;
    std::optional<Cover> cover;
};

std::optional<std::string> write_id3v2(TagLib::MPEG::File& file, const TagChange& change) {
    auto* tag = file.ID3v2Tag(true);
    if (!tag) return "无法创建标签容器";
    if (change.lyrics) {
        tag->removeFrames("USLT");
        auto* frame = new TagLib::ID3v2::UnsynchronizedLyricsFrame(TagLib::String::UTF8);
        frame->setLanguage("XXX");
        frame->setText(utf8(*change.lyrics));
        tag->addFrame(frame);
    }
    if (change.cover) {
        // A copy: removing a frame changes the tag's own list.
        const TagLib::ID3v2::FrameList pictures = tag->frameList("APIC");
        for (auto* frame : pictures) {
            auto* picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame);
            if (picture && picture->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover) tag->removeFrame(frame);
        }
        auto* frame = new TagLib::ID3v2::AttachedPictureFrame();
        frame->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
        frame->setMimeType(change.cover->mime);
        frame->setDescription("Cover");
        frame->setPicture(bytes_of(change.cover->bytes));
        tag->addFrame(frame);
    }
    return std::nullopt;
}

TagLib::FLAC::Picture* flac_picture(const Cover& cover) {
    auto* picture = new TagLib::FLAC::Picture();
    picture->setType(TagLib::FLAC::Picture::FrontCover);
    picture->setMimeType(cover.mime);
    picture->setDescription("Cover");
    picture->setData(bytes_of(cover.bytes));
    return picture;
}

// Vorbis comments carry the picture as METADATA_BLOCK_PICTURE (Ogg) and the lyric as LYRICS.
std::optional<std::string> write_xiph(TagLib::Ogg::XiphComment* tag, const TagChange& change) {
    if (!tag) return "无法创建标签容器";
    if (change.lyrics) tag->addField("LYRICS", utf8(*change.lyrics), true);
    if (change.cover) {
        for (auto* picture : tag->pictureList())
            if (picture->type() == TagLib::FLAC::Picture::FrontCover) tag->removePicture(picture, true);
        tag->addPicture(flac_picture(*change.cover));
    }
    return std::nullopt;
}

std::optional<std::string> write_flac(TagLib::FLAC::File& file, const TagChange& change) {
    if (change.lyrics) {
        auto* comment = file.xiphComment(true);
        if (!comment) return "无法创建标签容器";
        comment->addField("LYRICS", utf8(*change.lyrics), true);
    }
    if (change.cover) {
        for (auto* picture : file.pictureList())
            if (picture->type() == TagLib::FLAC::Picture::FrontCover) file.removePicture(picture, true);
        file.addPicture(flac_picture(*change.cover));
    }
    return std::nullopt;
}

std::optional<std::string> write_mp4(TagLib::MP4::File& file, const TagChange& change) {
    auto* tag = file.tag();
    if (!tag) return "无法创建标签容器";
    if (change.lyrics) tag->setItem("\251lyr", TagLib::StringList(utf8(*change.lyrics)));
    if (change.cover) {
        // MP4 cover art carries no picture type: the one cover replaces the list.
        const auto format =
            change.cover->mime == "image/png" ? TagLib::MP4::CoverArt::PNG : TagLib::MP4::CoverArt::JPEG;
        TagLib::MP4::CoverArtList covers;
        covers.append(TagLib::MP4::CoverArt(format, bytes_of(change.cover->bytes)));
        tag->setItem("covr", covers);
    }
    return std::nullopt;
}

std::optional<std::string> write_tags(const std::string& path, const TagChange& change) {
    // Reading the audio properties makes the library find the audio itself, so a page saved under
    // an audio name is refused instead of getting a tag put in front of it.
    TagLib::FileRef ref(path.c_str(), true, TagLib::AudioProperties::Fast);
    if (ref.isNull() || !ref.audioProperties() || ref.audioProperties()->sampleRate() <= 0)
        return "无法读取音频文件：" + path;
    std::optional<std::string> failure;
    auto* file = ref.file();
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file))
        failure = write_id3v2(*mpeg, change);
    else if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file))
        failure = write_flac(*flac, change);
    else if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(file))
        failure = write_mp4(*mp4, change);
    else if (auto* vorbis = dynamic_cast<TagLib::Ogg::Vorbis::File*>(file))
        failure = write_xiph(vorbis->tag(), change);
    else if (auto* opus = dynamic_cast<TagLib::Ogg::Opus::File*>(file))
        failure = write_xiph(opus->tag(), change);
    else
        return "无法创建标签容器";
    if (failure) return failure;
    if (!file->save()) return "写入标签失败：" + path;
    return std::nullopt;
}

std::string errno_text(const std::string& what) { return what + ": " + std::strerror(errno); }

bool copy_contents(int from, int to) {
    char buffer[1 << 16];
    while (true) {
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got < 0) return false;
        if (got == 0) return true;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(to, buffer + done, size_t(got - done));
            if (put <= 0) return false;
            done += put;
        }
    }
}

// A copy beside the file (same folder, so the rename stays on one file system), keeping the
// extension the tag library recognises the format by.
std::variant<std::string, std::string> make_working_copy(const std::string& path) {
    const std::filesystem::path original(path);
    std::string name = (original.parent_path() / ".ulvo-tag-XXXXXX").string() + original.extension().string();
    // A FIFO or a device under an audio name would hold the worker thread in open or read for good.
    RegularFile from;
    if (auto error = open_regular_file(original, from))
        return std::variant<std::string, std::string>(std::in_place_index<1>, path + ": " + *error);
    const int to = ::mkostemps(name.data(), int(original.extension().string().size()), O_CLOEXEC);
    if (to < 0) return std::variant<std::string, std::string>(std::in_place_index<1>, errno_text(name));
    const bool copied = copy_contents(from.fd, to) && ::fchmod(to, from.info.st_mode & 07777) == 0 && ::fsync(to) == 0;
    ::close(to);
    if (!copied) {
        const auto text = errno_text(name);
        ::unlink(name.c_str());
        return std::variant<std::string, std::string>(std::in_place_index<1>, text);
    }
    return std::variant<std::string, std::string>(std::in_place_index<0>, name);
}

bool sync_path(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

// The tags go into a copy that then replaces the file, so a crash or a failed save at any moment
// leaves either the untouched file or the tagged one.
std::optional<std::string> write_tags_safely(const std::string& path, const TagChange& change) {
    auto copy = make_working_copy(path);
    if (copy.index() == 1) return std::get<1>(copy);
    const std::string working = std::get<0>(copy);
    if (auto failure = write_tags(working, change)) {
        ::unlink(working.c_str());
        return failure;
    }
    if (!sync_path(working, O_RDONLY) || ::rename(working.c_str(), path.c_str()) != 0) {
        const auto text = errno_text(path);
        ::unlink(working.c_str());
        return text;
    }
    sync_path(std::filesystem::path(path).parent_path().string(), O_RDONLY | O_DIRECTORY);
    return std::nullopt;
}

CommandResult write_audio_meta(const Args& args, const CommandContext& ctx) {
    TagChange change;
    if (auto lyrics = args.optional_text("lyrics"); lyrics && has_visible_text(*lyrics)) change.lyrics = lyrics;
    auto cover_url = args.optional_text("coverUrl");
    if (cover_url && cover_url->size() >= 4 && cover_url->rfind("http", 0) == 0)
        change.cover = fetch_cover(*cover_url, ctx.host);
    if (!change.lyrics && !change.cover) return CommandResult::success();
    if (auto failure = write_tags_safely(args.text("filePath"), change)) return CommandResult::failure(*failure);
    return CommandResult::success();
}

}  // namespace

std::vector<CommandRow> audio_tag_commands() {
    return {
        {.name = "write_audio_meta",
         .args = {required_arg("filePath", ArgType::Text), optional_arg("coverUrl", ArgType::Text),
                  optional_arg("lyrics", ArgType::Text)},
         .runs = Runs::Task,
         .handler = write_audio_meta},
    };
}

}  // namespace ulvo

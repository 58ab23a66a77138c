#include "commands/library/local_tags.hpp"

#include <sys/stat.h>
#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/asfpicture.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/mpegheader.h>
#include <taglib/oggfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/rifffile.h>
#include <taglib/tdebuglistener.h>
#include <taglib/tpropertymap.h>
#include <taglib/unsynchronizedlyricsframe.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "commands/library/id3v1_text.hpp"
#include "commands/library/mp4_atoms.hpp"
#include "commands/library/tag_keep.hpp"
#include "commands/library/tag_reasons.hpp"
#include "lib/regular_file.hpp"
#include "lib/utf8_repair.hpp"

namespace ulvo::local {

namespace {

// TagLib writes a line to stderr for every damaged frame it skips; a scan of a large library
// would flood the terminal and the journal with them.
class QuietDebugListener : public TagLib::DebugListener {
  public:
    void printMessage(const TagLib::String&) override {}
};

void silence_taglib() {
    static std::once_flag once;
    static QuietDebugListener listener;
    std::call_once(once, [] { TagLib::setDebugListener(&listener); });
}

std::string utf8(const TagLib::String& text) { return repair_utf8(text.to8Bit(true)); }

bool blank(const std::string& text) { return text.find_first_not_of(" \t\r\n\f\v") == std::string::npos; }

// Cut at a character's start: `text` is valid UTF-8 already.
void cut_utf8(std::string& text, size_t limit) {
    if (text.size() <= limit) return;
    size_t at = limit;
    while (at > 0 && (uint8_t(text[at]) & 0xC0) == 0x80) --at;
    text.resize(at);
}

std::optional<std::string> present(const TagLib::String& text, size_t limit) {
    std::string value = utf8(text);
    if (blank(value)) return std::nullopt;
    cut_utf8(value, limit);
    return value;
}

// Opens the file by content when its extension says nothing (".m4s", a misnamed file). Errors are
// the system's own text for a file that cannot be opened at all, else a fixed text.
struct Opened {
    TagLib::FileRef ref;
    std::string error;
};

// The tag library walks an MP4 file's atoms and ID3v2 chapter frames by recursion: a long enough
// chain of nested ones ends the whole player, so the chains are measured first.
// `mp4` tells whether the content is MP4, whatever the file's name.
std::optional<std::string> nested_too_deep(const std::string& path, bool& mp4) {
    RegularFile file;
    if (auto error = open_regular_file(path, file))
        return *error == kNotRegularFile ? tag_reasons::kNotRegularFile : tag_reasons::system(file.open_error);
    mp4 = starts_with_file_type(file.fd);
    const auto size = uint64_t(file.info.st_size);
    // Both: a file under an MP4 name may hold another format, which the library then reads too.
    if (looks_like_mp4(file.fd, std::filesystem::path(path).extension().string()))
        if (auto failure = check_mp4_nesting(file.fd, size)) return tag_reasons::mp4(*failure);
    if (!tag_keep::id3v2_nesting_ok(file.fd, size)) return tag_reasons::kId3NestedTooDeep;
    return std::nullopt;
}

Opened open_audio(const std::string& path, bool with_properties) {
    silence_taglib();
    read_id3v1_texts_as_written();
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return {{}, tag_reasons::system(errno)};
    if (!S_ISREG(info.st_mode)) return {{}, tag_reasons::kNotRegularFile};
    // TagLib takes an empty file for a valid one without audio.
    if (info.st_size == 0) return {{}, tag_reasons::kEmptyFile};
    bool mp4 = false;
    if (auto failure = nested_too_deep(path, mp4)) return {{}, *failure};
    // By content first: the writer puts MP4 items into an MP4 file under any name, and reads them back.
    constexpr auto kStyle = TagLib::AudioProperties::Average;
    Opened opened{mp4 ? TagLib::FileRef(new TagLib::MP4::File(path.c_str(), with_properties, kStyle))
                      : TagLib::FileRef(path.c_str(), with_properties, kStyle),
                  {}};
    if (opened.ref.isNull() || !opened.ref.file()->isValid()) opened.error = tag_reasons::kUnsupported;
    return opened;
}

std::optional<Picture> id3_picture(TagLib::ID3v2::Tag* tag) {
    if (tag == nullptr) return std::nullopt;
    const auto& frames = tag->frameListMap()["APIC"];
    const TagLib::ID3v2::AttachedPictureFrame* first = nullptr;
    for (auto* frame : frames) {
        auto* picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame);
        if (picture == nullptr) continue;
        if (first == nullptr) first = picture;
        if (picture->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover) {
            first = picture;
            break;
        }
    }
    if (first == nullptr) return std::nullopt;
    const auto data = first->picture();
    return Picture{utf8(first->mimeType()), {data.begin(), data.end()}};
}

std::optional<Picture> flac_pictures(const TagLib::List<TagLib::FLAC::Picture*>& list) {
    const TagLib::FLAC::Picture* chosen = nullptr;
    for (auto* picture : list) {
        if (chosen == nullptr) chosen = picture;
        if (picture->type() == TagLib::FLAC::Picture::FrontCover) {
            chosen = picture;
            break;
        }
    }
    if (chosen == nullptr) return std::nullopt;
    const auto data = chosen->data();
    return Picture{utf8(chosen->mimeType()), {data.begin(), data.end()}};
}

std::optional<Picture> xiph_picture(TagLib::Ogg::XiphComment* comment) {
    if (comment == nullptr) return std::nullopt;
    return flac_pictures(comment->pictureList());
}

std::optional<Picture> mp4_picture(TagLib::MP4::Tag* tag) {
    if (tag == nullptr || !tag->contains("covr")) return std::nullopt;
    const auto covers = tag->item("covr").toCoverArtList();
    if (covers.isEmpty()) return std::nullopt;
    const auto& cover = covers.front();
    std::string mime;
    switch (cover.format()) {
        case TagLib::MP4::CoverArt::JPEG:
            mime = "image/jpeg";
            break;
        case TagLib::MP4::CoverArt::PNG:
            mime = "image/png";
            break;
        case TagLib::MP4::CoverArt::BMP:
            mime = "image/bmp";
            break;
        case TagLib::MP4::CoverArt::GIF:
            mime = "image/gif";
            break;
        default:
            break;
    }
    const auto data = cover.data();
    return Picture{mime, {data.begin(), data.end()}};
}

std::optional<Picture> asf_picture(TagLib::ASF::Tag* tag) {
    if (tag == nullptr || !tag->contains("WM/Picture")) return std::nullopt;
    const auto& attributes = tag->attribute("WM/Picture");
    std::optional<Picture> chosen;
    for (const auto& attribute : attributes) {
        const auto picture = attribute.toPicture();
        if (!picture.isValid()) continue;
        const auto data = picture.picture();
        Picture found{utf8(picture.mimeType()), {data.begin(), data.end()}};
        if (!chosen) chosen = found;
        if (picture.type() == TagLib::ASF::Picture::FrontCover) return found;
    }
    return chosen;
}

std::optional<Picture> ape_picture(TagLib::APE::Tag* tag) {
    if (tag == nullptr) return std::nullopt;
    const auto& items = tag->itemListMap();
    for (const char* key : {"COVER ART (FRONT)", "COVER ART (OTHER)"}) {
        auto found = items.find(key);
        if (found == items.end()) continue;
        // The value is a file name, a NUL, then the picture's bytes.
        const auto value = found->second.binaryData();
        const int nul = value.find('\0');
        if (nul < 0) continue;
        const auto data = value.mid(uint(nul) + 1);
        return Picture{"", {data.begin(), data.end()}};
    }
    return std::nullopt;
}

TagLib::ID3v2::Tag* id3v2_of(TagLib::File* file) {
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file)) return mpeg->ID3v2Tag();
    if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file)) return flac->ID3v2Tag();
    if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file)) return wav->ID3v2Tag();
    if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*>(file)) return aiff->tag();
    return nullptr;
}

// TagLib names an ID3v2 lyric frame by its language when it has no description, so the frames
// are read directly.
std::optional<std::string> id3_lyric(TagLib::ID3v2::Tag* tag) {
    if (tag == nullptr) return std::nullopt;
    for (auto* frame : tag->frameListMap()["USLT"])
        if (auto* lyric = dynamic_cast<TagLib::ID3v2::UnsynchronizedLyricsFrame*>(frame))
            if (auto found = present(lyric->text(), kMaxLyricBytes)) return found;
    return std::nullopt;
}

std::optional<Picture> picture_of(TagLib::File* file) {
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file)) {
        if (auto found = id3_picture(mpeg->ID3v2Tag())) return found;
        return ape_picture(mpeg->APETag());
    }
    if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file)) {
        if (auto found = flac_pictures(flac->pictureList())) return found;
        if (auto found = xiph_picture(flac->xiphComment())) return found;
        return id3_picture(flac->ID3v2Tag());
    }
    if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(file)) return mp4_picture(mp4->tag());
    if (auto* vorbis = dynamic_cast<TagLib::Ogg::Vorbis::File*>(file)) return xiph_picture(vorbis->tag());
    if (auto* opus = dynamic_cast<TagLib::Ogg::Opus::File*>(file)) return xiph_picture(opus->tag());
    if (auto* oggflac = dynamic_cast<TagLib::Ogg::FLAC::File*>(file)) return xiph_picture(oggflac->tag());
    if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file)) return id3_picture(wav->ID3v2Tag());
    if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*>(file)) return id3_picture(aiff->tag());
    if (auto* asf = dynamic_cast<TagLib::ASF::File*>(file)) return asf_picture(asf->tag());
    if (auto* ape = dynamic_cast<TagLib::APE::File*>(file)) return ape_picture(ape->APETag());
    return std::nullopt;
}

// With `described`, also keys such as "LYRICS:description", under which lyrics with a description
// are stored.
std::optional<std::string> first_value(const TagLib::PropertyMap& properties, const std::string& key, bool described,
                                       size_t limit) {
    for (const auto& [name, values] : properties) {
        const std::string text = name.to8Bit(true);
        if (text != key && !(described && text.rfind(key + ":", 0) == 0)) continue;
        for (const auto& value : values)
            if (auto found = present(value, limit)) return found;
    }
    return std::nullopt;
}

// An MP3 without a Xing or VBRI header says nothing of its length: TagLib then divides the size by
// the first frame's bit rate, which for a variable rate is off by minutes. Counting the frames
// gives the true length; it reads a few bytes per frame, off the main thread as every scan.
std::optional<double> counted_mpeg_length(TagLib::File* file) {
    auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file);
    if (!mpeg || !mpeg->audioProperties() || mpeg->audioProperties()->xingHeader()) return std::nullopt;
    const long last = mpeg->lastFrameOffset();
    uint64_t samples = 0;
    int rate = 0;
    for (long offset = mpeg->firstFrameOffset(); offset >= 0 && offset <= last;) {
        const TagLib::MPEG::Header header(mpeg, offset, false);
        if (!header.isValid() || header.frameLength() <= 0 || header.sampleRate() <= 0) {
            offset = mpeg->nextFrameOffset(offset + 1);
            continue;
        }
        samples += uint64_t(header.samplesPerFrame());
        rate = header.sampleRate();
        offset += header.frameLength();
    }
    if (rate == 0 || samples == 0) return std::nullopt;
    return double(samples * 1000 / uint64_t(rate)) / 1000.0;
}

}  // namespace

MetaOutcome read_audio_meta(const std::string& path) {
    auto opened = open_audio(path, true);
    if (!opened.error.empty()) return {std::nullopt, opened.error};
    AudioMeta meta;
    // The property map is the format's primary tag as TagLib sees it; its tag() union misses RIFF
    // INFO texts of WAV files.
    const auto properties = opened.ref.file()->properties();
    meta.title = first_value(properties, "TITLE", false, kMaxTagTextBytes);
    meta.artist = first_value(properties, "ARTIST", false, kMaxTagTextBytes);
    meta.album = first_value(properties, "ALBUM", false, kMaxTagTextBytes);
    // The tag library takes a file of the format's name for one without audio when it finds none:
    // a text or a page saved under an audio name would be listed as a track that never plays.
    auto* audio = opened.ref.audioProperties();
    if (audio == nullptr || audio->sampleRate() <= 0) return {std::nullopt, tag_reasons::kNoAudio};
    const int ms = audio->lengthInMilliseconds();
    if (ms > 0) meta.duration = double(ms) / 1000.0;
    if (auto counted = counted_mpeg_length(opened.ref.file())) meta.duration = counted;
    return {meta, {}};
}

LyricOutcome read_embedded_lyric(const std::string& path) {
    auto opened = open_audio(path, false);
    if (!opened.error.empty()) return {std::nullopt, opened.error, false};
    if (auto found = id3_lyric(id3v2_of(opened.ref.file()))) return {found, {}, true};
    const auto properties = opened.ref.file()->properties();
    if (auto found = first_value(properties, "UNSYNCEDLYRICS", true, kMaxLyricBytes)) return {found, {}, true};
    return {first_value(properties, "LYRICS", true, kMaxLyricBytes), {}, true};
}

PictureOutcome read_embedded_picture(const std::string& path) {
    auto opened = open_audio(path, false);
    if (!opened.error.empty()) return {std::nullopt, opened.error, false};
    auto picture = picture_of(opened.ref.file());
    if (picture && picture->data.empty()) picture.reset();
    return {std::move(picture), {}, true};
}

}  // namespace ulvo::local

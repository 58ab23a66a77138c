#include "commands/library/tag_write.hpp"

#include <attachedpictureframe.h>
#include <fcntl.h>
#include <fileref.h>
#include <flacfile.h>
#include <flacpicture.h>
#include <id3v1tag.h>
#include <id3v2tag.h>
#include <mp4coverart.h>
#include <mp4file.h>
#include <mpegfile.h>
#include <opusfile.h>
#include <sys/stat.h>
#include <tfilestream.h>
#include <tpropertymap.h>
#include <unistd.h>
#include <unsynchronizedlyricsframe.h>
#include <vorbisfile.h>
#include <xiphcomment.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>

#include "commands/library/id3v1_text.hpp"
#include "commands/library/local_tags.hpp"
#include "commands/library/mp4_atoms.hpp"
#include "commands/library/ogg_pages.hpp"
#include "commands/library/tag_keep.hpp"
#include "commands/library/tag_reasons.hpp"
#include "lib/regular_file.hpp"

namespace ulvo::tag_write {

namespace {

TagLib::ByteVector bytes_of(const std::string& text) { return TagLib::ByteVector(text.data(), unsigned(text.size())); }
TagLib::String utf8(const std::string& text) { return TagLib::String(text, TagLib::String::UTF8); }

std::optional<std::string> write_id3v2(TagLib::MPEG::File& file, const TagChange& change) {
    const bool only_id3v1 = !file.hasID3v2Tag() && !file.hasAPETag() && file.hasID3v1Tag();
    auto* tag = file.ID3v2Tag(true);
    if (!tag) return "无法创建标签容器";
    // A new ID3v2 tag becomes the one readers take the title from: it starts with what the ID3v1
    // tag says, which itself stays as it was.
    if (only_id3v1) tag->setProperties(file.ID3v1Tag()->properties());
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

// Common taggers keep the lyric of a Vorbis comment as UNSYNCEDLYRICS (with a description after a
// colon at times), which readers, this player's too, take before LYRICS.
bool unsynced_lyrics_name(const TagLib::String& name) {
    const std::string text = name.upper().to8Bit(true);
    return text == "UNSYNCEDLYRICS" || text.starts_with("UNSYNCEDLYRICS:");
}

// The lyric goes in as LYRICS, and replaces each UNSYNCEDLYRICS field the comment already has.
void put_xiph_lyric(TagLib::Ogg::XiphComment& tag, const std::string& lyric) {
    std::vector<TagLib::String> unsynced;
    for (const auto& [name, values] : tag.fieldListMap())
        if (unsynced_lyrics_name(name)) unsynced.push_back(name);
    for (const auto& name : unsynced) tag.addField(name, utf8(lyric), true);
    tag.addField("LYRICS", utf8(lyric), true);
}

// Vorbis comments carry the picture as METADATA_BLOCK_PICTURE (Ogg) and the lyric as LYRICS.
std::optional<std::string> write_xiph(TagLib::Ogg::XiphComment* tag, const TagChange& change) {
    if (!tag) return "无法创建标签容器";
    if (change.lyrics) put_xiph_lyric(*tag, *change.lyrics);
    if (change.cover) {
        for (auto* picture : tag->pictureList())
            if (picture->type() == TagLib::FLAC::Picture::FrontCover) tag->removePicture(picture, true);
        tag->addPicture(flac_picture(*change.cover));
    }
    return std::nullopt;
}

// A FLAC metadata block states its length in 24 bits: the tag library saves a longer one with its
// length cut, and the stream then seems to start inside it.
constexpr size_t kMaxFlacBlockBytes = 0xFFFFFF;
constexpr const char* kFlacCommentTooLargeText =
    "写入后 FLAC 文件的标签块（Vorbis 注释）会超过元数据块 16 MiB 的上限，未写入标签：";
constexpr const char* kFlacPictureTooLargeText = "封面图片过大，超过 FLAC 文件元数据块 16 MiB 的上限，未写入标签：";

std::optional<std::string> write_flac(TagLib::FLAC::File& file, const TagChange& change, const std::string& path) {
    if (change.lyrics) {
        auto* comment = file.xiphComment(true);
        if (!comment) return "无法创建标签容器";
        put_xiph_lyric(*comment, *change.lyrics);
        if (comment->render(false).size() > kMaxFlacBlockBytes) return kFlacCommentTooLargeText + path;
    }
    if (change.cover) {
        std::unique_ptr<TagLib::FLAC::Picture> cover(flac_picture(*change.cover));
        if (cover->render().size() > kMaxFlacBlockBytes) return kFlacPictureTooLargeText + path;
        for (auto* picture : file.pictureList())
            if (picture->type() == TagLib::FLAC::Picture::FrontCover) file.removePicture(picture, true);
        file.addPicture(cover.release());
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

constexpr const char* kApeOnlyText = "音频文件只有 APEv2 标签，写入 ID3v2 标签后其中的标题等内容不再显示，未写入标签：";

// The tag library writes wherever a declared size tells it to; this stream refuses every write
// that would take the file past `limit`, so a damaged file can never fill the disk. A refused write
// leaves the copy broken, and the copy is then dropped.
// The library sees the file from `begin` on: what lies before (an ID3v2 tag in front of a FLAC
// stream) it can neither read nor rewrite, and it is moved by nothing the library inserts.
class CopyStream : public TagLib::IOStream {
  public:
    CopyStream(const std::string& path, uint64_t begin, uint64_t limit)
        : file_(path.c_str()), begin_(long(begin)), limit_(limit) {}

    TagLib::FileName name() const override { return file_.name(); }
    TagLib::ByteVector readBlock(unsigned long length) override { return file_.readBlock(length); }

    void writeBlock(const TagLib::ByteVector& data) override {
        if (file_.tell() < 0 || uint64_t(file_.tell()) + data.size() > std::max(limit_, whole_length())) {
            exceeded_ = true;
            return;
        }
        file_.writeBlock(data);
    }

    void insert(const TagLib::ByteVector& data, unsigned long start, unsigned long replace) override {
        if (whole_length() + data.size() > limit_ + replace) {
            exceeded_ = true;
            return;
        }
        file_.insert(data, start + begin_, replace);
    }

    void removeBlock(unsigned long start, unsigned long length) override { file_.removeBlock(start + begin_, length); }

    bool readOnly() const override { return file_.readOnly(); }
    bool isOpen() const override { return file_.isOpen(); }

    void seek(long offset, Position position) override {
        file_.seek(position == Beginning ? offset + begin_ : offset, position);
    }

    void clear() override { file_.clear(); }
    long tell() const override { return file_.tell() - begin_; }
    long length() override { return file_.length() - begin_; }

    void truncate(long length) override {
        if (length < 0 || uint64_t(length) + uint64_t(begin_) > limit_) {
            exceeded_ = true;
            return;
        }
        file_.truncate(length + begin_);
    }

    bool exceeded() const { return exceeded_; }

  private:
    uint64_t whole_length() {
        const long length = file_.length();
        return length < 0 ? 0 : uint64_t(length);
    }

    TagLib::FileStream file_;
    long begin_;
    uint64_t limit_;
    bool exceeded_ = false;
};

constexpr const char* kReadBackText = "写入标签后文件无法正确读取，未写入标签：";
constexpr const char* kUnreadableTagsText = "音频文件中有无法读取的标签，写入会使其丢失，未写入标签：";
constexpr const char* kAudioChangedText = "写入标签会改动音频数据，未写入标签：";
constexpr const char* kOldId3Text = "音频文件的 ID3v2.2 标签改写后会丢失内容，未写入标签：";
constexpr const char* kDamagedPagesText = "音频文件中有校验不符的数据页，写入会掩盖损坏，未写入标签：";

// Room for what the formats add around the new items: frame and atom headers, the padding the
// tag library leaves for the next edit, Ogg page headers.
constexpr uint64_t kGrowthMargin = 64 * 1024;

// How much a write may add to the file: the lyric and the cover (base64 in Ogg comments, a third
// larger) and a little more.
uint64_t growth_allowance(const TagChange& change) {
    uint64_t added = change.lyrics ? change.lyrics->size() : 0;
    if (change.cover) added += (change.cover->bytes.size() + 2) / 3 * 4;
    return added + added / 32 + kGrowthMargin;
}

// The tag library parses an MP4 file's atoms without checking them against each other; its save
// then trusts them, so they are checked first, reading headers only.
std::optional<std::string> check_mp4_copy(const std::string& working, const std::string& path) {
    RegularFile file;
    if (auto error = open_regular_file(working, file)) return path + ": " + *error;
    if (!check_mp4_atoms(file.fd, uint64_t(file.info.st_size)).layout) return kDamagedText + path;
    return std::nullopt;
}

enum class Format { Mpeg, Flac, Mp4, Vorbis, Opus };

std::optional<std::string> write_tags(const std::string& working, const std::string& path, const TagChange& change,
                                      uint64_t limit, uint64_t begin, bool mp4_content, int id3_version,
                                      Format& format) {
    // The texts an ID3v1-only MP3 carries into its new ID3v2 tag are read as a scan reads them.
    local::read_id3v1_texts_as_written();
    CopyStream stream(working, begin, limit);
    if (!stream.isOpen()) return "无法读取音频文件：" + path;
    // Reading the audio properties makes the library find the audio itself, so a page saved under
    // an audio name is refused instead of getting a tag put in front of it.
    // The content names the format, not the name: an MP4 file under an ".mp3" name would otherwise
    // get an ID3v2 tag in front of its "ftyp", and every chunk offset would point at the wrong bytes.
    TagLib::FileRef ref = mp4_content
                              ? TagLib::FileRef(new TagLib::MP4::File(&stream, true, TagLib::AudioProperties::Fast))
                              : TagLib::FileRef(&stream, true, TagLib::AudioProperties::Fast);
    if (ref.isNull() || !ref.audioProperties() || ref.audioProperties()->sampleRate() <= 0)
        return "无法读取音频文件：" + path;
    std::optional<std::string> failure;
    auto* file = ref.file();
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file)) {
        format = Format::Mpeg;
        // Players read an MP3's ID3v2 tag before its APEv2 tag: a new ID3v2 tag would hide the
        // title and names the APEv2 tag holds, and this writer does not carry them over.
        if (!mpeg->hasID3v2Tag() && mpeg->hasAPETag()) return kApeOnlyText + path;
        failure = write_id3v2(*mpeg, change);
    } else if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file)) {
        format = Format::Flac;
        failure = write_flac(*flac, change, path);
    } else if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(file)) {
        format = Format::Mp4;
        failure = check_mp4_copy(working, path);
        if (!failure) failure = write_mp4(*mp4, change);
    } else if (auto* vorbis = dynamic_cast<TagLib::Ogg::Vorbis::File*>(file)) {
        format = Format::Vorbis;
        failure = write_xiph(vorbis->tag(), change);
    } else if (auto* opus = dynamic_cast<TagLib::Ogg::Opus::File*>(file)) {
        format = Format::Opus;
        failure = write_xiph(opus->tag(), change);
    } else {
        return "无法创建标签容器";
    }
    if (failure) return failure;
    // Only the ID3v2 tag of an MP3: the library would otherwise also add an ID3v1 tag behind the
    // audio, which a cut-short last frame then decodes as its own.
    auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file);
    // In the tag's own version: turned into another, its frames would be renamed, merged or dropped.
    const auto version = id3_version == 3 ? TagLib::ID3v2::v3 : TagLib::ID3v2::v4;
    const bool saved =
        mpeg ? mpeg->save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, version, TagLib::File::DoNotDuplicate)
             : file->save();
    if (!saved) return "写入标签失败：" + path;
    if (stream.exceeded()) return kGrowthText + path;
    return std::nullopt;
}

// The tagged copy replaces the file only when the player will read it as it read the file before:
// the same tags and duration, and the lyric and cover just written.
bool reads_back(const std::string& working, const local::AudioMeta& before, const TagChange& change) {
    const auto after = local::read_audio_meta(working);
    if (!after.meta || after.meta->title != before.title || after.meta->artist != before.artist ||
        after.meta->album != before.album || after.meta->duration != before.duration)
        return false;
    if (change.lyrics && local::read_embedded_lyric(working).lyric != change.lyrics) return false;
    if (change.cover) {
        const auto picture = local::read_embedded_picture(working).picture;
        if (!picture || std::string(picture->data.begin(), picture->data.end()) != change.cover->bytes) return false;
    }
    return true;
}

// What went wrong with the tagged copy `written` of `original`, read apart from the tag library;
// nothing when all is as it should be.
using Failure = std::optional<const char*>;

// Every item of the tag list is still there with the same texts but the ones just written; an old
// genre number may have become a genre text. Every chunk and fragment still points at the same media bytes.
Failure mp4_kept(const RegularFile& original, const RegularFile& written, const TagChange& change) {
    const auto before = check_mp4_atoms(original.fd, uint64_t(original.info.st_size)).layout;
    const auto after = check_mp4_atoms(written.fd, uint64_t(written.info.st_size)).layout;
    if (!before || !after) return kReadBackText;
    const auto& now = after->items;
    const auto named = [&](const char* name) {
        return std::any_of(now.begin(), now.end(), [&](const Mp4Item& item) { return item.name == name; });
    };
    for (const auto& item : before->items) {
        if ((change.lyrics && item.name == "\251lyr") || (change.cover && item.name == "covr")) continue;
        const bool kept = item.name == "gnre" ? named("gnre") || named("\251gen")
                                              : std::find(now.begin(), now.end(), item) != now.end();
        if (!kept) return kUnreadableTagsText;
    }
    if (before->media_offsets.size() != after->media_offsets.size()) return kAudioChangedText;
    constexpr uint64_t kCompared = 64;
    for (size_t i = 0; i < before->media_offsets.size(); ++i) {
        const uint64_t old_at = before->media_offsets[i], new_at = after->media_offsets[i];
        const uint64_t count =
            std::min(kCompared, uint64_t(original.info.st_size) - std::min(old_at, uint64_t(original.info.st_size)));
        if (!tag_keep::same_bytes(original.fd, {old_at, old_at + count}, written.fd, {new_at, new_at + count}))
            return kAudioChangedText;
    }
    return std::nullopt;
}

// The fields of the copy hold every field of the original by value but the ones the write sets.
Failure fields_kept(std::vector<tag_keep::Field> before, std::vector<tag_keep::Field> after, const TagChange& change) {
    std::erase_if(before, [&](const tag_keep::Field& field) {
        if (change.lyrics && (field.first == "LYRICS" || unsynced_lyrics_name(utf8(field.first)))) return true;
        return change.cover &&
               (field.first == "METADATA_BLOCK_PICTURE" || field.first == "COVERART" || field.first == "COVERARTMIME");
    });
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    if (!std::includes(after.begin(), after.end(), before.begin(), before.end())) return kUnreadableTagsText;
    return std::nullopt;
}

// The fields of every comment block, in order.
std::optional<std::vector<tag_keep::Field>> flac_fields(const RegularFile& file) {
    const auto blocks = tag_keep::flac_blocks_of(file.fd, uint64_t(file.info.st_size), tag_keep::FlacBlock::Comment);
    if (!blocks) return std::nullopt;
    std::vector<tag_keep::Field> fields;
    for (const auto& block : *blocks) {
        auto more = tag_keep::vorbis_fields(block);
        fields.insert(fields.end(), more.begin(), more.end());
    }
    return fields;
}

// Every picture block is still there byte for byte, but the front covers a new cover replaces.
Failure flac_pictures_kept(const RegularFile& original, const RegularFile& written, const TagChange& change) {
    auto before = tag_keep::flac_blocks_of(original.fd, uint64_t(original.info.st_size), tag_keep::FlacBlock::Picture);
    auto after = tag_keep::flac_blocks_of(written.fd, uint64_t(written.info.st_size), tag_keep::FlacBlock::Picture);
    if (!before || !after) return kReadBackText;
    constexpr char kFrontCover[4] = {0, 0, 0, 3};
    std::erase_if(*before, [&](const std::string& block) {
        return change.cover && block.size() >= 4 && block.compare(0, 4, kFrontCover, 4) == 0;
    });
    std::sort(before->begin(), before->end());
    std::sort(after->begin(), after->end());
    if (!std::includes(after->begin(), after->end(), before->begin(), before->end())) return kUnreadableTagsText;
    return std::nullopt;
}

// The Vorbis comment packet of an Ogg file, after its own header.
std::optional<std::string> ogg_comment(const std::string& path, Format format) {
    TagLib::ByteVector packet;
    if (format == Format::Vorbis) {
        TagLib::Ogg::Vorbis::File file(path.c_str(), false);
        packet = file.packet(1);
    } else {
        TagLib::Ogg::Opus::File file(path.c_str(), false);
        packet = file.packet(1);
    }
    const std::string bytes(packet.data(), packet.size());
    const std::string header = format == Format::Vorbis ? std::string("\x03vorbis") : std::string("OpusTags");
    if (!bytes.starts_with(header)) return std::nullopt;
    return bytes.substr(header.size());
}

// An ID3v2 tag keeps every frame by value but the lyric and the front covers the write replaces;
// the tag library cannot read an encrypted frame (it would save it as plain text) or text that is
// not valid in its encoding (it would save what it made of it).
Failure id3v2_kept(const RegularFile& original, const RegularFile& written, const TagChange& change) {
    auto before = tag_keep::id3v2_frames(original.fd, uint64_t(original.info.st_size));
    if (before.unreadable) return kUnreadableTagsText;
    auto after = tag_keep::id3v2_frames(written.fd, uint64_t(written.info.st_size));
    std::erase_if(before.frames, [&](const tag_keep::Id3Frame& frame) {
        return (change.lyrics && frame.id == "USLT") || (change.cover && frame.id == "APIC" && frame.front_cover);
    });
    std::sort(before.frames.begin(), before.frames.end());
    std::sort(after.frames.begin(), after.frames.end());
    if (!std::includes(after.frames.begin(), after.frames.end(), before.frames.begin(), before.frames.end()))
        return kUnreadableTagsText;
    return std::nullopt;
}

// The tags behind the audio (ID3v1, APE), from `old_end` and `new_end` on, are the same bytes.
Failure tags_behind_kept(const RegularFile& original, uint64_t old_end, const RegularFile& written, uint64_t new_end) {
    const tag_keep::Span before{old_end, uint64_t(original.info.st_size)};
    const tag_keep::Span after{new_end, uint64_t(written.info.st_size)};
    if (!tag_keep::same_bytes(original.fd, before, written.fd, after)) return kUnreadableTagsText;
    return std::nullopt;
}

Failure kept_as_it_was(Format format, const std::string& original_path, const std::string& written_path,
                       const TagChange& change) {
    RegularFile original, written;
    if (open_regular_file(original_path, original) || open_regular_file(written_path, written)) return kReadBackText;
    const auto original_size = uint64_t(original.info.st_size), written_size = uint64_t(written.info.st_size);
    switch (format) {
        case Format::Mp4:
            return mp4_kept(original, written, change);
        case Format::Mpeg: {
            if (auto failure = id3v2_kept(original, written, change)) return failure;
            const auto before = tag_keep::mp3_audio(original.fd, original_size);
            const auto after = tag_keep::mp3_audio(written.fd, written_size);
            if (!before || !after || !tag_keep::same_bytes(original.fd, *before, written.fd, *after))
                return kAudioChangedText;
            return tags_behind_kept(original, before->end, written, after->end);
        }
        case Format::Flac: {
            const tag_keep::Span old_front{0, tag_keep::leading_id3v2_end(original.fd, original_size)};
            const tag_keep::Span new_front{0, tag_keep::leading_id3v2_end(written.fd, written_size)};
            if (!tag_keep::same_bytes(original.fd, old_front, written.fd, new_front)) return kUnreadableTagsText;
            const auto before = tag_keep::flac_audio(original.fd, original_size);
            const auto after = tag_keep::flac_audio(written.fd, written_size);
            if (!before || !after || !tag_keep::same_bytes(original.fd, *before, written.fd, *after))
                return kAudioChangedText;
            if (auto failure = tags_behind_kept(original, before->end, written, after->end)) return failure;
            const auto old_fields = flac_fields(original);
            const auto new_fields = flac_fields(written);
            if (!old_fields || !new_fields) return kReadBackText;
            if (auto failure = flac_pictures_kept(original, written, change)) return failure;
            return fields_kept(*old_fields, *new_fields, change);
        }
        case Format::Vorbis:
        case Format::Opus: {
            if (!ogg::same_packets_but_comment(original.fd, original_size, written.fd, written_size))
                return kAudioChangedText;
            const auto old_block = ogg_comment(original_path, format);
            const auto new_block = ogg_comment(written_path, format);
            if (!old_block || !new_block) return kReadBackText;
            return fields_kept(tag_keep::vorbis_fields(*old_block), tag_keep::vorbis_fields(*new_block), change);
        }
    }
    return kReadBackText;
}

bool flac_marker_at(int fd, uint64_t at) {
    char marker[4] = {};
    return ::pread(fd, marker, 4, off_t(at)) == 4 && std::string_view(marker, 4) == "fLaC";
}

bool put_bytes(const std::string& working, uint64_t at, std::string_view bytes) {
    const int fd = ::open(working.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    const bool written = ::pwrite(fd, bytes.data(), bytes.size(), off_t(at)) == ssize_t(bytes.size());
    return ::close(fd) == 0 && written;
}

bool id3v1_at_end(int fd, uint64_t size) {
    char marker[3] = {};
    return size >= 128 && ::pread(fd, marker, 3, off_t(size - 128)) == 3 && std::string_view(marker, 3) == "TAG";
}

std::optional<std::string> write_and_compare(const std::string& working, const std::string& path,
                                             const TagChange& change, uint64_t original_size) {
    bool mp4_content = false;
    uint64_t flac_begin = 0;
    std::optional<uint64_t> flac_id3v1;  // where it starts
    int id3_version = 0;
    {
        // Before anything opens it with the tag library, whose reader a damaged file can crash.
        RegularFile copy;
        if (auto error = open_regular_file(working, copy)) return path + ": " + *error;
        // A file under an MP4 name without the MP4 start may be another format (a download whose
        // source named it wrongly): the library then reads it as that, and the full check runs
        // only if it takes it for MP4 after all.
        const auto size = uint64_t(copy.info.st_size);
        if (looks_like_mp4(copy.fd, std::filesystem::path(path).extension().string()) &&
            (starts_with_file_type(copy.fd) ? !check_mp4_atoms(copy.fd, size).layout
                                            : check_mp4_nesting(copy.fd, size).has_value()))
            return kDamagedText + path;
        if (!tag_keep::id3v2_nesting_ok(copy.fd, size)) return kDamagedText + path;
        mp4_content = starts_with_file_type(copy.fd);
        const auto id3 = tag_keep::id3v2_frames(copy.fd, size);
        id3_version = id3.version;
        if (id3.damaged) return kDamagedText + path;
        // The tag library rewrites an ID3v2 tag in front of a FLAC stream as version 2.4,
        // converting or dropping the frames that version has no place for: it is shown the file
        // from the stream on. An ID3v1 tag behind the stream it rewrites as version 1.1, which
        // cuts a comment to 28 characters: its marker is hidden while the library saves.
        const uint64_t front = tag_keep::leading_id3v2_end(copy.fd, size);
        if (flac_marker_at(copy.fd, front)) {
            if (id3_version != 0) flac_begin = front;
            if (size - front >= 4 + 128 && id3v1_at_end(copy.fd, size)) flac_id3v1 = size - 128;
        }
        // The library reads ID3v2.2 by renaming its frames and drops the ones it has no new name for.
        if (id3_version == 2) return kOldId3Text + path;
        // The library gives every page it saves a fresh checksum, a damaged one too.
        char signature[4] = {};
        if (::pread(copy.fd, signature, 4, 0) == 4 && std::string_view(signature, 4) == "OggS" &&
            !ogg::pages_sound(copy.fd, size))
            return kDamagedPagesText + path;
    }
    const auto before = local::read_audio_meta(working);
    if (!before.meta) return "无法读取音频文件：" + path;
    const uint64_t limit = original_size + growth_allowance(change);
    Format format = Format::Mpeg;
    if (flac_id3v1 && !put_bytes(working, *flac_id3v1, std::string_view("\0\0\0", 3)))
        return tag_reasons::write_failed(errno, path);
    if (auto failure = write_tags(working, path, change, limit, flac_begin, mp4_content, id3_version, format))
        return failure;
    struct stat info {};
    if (::stat(working.c_str(), &info) != 0) return tag_reasons::write_failed(errno, path);
    if (flac_id3v1) {
        if (uint64_t(info.st_size) < 128) return kReadBackText + path;
        if (!put_bytes(working, uint64_t(info.st_size) - 128, "TAG")) return tag_reasons::write_failed(errno, path);
    }
    if (uint64_t(info.st_size) > limit) return kGrowthText + path;
    if (auto failure = kept_as_it_was(format, path, working, change)) return *failure + path;
    if (!reads_back(working, *before.meta, change)) return kReadBackText + path;
    return std::nullopt;
}

}  // namespace

std::optional<std::string> write_and_check(const std::string& working, const std::string& path, const TagChange& change,
                                           uint64_t original_size) {
    auto failure = write_and_compare(working, path, change, original_size);
    if (!failure) return failure;
    // The tag library does not report a write the disk refused: the copy just comes out wrong.
    // A disk left without room (or a file size limit reached) is then the cause, not the file.
    RegularFile copy;
    if (open_regular_file(working, copy)) return failure;
    const uint64_t limit = original_size + growth_allowance(change);
    if (auto reason = tag_reasons::room_for(copy.fd, kGrowthMargin, limit))
        return "写入标签失败（" + *reason + "），未写入标签：" + path;
    return failure;
}

}  // namespace ulvo::tag_write

#include "commands/library/tag_keep.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "lib/utf8_repair.hpp"

namespace ulvo::tag_keep {

namespace {

constexpr uint64_t kMaxTagBytes = 256ull * 1024 * 1024;
constexpr int kMaxFlacBlocks = 4096;

std::optional<std::string> read_at(int fd, uint64_t at, uint64_t count) {
    std::string bytes(count, '\0');
    if (count > 0 && ::pread(fd, bytes.data(), count, off_t(at)) != ssize_t(count)) return std::nullopt;
    return bytes;
}

uint32_t big_endian(std::string_view bytes, size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) value = (value << 8) | uint8_t(bytes[at + i]);
    return value;
}

uint32_t little_endian(std::string_view bytes, size_t at) {
    uint32_t value = 0;
    for (size_t i = 4; i-- > 0;) value = (value << 8) | uint8_t(bytes[at + i]);
    return value;
}

uint32_t synchsafe(std::string_view bytes, size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) value = (value << 7) | (uint8_t(bytes[at + i]) & 0x7F);
    return value;
}

// The end of an ID3v2 tag at `at`, or `at` when there is none.
uint64_t id3v2_end(int fd, uint64_t at, uint64_t size) {
    const auto header = read_at(fd, at, 10);
    if (!header || header->compare(0, 3, "ID3") != 0) return at;
    uint64_t end = at + 10 + synchsafe(*header, 6);
    if ((uint8_t((*header)[5]) & 0x10) != 0) {
        const auto footer = read_at(fd, end, 3);
        if (footer && *footer == "3DI") end += 10;
    }
    return std::min(end, size);
}

// ID3v1 and APE tags at the end of a file.
uint64_t trailing_tags_begin(int fd, uint64_t begin, uint64_t end) {
    if (end - begin >= 128) {
        const auto tag = read_at(fd, end - 128, 3);
        if (tag && *tag == "TAG") end -= 128;
    }
    if (end - begin >= 32) {
        const auto footer = read_at(fd, end - 32, 32);
        if (footer && footer->compare(0, 8, "APETAGEX") == 0) {
            uint64_t length = little_endian(*footer, 12);
            if ((little_endian(*footer, 20) & 0x80000000u) != 0) length += 32;
            if (length <= end - begin) end -= length;
        }
    }
    return end;
}

struct FlacBlocks {
    uint64_t audio_begin = 0;
    std::vector<std::pair<int, Span>> blocks;  // type and content
};

std::optional<FlacBlocks> flac_blocks(int fd, uint64_t size) {
    uint64_t at = id3v2_end(fd, 0, size);
    const auto marker = read_at(fd, at, 4);
    if (!marker || *marker != "fLaC") return std::nullopt;
    at += 4;
    FlacBlocks blocks;
    for (int count = 0; count < kMaxFlacBlocks; ++count) {
        const auto header = read_at(fd, at, 4);
        if (!header) return std::nullopt;
        const uint64_t length = big_endian(*header, 0) & 0xFFFFFF;
        const auto type = uint8_t((*header)[0]) & 0x7F;
        if (at + 4 + length > size) return std::nullopt;
        blocks.blocks.push_back({type, Span{at + 4, at + 4 + length}});
        at += 4 + length;
        if ((uint8_t((*header)[0]) & 0x80) != 0) {
            blocks.audio_begin = at;
            return blocks;
        }
    }
    return std::nullopt;
}

std::string upper(std::string text) {
    for (auto& c : text)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return text;
}

bool frame_id(std::string_view id) {
    return std::all_of(id.begin(), id.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

// Unsynchronisation puts a zero after every 0xFF that could be read as a frame sync.
std::string resynchronised(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        out += bytes[i];
        if (uint8_t(bytes[i]) == 0xFF && i + 1 < bytes.size() && bytes[i + 1] == 0) ++i;
    }
    return out;
}

// Chapters hold a title and a picture, a table of contents its chapters' names: nothing real nests
// further.
constexpr int kMaxFrameNesting = 4;
constexpr int kMaxRiffChunks = 4096;

// The frames of `body` (an ID3v2.3 or 2.4 tag's frames, or a chapter frame's embedded ones).
bool frames_nest_ok(std::string_view bytes, int version, bool unsynchronised, int depth);

// The embedded frames of a chapter ("CHAP": an element name, four times) or table of contents
// ("CTOC": an element name, flags, the entries' names).
bool chapter_nests_ok(std::string_view id, std::string_view data, int version, bool unsynchronised, int depth) {
    size_t at = data.find('\0');
    if (at == std::string_view::npos) return true;
    ++at;
    if (id == "CHAP") {
        at += 16;
    } else {
        if (data.size() - at < 2) return true;
        const auto entries = uint8_t(data[at + 1]);
        at += 2;
        for (int i = 0; i < entries && at < data.size(); ++i) {
            const size_t end = data.find('\0', at);
            at = end == std::string_view::npos ? data.size() : end + 1;
        }
    }
    if (at >= data.size()) return true;
    if (depth + 1 > kMaxFrameNesting) return false;
    return frames_nest_ok(data.substr(at), version, unsynchronised, depth + 1);
}

bool frames_nest_ok(std::string_view bytes, int version, bool unsynchronised, int depth) {
    for (size_t at = 0; at + 10 <= bytes.size();) {
        const std::string_view id = bytes.substr(at, 4);
        if (!frame_id(id)) return true;
        const uint64_t size = version == 3 ? big_endian(bytes, at + 4) : synchsafe(bytes, at + 4);
        if (size > bytes.size() - at - 10) return true;
        if (id == "CHAP" || id == "CTOC") {
            const auto flags = uint8_t(bytes[at + 9]);
            // Compressed or encrypted embedded frames cannot be measured here.
            const bool packed = version == 3 ? (flags & 0xC0) != 0 : (flags & 0x0C) != 0;
            if (packed) return false;
            std::string data(bytes.substr(at + 10, size));
            if (version == 4 && (unsynchronised || (flags & 0x02) != 0)) data = resynchronised(data);
            if (version == 4 && (flags & 0x01) != 0) data = data.size() >= 4 ? data.substr(4) : std::string();
            if (!chapter_nests_ok(id, data, version, unsynchronised, depth)) return false;
        }
        at += 10 + size;
    }
    return true;
}

bool id3v2_tag_nesting_ok(int fd, uint64_t at, uint64_t size) {
    const auto header = read_at(fd, at, 10);
    if (!header || header->compare(0, 3, "ID3") != 0) return true;
    const int version = (*header)[3];
    const auto flags = uint8_t((*header)[5]);
    if (version != 3 && version != 4) return true;
    const uint64_t length = std::min<uint64_t>({synchsafe(*header, 6), size - std::min(size, at + 10), kMaxTagBytes});
    auto body = read_at(fd, at + 10, length);
    if (!body) return true;
    // ID3v2.4 keeps the flag for each frame instead.
    if (version == 3 && (flags & 0x80) != 0) body = resynchronised(*body);
    size_t first = 0;
    if ((flags & 0x40) != 0 && body->size() >= 4)
        first = version == 3 ? 4 + size_t(big_endian(*body, 0)) : size_t(synchsafe(*body, 0));
    if (first >= body->size()) return true;
    return frames_nest_ok(std::string_view(*body).substr(first), version, version == 4 && (flags & 0x80) != 0, 0);
}

// The ID3 chunks among the top-level chunks of a RIFF (WAV, little-endian sizes) or FORM (AIFF,
// big-endian) file.
bool chunk_tags_nesting_ok(int fd, uint64_t size) {
    const auto head = read_at(fd, 0, 12);
    if (!head) return true;
    const bool riff = head->compare(0, 4, "RIFF") == 0, form = head->compare(0, 4, "FORM") == 0;
    if (!riff && !form) return true;
    uint64_t at = 12;
    for (int count = 0; count < kMaxRiffChunks && at + 8 <= size; ++count) {
        const auto chunk = read_at(fd, at, 8);
        if (!chunk) return true;
        const uint64_t length = riff ? little_endian(*chunk, 4) : big_endian(*chunk, 4);
        const std::string id = upper(chunk->substr(0, 4));
        if (id == "ID3 " && !id3v2_tag_nesting_ok(fd, at + 8, std::min(size, at + 8 + length))) return false;
        at += 8 + length + (length & 1);
    }
    return true;
}

// A text frame's content: its encoding, then the text. Only an encoding the standard names, and
// UTF-8 that is valid.
bool readable_text(std::string_view frame) {
    if (frame.empty()) return true;
    const auto encoding = uint8_t(frame[0]);
    if (encoding > 3) return false;
    return encoding != 3 || is_valid_utf8(frame.substr(1));
}

// Text in an ID3v2 encoding (0 Latin-1, 1 UTF-16 with a byte order mark, 2 UTF-16BE, 3 UTF-8) as
// UTF-8; nothing when it is not valid in it.
std::optional<std::string> decoded(int encoding, std::string_view bytes) {
    std::string out;
    auto put = [&out](uint32_t code) {
        if (code < 0x80) {
            out += char(code);
        } else if (code < 0x800) {
            out += char(0xC0 | (code >> 6));
            out += char(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += char(0xE0 | (code >> 12));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        } else {
            out += char(0xF0 | (code >> 18));
            out += char(0x80 | ((code >> 12) & 0x3F));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        }
    };
    if (encoding == 0) {
        for (unsigned char c : bytes) put(c);
        return out;
    }
    if (encoding == 3) {
        if (!is_valid_utf8(bytes)) return std::nullopt;
        return std::string(bytes);
    }
    if (encoding != 1 && encoding != 2) return std::nullopt;
    if (bytes.size() % 2 != 0) return std::nullopt;
    bool big = encoding == 2;
    size_t at = 0;
    // Each string of a list may carry its own mark.
    auto unit = [&](size_t i) {
        return big ? uint32_t(uint8_t(bytes[i]) << 8 | uint8_t(bytes[i + 1]))
                   : uint32_t(uint8_t(bytes[i + 1]) << 8 | uint8_t(bytes[i]));
    };
    bool string_start = true;
    while (at < bytes.size()) {
        if (encoding == 1 && string_start) {
            const uint32_t mark = uint32_t(uint8_t(bytes[at]) << 8 | uint8_t(bytes[at + 1]));
            if (mark == 0xFEFF || mark == 0xFFFE) {
                big = mark == 0xFEFF;
                at += 2;
                string_start = false;
                continue;
            }
        }
        uint32_t code = unit(at);
        at += 2;
        string_start = code == 0;
        if (code >= 0xDC00 && code <= 0xDFFF) return std::nullopt;
        if (code >= 0xD800 && code <= 0xDBFF) {
            if (at + 2 > bytes.size()) return std::nullopt;
            const uint32_t low = unit(at);
            if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
            at += 2;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        put(code);
    }
    return out;
}

// The first string of `bytes` in `encoding` (up to its terminator) and the rest after it.
std::pair<std::string_view, std::string_view> split_string(int encoding, std::string_view bytes) {
    if (encoding == 1 || encoding == 2) {
        for (size_t i = 0; i + 1 < bytes.size(); i += 2)
            if (bytes[i] == '\0' && bytes[i + 1] == '\0') return {bytes.substr(0, i), bytes.substr(i + 2)};
        return {bytes, {}};
    }
    const auto end = bytes.find('\0');
    if (end == std::string_view::npos) return {bytes, {}};
    return {bytes.substr(0, end), bytes.substr(end + 1)};
}

// Decoded text without the terminators a writer may or may not put at its end; text that is not
// valid stays as its bytes, marked, so it equals only itself.
std::string text_value(int encoding, std::string_view bytes) {
    auto text = decoded(encoding, bytes);
    if (!text) return "\x01" + std::to_string(encoding) + std::string(bytes);
    while (!text->empty() && text->back() == '\0') text->pop_back();
    return *text;
}

Id3Frame frame_value(const std::string& id, std::string_view content, int version, int depth = 0);

// A chapter ("CHAP": an element name and four times) or table of contents ("CTOC": an element
// name, flags and the entries' names) by its head as stored and the values of the frames inside
// it, in their order: writers differ in how they put those frames (a text's terminator, its
// encoding), not in what a reader sees.
std::string chapter_value(std::string_view id, std::string_view data, int version, int depth) {
    size_t at = data.find('\0');
    if (at == std::string_view::npos || depth >= kMaxFrameNesting) return std::string(data);
    ++at;
    if (id == "CHAP") {
        at += 16;
    } else if (data.size() - at >= 2) {
        const auto entries = uint8_t(data[at + 1]);
        at += 2;
        for (int i = 0; i < entries && at < data.size(); ++i) {
            const size_t end = data.find('\0', at);
            at = end == std::string_view::npos ? data.size() : end + 1;
        }
    }
    if (at >= data.size()) return std::string(data);
    std::string value(data.substr(0, at));
    const std::string_view frames = data.substr(at);
    for (size_t next = 0; next + 10 <= frames.size();) {
        const std::string sub_id(frames.substr(next, 4));
        if (!frame_id(sub_id)) break;
        const uint64_t size = version == 3 ? big_endian(frames, next + 4) : synchsafe(frames, next + 4);
        if (size > frames.size() - next - 10) return std::string(data);
        // Packed frames cannot be compared by what they hold.
        if (frames[next + 9] != '\0') return std::string(data);
        const auto sub = frame_value(sub_id, frames.substr(next + 10, size), version, depth + 1);
        value += '\x1F' + sub.id + '\0' + sub.value;
        next += 10 + size;
    }
    return value;
}

// A link's address is Latin-1 text that writers may or may not end with a terminator.
std::string url_value(std::string_view bytes) {
    while (!bytes.empty() && bytes.back() == '\0') bytes.remove_suffix(1);
    return std::string(bytes);
}

Id3Frame frame_value(const std::string& id, std::string_view content, int version, int depth) {
    Id3Frame frame{id, std::string(content), false};
    if (id == "CHAP" || id == "CTOC") {
        frame.value = chapter_value(id, content, version, depth);
        return frame;
    }
    // A link frame (WOAR, WCOM, ...) holds only the address; the user-defined one (WXXX) starts
    // with an encoding and a description like a text frame.
    if (id[0] == 'W' && id != "WXXX") {
        frame.value = url_value(content);
        return frame;
    }
    if (content.empty()) return frame;
    const int encoding = uint8_t(content[0]);
    const auto rest = content.substr(1);
    if (id[0] == 'T') {
        frame.value = text_value(encoding, rest);
    } else if (id == "WXXX") {
        const auto [description, url] = split_string(encoding, rest);
        frame.value = text_value(encoding, description) + '\0' + url_value(url);
    } else if ((id == "COMM" || id == "USLT") && rest.size() >= 3) {
        const auto [description, text] = split_string(encoding, rest.substr(3));
        frame.value = std::string(rest.substr(0, 3)) + '\0' + text_value(encoding, description) + '\0' +
                      text_value(encoding, text);
    } else if (id == "APIC") {
        const auto [mime, after_mime] = split_string(0, rest);
        if (after_mime.empty()) return frame;
        const auto type = uint8_t(after_mime[0]);
        const auto [description, data] = split_string(encoding, after_mime.substr(1));
        frame.value = std::string(mime) + '\0' + std::to_string(type) + '\0' + text_value(encoding, description) +
                      '\0' + std::string(data);
        frame.front_cover = type == 3;
    }
    return frame;
}
}  // namespace

uint64_t leading_id3v2_end(int fd, uint64_t size) { return id3v2_end(fd, 0, size); }

bool id3v2_nesting_ok(int fd, uint64_t size) {
    return id3v2_tag_nesting_ok(fd, 0, size) && chunk_tags_nesting_ok(fd, size);
}

std::optional<Span> mp3_audio(int fd, uint64_t size) {
    const uint64_t begin = id3v2_end(fd, 0, size);
    return Span{begin, trailing_tags_begin(fd, begin, size)};
}

std::optional<Span> flac_audio(int fd, uint64_t size) {
    const auto blocks = flac_blocks(fd, size);
    if (!blocks) return std::nullopt;
    uint64_t end = size;
    if (end - blocks->audio_begin >= 128) {
        const auto tag = read_at(fd, end - 128, 3);
        if (tag && *tag == "TAG") end -= 128;
    }
    return Span{blocks->audio_begin, end};
}

std::optional<std::vector<std::string>> flac_blocks_of(int fd, uint64_t size, FlacBlock type) {
    const auto found = flac_blocks(fd, size);
    if (!found) return std::nullopt;
    std::vector<std::string> contents;
    for (const auto& [block_type, span] : found->blocks) {
        if (block_type != int(type)) continue;
        auto content = read_at(fd, span.begin, span.end - span.begin);
        if (!content) return std::nullopt;
        contents.push_back(std::move(*content));
    }
    return contents;
}

bool same_bytes(int fd_a, Span a, int fd_b, Span b) {
    if (a.end - a.begin != b.end - b.begin) return false;
    std::array<char, 1 << 16> left{}, right{};
    for (uint64_t done = 0; done < a.end - a.begin;) {
        const uint64_t count = std::min<uint64_t>(left.size(), a.end - a.begin - done);
        if (::pread(fd_a, left.data(), count, off_t(a.begin + done)) != ssize_t(count) ||
            ::pread(fd_b, right.data(), count, off_t(b.begin + done)) != ssize_t(count) ||
            std::memcmp(left.data(), right.data(), count) != 0)
            return false;
        done += count;
    }
    return true;
}

std::vector<Field> vorbis_fields(std::string_view block) {
    std::vector<Field> fields;
    if (block.size() < 4) return fields;
    size_t at = 4 + size_t(little_endian(block, 0));
    if (at > block.size() || block.size() - at < 4) return fields;
    const uint32_t count = little_endian(block, at);
    at += 4;
    for (uint32_t i = 0; i < count && block.size() - at >= 4; ++i) {
        const uint32_t length = little_endian(block, at);
        // The tag library drops this entry and every one after it.
        if (length > block.size() - at - 4) {
            fields.emplace_back(std::string(1, '\0'), "\0overrun");
            break;
        }
        const std::string_view field = block.substr(at + 4, length);
        at += 4 + size_t(length);
        const auto equals = field.find('=');
        // An entry without a name is no field a reader shows, but it is the file's own: the tag
        // library drops it on save, so it stands as an entry that only itself equals.
        if (equals == std::string_view::npos || equals == 0) {
            fields.emplace_back(std::string(1, '\0'), std::string(field));
            continue;
        }
        fields.emplace_back(upper(std::string(field.substr(0, equals))), std::string(field.substr(equals + 1)));
    }
    return fields;
}

Id3Frames id3v2_frames(int fd, uint64_t size) {
    Id3Frames frames;
    const auto header = read_at(fd, 0, 10);
    if (!header || header->compare(0, 3, "ID3") != 0) return frames;
    const int version = (*header)[3];
    frames.version = version;
    const auto flags = uint8_t((*header)[5]);
    if (version != 3 && version != 4) {
        // No version but these three exists: the tag library reads such a tag as one of them, and
        // saves what it made of it.
        frames.damaged = version != 2;
        return frames;
    }
    // Bytes no tag has here: other readers take what follows for audio, the tag library for a tag.
    if (uint8_t((*header)[4]) == 0xFF ||
        std::any_of(header->begin() + 6, header->end(), [](char c) { return (uint8_t(c) & 0x80) != 0; })) {
        frames.damaged = true;
        return frames;
    }
    const uint64_t length = std::min<uint64_t>({synchsafe(*header, 6), size - 10, kMaxTagBytes});
    auto body = read_at(fd, 10, length);
    if (!body) return frames;
    if (version == 3 && (flags & 0x80) != 0) body = resynchronised(*body);
    size_t at = 0;
    if ((flags & 0x40) != 0 && body->size() >= 4)
        at = version == 3 ? 4 + size_t(big_endian(*body, 0)) : size_t(synchsafe(*body, 0));
    while (at + 10 <= body->size()) {
        const std::string id = body->substr(at, 4);
        // Padding; a frame with a name the tag library does not take is still one other readers show.
        // Padding is zeros to the end: frames behind what reads as padding would be dropped.
        if (id[0] == '\0') {
            frames.damaged = body->find_first_not_of('\0', at) != std::string::npos;
            break;
        }
        const uint64_t frame_size = version == 3 ? big_endian(*body, at + 4) : synchsafe(*body, at + 4);
        // The tag library would read this frame and those after it from wherever its size points.
        if (frame_size > body->size() - at - 10) {
            frames.damaged = true;
            break;
        }
        const auto format_flags = uint8_t((*body)[at + 9]);
        if ((version == 3 && (format_flags & 0x40) != 0) || (version == 4 && (format_flags & 0x04) != 0))
            frames.unreadable = true;
        // Text as stored, when the frame carries it plainly (not compressed, encrypted or changed
        // by unsynchronisation).
        const bool plain =
            version == 3 ? (format_flags & 0xC0) == 0 : (format_flags & 0x0F) == 0 && (flags & 0x80) == 0;
        const std::string_view content = std::string_view(*body).substr(at + 10, frame_size);
        if (id[0] == 'T' && plain && !readable_text(content)) frames.unreadable = true;
        frames.ids.push_back(id);
        frames.frames.push_back(plain ? frame_value(id, content, version) : Id3Frame{id, std::string(content), false});
        at += 10 + frame_size;
    }
    return frames;
}

}  // namespace ulvo::tag_keep

/*
 * Turns an ID3v1 field's raw bytes into UTF-8 by testing them in order: plain ASCII and valid
 * UTF-8 pass through unchanged, bytes shaped like GBK double-byte pairs go through iconv's GB18030
 * decoder, and anything else is read as Latin-1. A TagLib string handler sends ID3v1 field parses
 * through that same choice and is installed only once per process.
 */
#include "commands/library/id3v1_text.hpp"

#include <iconv.h>
#include <taglib/id3v1tag.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <optional>

#include "lib/utf8_repair.hpp"

namespace ulvo::local {

namespace {

bool high(unsigned char byte) { return byte >= 0x80; }

// Lead bytes 0x81-0xFE and a trail byte of the upper half: GBK's double-byte characters whose
// trail is no ASCII letter.
bool gbk_shaped(std::string_view bytes) {
    for (size_t at = 0; at < bytes.size(); ++at) {
        const auto byte = uint8_t(bytes[at]);
        if (!high(byte)) continue;
        // A high byte of 0x80 or 0xFF cannot lead a pair, and one in the last position has no
        // trail; either rules GBK out.
        if (byte == 0x80 || byte == 0xFF || at + 1 >= bytes.size()) return false;
        const auto trail = uint8_t(bytes[at + 1]);
        if (trail < 0x80 || trail == 0xFF) return false;
        // Skips the trail so it is not taken for the next lead.
        ++at;
    }
    return true;
}

// Nothing when a byte sequence is not GB18030 (of which GBK is a part).
std::optional<std::string> from_gb18030(std::string_view bytes) {
    iconv_t cd = ::iconv_open("UTF-8", "GB18030");
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    // Each double-byte character becomes at most four bytes of UTF-8.
    std::string out(bytes.size() * 2 + 4, '\0');
    char* in = const_cast<char*>(bytes.data());
    size_t in_left = bytes.size();
    char* dest = out.data();
    size_t dest_left = out.size();
    // A leftover input count is also a failure, so a partly converted field is never returned.
    const bool whole = ::iconv(cd, &in, &in_left, &dest, &dest_left) != size_t(-1) && in_left == 0;
    ::iconv_close(cd);
    if (!whole) return std::nullopt;
    out.resize(out.size() - dest_left);
    return out;
}

std::string from_latin1(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out += char(c);
        } else {
            // Each byte 0x80-0xFF becomes two bytes, e.g. 0xE9 gives 0xC3 0xA9.
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

class Id3v1Texts : public TagLib::ID3v1::StringHandler {
  public:
    TagLib::String parse(const TagLib::ByteVector& data) const override {
        const std::string text = id3v1_text(std::string_view(data.data(), data.size()));
        return TagLib::String(text, TagLib::String::UTF8).stripWhiteSpace();
    }
};

}  // namespace

std::string id3v1_text(std::string_view field) {
    // Without a zero byte, find gives npos and the whole field is kept.
    field = field.substr(0, field.find('\0'));
    if (std::none_of(field.begin(), field.end(), [](char c) { return high(uint8_t(c)); })) return std::string(field);
    if (is_valid_utf8(field)) return std::string(field);
    if (gbk_shaped(field))
        if (auto text = from_gb18030(field)) return *text;
    return from_latin1(field);
}

void read_id3v1_texts_as_written() {
    static std::once_flag once;
    static Id3v1Texts texts;
    // The handler is static, so the pointer given to the library stays valid, and call_once
    // installs it once even under concurrent first calls.
    std::call_once(once, [] { TagLib::ID3v1::Tag::setStringHandler(&texts); });
}

}  // namespace ulvo::local

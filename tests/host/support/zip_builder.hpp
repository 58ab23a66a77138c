// Zip archives made at test time, with full control over what each header claims.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ulvo::testing {

// One archive entry. Its header fields are taken as given, so tests can make them disagree with
// the data.
struct ZipItem {
    std::string name;
    std::string content;
    uint16_t method = 8;           // 0 stored, 8 deflated, anything else as claimed
    uint32_t unix_mode = 0100644;  // 0120777 makes a symbolic link entry
};

// Negative window bits make zlib write a raw deflate stream with no zlib header or trailer, which
// is the form zip method 8 holds. deflateBound sizes the output for the worst case, so one
// Z_FINISH call is enough; the string is then cut to total_out.
inline std::string raw_deflate(const std::string& input) {
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, uLong(input.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    stream.avail_in = uInt(input.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Collects items with add() and writes them in order. Each item gets a local header and data, then
// all central entries follow, then the optional end record.
class ZipBuilder {
  public:
    ZipBuilder& add(ZipItem item) {
        items_.push_back(std::move(item));
        return *this;
    }

    // The archive; without `with_end` the end-of-central-directory record is left out.
    std::string build(bool with_end = true) const {
        std::string out;
        std::string central;
        for (const auto& item : items_) {
            // Only method 8 is compressed. Any other method stores the content as is while the
            // header still claims that method.
            const std::string data = item.method == 8 ? raw_deflate(item.content) : item.content;
            const uint32_t crc =
                uint32_t(crc32(0, reinterpret_cast<const Bytef*>(item.content.data()), uInt(item.content.size())));
            // The local header's start, taken before writing it, is what the central entry points
            // back to.
            const uint32_t offset = uint32_t(out.size());
            put32(out, 0x04034b50);
            put_entry_fields(out, item, crc, data.size());
            // Extra field length 0, so the name is followed directly by the data.
            put16(out, 0);
            out += item.name;
            out += data;

            put32(central, 0x02014b50);
            put16(central, uint16_t(3 << 8 | 20));  // made by a Unix tool
            put_entry_fields(central, item, crc, data.size());
            // The four zero fields are extra length, comment length, starting disk and internal
            // attributes.
            put16(central, 0);
            put16(central, 0);
            put16(central, 0);
            put16(central, 0);
            // With a Unix host in "made by", the high 16 bits of the external attributes carry the
            // Unix mode. This is how unix_mode can mark a symbolic link.
            put32(central, item.unix_mode << 16);
            put32(central, offset);
            central += item.name;
        }
        // The central directory starts right after the last item's data; the end record stores
        // this offset.
        const uint32_t directory = uint32_t(out.size());
        out += central;
        if (with_end) {
            // End record: disk numbers 0, the entry count on this disk and in total, the
            // directory's size and offset, and an empty comment.
            put32(out, 0x06054b50);
            put16(out, 0);
            put16(out, 0);
            put16(out, uint16_t(items_.size()));
            put16(out, uint16_t(items_.size()));
            put32(out, uint32_t(central.size()));
            put32(out, directory);
            put16(out, 0);
        }
        return out;
    }

  private:
    // What the local header and the central directory entry both say, from the version needed
    // to the name's length.
    static void put_entry_fields(std::string& out, const ZipItem& item, uint32_t crc, size_t stored) {
        // Writes version needed 20, no flags, the method, a zero time and date, the CRC, both
        // sizes and the name length.
        put16(out, 20);
        put16(out, 0);
        put16(out, item.method);
        put32(out, 0);
        put32(out, crc);
        put32(out, uint32_t(stored));
        put32(out, uint32_t(item.content.size()));
        put16(out, uint16_t(item.name.size()));
    }

    // Writes least significant byte first, as all zip integer fields are.
    static void put16(std::string& out, uint16_t v) {
        out += char(v & 0xff);
        out += char(v >> 8);
    }
    static void put32(std::string& out, uint32_t v) {
        put16(out, uint16_t(v & 0xffff));
        put16(out, uint16_t(v >> 16));
    }
    std::vector<ZipItem> items_;
};

}  // namespace ulvo::testing

/*
 * Checks an Ogg file page by page from its first byte and rebuilds the packets of each stream from
 * the pages' lacing values. Each page is checked for its capture pattern, its version, whether it
 * fits the file, and its checksum. PacketReader holds the read offset, the current page, the
 * position in that page's lacing and body, and the unfinished packet of each serial; next() reads
 * more pages only when the current one is used up. pages_sound drains one reader.
 * same_packets_but_comment runs two readers in step and compares their packets pairwise.
 */
#include "commands/library/ogg_pages.hpp"

#include <unistd.h>

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ulvo::ogg {

namespace {

// Ogg page header: "OggS", version, flags, granule at 6, serial at 14, sequence, CRC at 22,
// segment count at 26.
constexpr size_t kHeaderBytes = 27;
constexpr uint8_t kContinued = 0x01;

// CRC-32 with polynomial 0x04C11DB7, high bit first, zero start and no final inversion, as Ogg
// pages use; the table is built once on the first call.
const std::array<uint32_t, 256>& crc_table() {
    static const auto table = [] {
        std::array<uint32_t, 256> entries{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t crc = i << 24;
            for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
            entries[i] = crc;
        }
        return entries;
    }();
    return table;
}

uint32_t crc_of(const std::string& bytes) {
    uint32_t crc = 0;
    for (unsigned char byte : bytes) crc = (crc << 8) ^ crc_table()[((crc >> 24) ^ byte) & 0xFF];
    return crc;
}

uint64_t little_endian(const std::string& bytes, size_t at, size_t count) {
    uint64_t value = 0;
    // Starts from the highest byte, so the byte at `at` lands in the low bits: bytes 01 02 give
    // 0x0201.
    for (size_t i = count; i-- > 0;) value = (value << 8) | uint8_t(bytes[at + i]);
    return value;
}

bool read_at(int fd, uint64_t at, size_t count, std::string& into) {
    into.resize(count);
    // pread may return fewer bytes than asked; zero (end of file) or an error fails the read.
    for (size_t done = 0; done < count;) {
        const ssize_t got = ::pread(fd, into.data() + done, count - done, off_t(at + done));
        if (got <= 0) return false;
        done += size_t(got);
    }
    return true;
}

struct Page {
    uint8_t flags = 0;
    uint64_t granule = 0;
    uint32_t serial = 0;
    std::vector<uint8_t> lacing;
    std::string body;
};

struct Packet {
    uint32_t serial = 0;
    size_t index = 0;  // within its stream
    std::string bytes;
    std::optional<uint64_t> granule;  // of the page it ends, when it is the last packet ending there

    bool operator==(const Packet&) const = default;
};

// The pages of a file one after another, each checked; a packet at a time.
class PacketReader {
  public:
    PacketReader(int fd, uint64_t size) : fd_(fd), size_(size) {}

    // The next packet; nothing at the end of the file or at a damaged page (then damaged()).
    std::optional<Packet> next() {
        while (true) {
            // A lacing value of 255 yields no packet, so the loop moves on to the next segment or
            // page.
            if (segment_ < page_.lacing.size()) {
                if (auto packet = take_segment()) return packet;
                continue;
            }
            // A clean end only when the last page ended exactly at the file's end; trailing bytes
            // fail read_page and mark the file damaged.
            if (at_ == size_) return std::nullopt;
            if (!read_page()) {
                damaged_ = true;
                return std::nullopt;
            }
        }
    }

    bool damaged() const { return damaged_; }

  private:
    bool read_page() {
        std::string header;
        // Each size check comes before its read and before any subtraction, and at_ never passes
        // size_, so the differences cannot wrap.
        if (size_ - at_ < kHeaderBytes || !read_at(fd_, at_, kHeaderBytes, header)) return false;
        if (header.compare(0, 4, "OggS") != 0 || header[4] != 0) return false;
        const size_t segments = uint8_t(header[26]);
        std::string lacing;
        if (size_ - at_ - kHeaderBytes < segments || !read_at(fd_, at_ + kHeaderBytes, segments, lacing)) return false;
        size_t body_size = 0;
        for (unsigned char value : lacing) body_size += value;
        const uint64_t body_at = at_ + kHeaderBytes + segments;
        std::string body;
        if (size_ - body_at < body_size || !read_at(fd_, body_at, body_size, body)) return false;
        const auto stored = uint32_t(little_endian(header, 22, 4));
        std::string whole = header + lacing + body;
        // The checksum is computed over the whole page with its own field set to zero.
        whole.replace(22, 4, 4, '\0');
        if (crc_of(whole) != stored) return false;
        page_ = {uint8_t(header[5]), little_endian(header, 6, 8), uint32_t(little_endian(header, 14, 4)),
                 std::vector<uint8_t>(lacing.begin(), lacing.end()), std::move(body)};
        // A page that does not continue a packet drops what an earlier page left unfinished.
        if (!(page_.flags & kContinued)) partial_.erase(page_.serial);
        segment_ = 0;
        body_at_ = 0;
        at_ = body_at + body_size;
        return true;
    }

    std::optional<Packet> take_segment() {
        const uint8_t length = page_.lacing[segment_++];
        // Kept per serial, so interleaved streams each build their own packet across pages.
        auto& pending = partial_[page_.serial];
        pending.append(page_.body, body_at_, length);
        body_at_ += length;
        // A value of 255 means the packet goes on into the next segment: lacing 255, 255, 10 makes
        // one 520-byte packet.
        if (length == 255) return std::nullopt;
        Packet packet{page_.serial, count_[page_.serial]++, std::move(pending), std::nullopt};
        partial_.erase(page_.serial);
        // The page's granule belongs to the last packet completing on it; any later value below
        // 255 completes another one.
        bool last = true;
        for (size_t i = segment_; i < page_.lacing.size(); ++i)
            if (page_.lacing[i] < 255) last = false;
        if (last) packet.granule = page_.granule;
        return packet;
    }

    int fd_;
    uint64_t size_;
    uint64_t at_ = 0;
    Page page_;
    size_t segment_ = 0, body_at_ = 0;
    std::map<uint32_t, std::string> partial_;
    std::map<uint32_t, size_t> count_;
    bool damaged_ = false;
};

}  // namespace

bool pages_sound(int fd, uint64_t size) {
    PacketReader reader(fd, size);
    while (reader.next()) {
    }
    return !reader.damaged();
}

bool same_packets_but_comment(int fd_a, uint64_t size_a, int fd_b, uint64_t size_b) {
    PacketReader a(fd_a, size_a), b(fd_b, size_b);
    std::optional<uint32_t> first_serial;
    // The header packets share pages with the comment, which the write re-pages: their bytes count,
    // not where their pages end.
    constexpr size_t kHeaderPackets = 3;
    while (true) {
        auto left = a.next(), right = b.next();
        // Both files must end together, with neither reader stopped by a damaged page.
        if (!left || !right) return !left && !right && !a.damaged() && !b.damaged();
        if (!first_serial) first_serial = left->serial;
        if (left->serial != right->serial || left->index != right->index) return false;
        const bool first_stream = left->serial == *first_serial;
        // Index 1 of the first stream is the comment packet, which is not compared.
        if (first_stream && left->index == 1) continue;
        if (first_stream && left->index < kHeaderPackets) {
            if (left->bytes != right->bytes) return false;
            continue;
        }
        // All other packets must match in serial, index, bytes and granule.
        if (*left != *right) return false;
    }
}

}  // namespace ulvo::ogg

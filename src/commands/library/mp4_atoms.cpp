#include "commands/library/mp4_atoms.hpp"

#include <unistd.h>

#include <array>
#include <string_view>

namespace ulvo {

namespace {

// Far above anything real (a track's atoms number in the tens, a fragmented hour a few tens of
// thousands) yet quick to read.
constexpr size_t kMaxAtoms = 200000;
constexpr int kMaxDepth = 16;
// The tag library holds a whole container's items (the tag list and its padding, the chunk
// offset tables) in memory while saving; real ones are a few megabytes at most.
constexpr uint64_t kMaxContainerBytes = 128ull * 1024 * 1024;

// The containers the tag library parses children of, and how many bytes come before the first
// child (the version and flags of "meta", those and the entry count of "stsd").
struct Container {
    std::string_view name;
    uint64_t skip;
};
constexpr std::array<Container, 11> kContainers = {{{"moov", 0},
                                                    {"udta", 0},
                                                    {"mdia", 0},
                                                    {"meta", 4},
                                                    {"ilst", 0},
                                                    {"stbl", 0},
                                                    {"minf", 0},
                                                    {"moof", 0},
                                                    {"traf", 0},
                                                    {"trak", 0},
                                                    {"stsd", 8}}};

uint64_t big_endian(const unsigned char* bytes, int count) {
    uint64_t value = 0;
    for (int i = 0; i < count; ++i) value = (value << 8) | bytes[i];
    return value;
}

struct Atom {
    std::string name;
    uint64_t begin = 0, end = 0, header = 8;
};

class AtomWalk {
  public:
    AtomWalk(int fd, uint64_t file_size) : fd_(fd), file_size_(file_size) {}

    std::optional<std::string> run() {
        bool has_moov = false;
        if (!children(0, file_size_, 0, Kind::TopLevel, {}, &has_moov)) return failure_;
        if (!has_moov) return "no moov atom";
        return std::nullopt;
    }

  private:
    enum class Kind { TopLevel, Container, Items, ItemData };

    bool fail(std::string text) {
        failure_ = std::move(text);
        return false;
    }

    // The header at `at`; its atom must lie within [at, end).
    bool read_atom(uint64_t at, uint64_t end, bool top_level, Atom& atom) {
        if (++count_ > kMaxAtoms) return fail("too many atoms");
        unsigned char header[16];
        if (end - at < 8 || ::pread(fd_, header, 8, off_t(at)) != 8)
            return fail("truncated atom header at " + std::to_string(at));
        atom.begin = at;
        atom.name.assign(reinterpret_cast<const char*>(header + 4), 4);
        uint64_t size = big_endian(header, 4);
        atom.header = 8;
        if (size == 1) {
            if (end - at < 16 || ::pread(fd_, header + 8, 8, off_t(at + 8)) != 8)
                return fail("truncated large size at " + std::to_string(at));
            size = big_endian(header + 8, 8);
            atom.header = 16;
        } else if (size == 0) {
            // "To the end of the file" is only meaningful for an atom that is not inside another.
            if (!top_level) return fail("open-ended atom inside a container at " + std::to_string(at));
            size = end - at;
        }
        if (size < atom.header || size > end - at)
            return fail("atom '" + atom.name + "' at " + std::to_string(at) + " declares " + std::to_string(size) +
                        " bytes, " + std::to_string(end - at) + " left");
        atom.end = at + size;
        return true;
    }

    const Container* container(const std::string& name) const {
        for (const auto& entry : kContainers)
            if (entry.name == name) return &entry;
        return nullptr;
    }

    // QuickTime may end a user-data atom with four zero bytes instead of a last child.
    bool user_data_terminator(uint64_t at, uint64_t end, const std::string& parent) const {
        unsigned char tail[4];
        return parent == "udta" && end - at == 4 && ::pread(fd_, tail, 4, off_t(at)) == 4 && big_endian(tail, 4) == 0;
    }

    // The atoms of [begin, end) must follow each other and fill it exactly.
    bool children(uint64_t begin, uint64_t end, int depth, Kind kind, const std::string& parent = {},
                  bool* has_moov = nullptr) {
        if (depth > kMaxDepth) return fail("atoms nested too deep");
        for (uint64_t at = begin; at < end;) {
            if (user_data_terminator(at, end, parent)) return true;
            Atom atom;
            if (!read_atom(at, end, kind == Kind::TopLevel, atom)) return false;
            if (has_moov && atom.name == "moov") *has_moov = true;
            if (!descend(atom, depth, kind)) return false;
            at = atom.end;
        }
        return true;
    }

    // On save the tag library rewrites every chunk offset that the table's entry count names and a
    // fragment's base offset, at positions it computes from an eight-byte header: a count larger
    // than the table made it write gigabytes past the table's end.
    bool offset_table_fits(const Atom& atom) {
        const bool chunk_offsets = atom.name == "stco" || atom.name == "co64";
        if (!chunk_offsets && atom.name != "tfhd") return true;
        const uint64_t size = atom.end - atom.begin;
        unsigned char head[8];
        if (atom.header != 8 || size < 16 || ::pread(fd_, head, 8, off_t(atom.begin + 8)) != 8)
            return fail("short '" + atom.name + "' at " + std::to_string(atom.begin));
        if (chunk_offsets) {
            const uint64_t entry = atom.name == "co64" ? 8 : 4;
            if (big_endian(head + 4, 4) > (size - 16) / entry)
                return fail("'" + atom.name + "' at " + std::to_string(atom.begin) +
                            " counts more entries than it holds");
        } else if ((big_endian(head + 1, 3) & 1) != 0 && size < 24) {
            return fail("short 'tfhd' at " + std::to_string(atom.begin));
        }
        return true;
    }

    bool descend(const Atom& atom, int depth, Kind kind) {
        if (!offset_table_fits(atom)) return false;
        // Every item of the tag list is read whole and split into its data atoms.
        if (kind == Kind::Items)
            return children(atom.begin + atom.header, atom.end, depth + 1, Kind::ItemData, atom.name);
        if (kind == Kind::ItemData) return true;
        const Container* found = container(atom.name);
        if (!found) return true;
        if (atom.end - atom.begin > kMaxContainerBytes)
            return fail("container '" + atom.name + "' of " + std::to_string(atom.end - atom.begin) + " bytes");
        const uint64_t first = atom.begin + atom.header + found->skip;
        if (first > atom.end) return fail("container '" + atom.name + "' shorter than its header");
        return children(first, atom.end, depth + 1, atom.name == "ilst" ? Kind::Items : Kind::Container, atom.name);
    }

    int fd_;
    uint64_t file_size_;
    size_t count_ = 0;
    std::string failure_;
};

}  // namespace

std::optional<std::string> check_mp4_atoms(int fd, uint64_t file_size) { return AtomWalk(fd, file_size).run(); }

}  // namespace ulvo

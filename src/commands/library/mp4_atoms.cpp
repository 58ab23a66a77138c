#include "commands/library/mp4_atoms.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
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
// The type of a data atom holding UTF-8 text.
constexpr uint64_t kUtf8Text = 1;
// Enough of a text item to tell whether a write changed it.
constexpr uint64_t kMaxComparedText = 64 * 1024;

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

const Container* container(std::string_view name) {
    for (const auto& entry : kContainers)
        if (entry.name == name) return &entry;
    return nullptr;
}

// The reader's walk: a child may run past its parent (the next one starts where it ends), a size
// below eight or a header cut short ends the whole walk, a size past the end of the file is read
// up to it.
class ReaderWalk {
  public:
    ReaderWalk(int fd, uint64_t file_size) : fd_(fd), file_size_(file_size) {}

    std::optional<std::string> run() {
        if (!children(0, file_size_, 0)) return failure_;
        return std::nullopt;
    }

  private:
    enum class Step { Next, Stop, Fail };

    // The atoms from `begin` on while they start before `end`; false when the bounds are passed.
    bool children(uint64_t begin, uint64_t end, int depth) {
        for (uint64_t at = begin; at < end;) {
            uint64_t next = 0;
            const Step step = atom(at, depth, next);
            if (step == Step::Fail) return false;
            if (step == Step::Stop) {
                stopped_ = true;
                return true;
            }
            if (stopped_) return true;
            at = next;
        }
        return true;
    }

    Step atom(uint64_t at, int depth, uint64_t& next) {
        if (++count_ > kMaxAtoms) return fail("too many atoms");
        unsigned char header[16];
        if (at + 8 > file_size_ || ::pread(fd_, header, 8, off_t(at)) != 8) return Step::Stop;
        uint64_t size = big_endian(header, 4);
        uint64_t header_size = 8;
        if (size == 1) {
            if (at + 16 > file_size_ || ::pread(fd_, header + 8, 8, off_t(at + 8)) != 8) return Step::Stop;
            size = big_endian(header + 8, 8);
            header_size = 16;
        } else if (size == 0) {
            size = file_size_ - at;
        }
        if (size < 8 || size > uint64_t(INT64_MAX)) return Step::Stop;
        next = at + size;
        const Container* found = container(std::string_view(reinterpret_cast<const char*>(header + 4), 4));
        if (!found) return Step::Next;
        if (depth + 1 > kMaxDepth) return fail("atoms nested too deep");
        const uint64_t end = std::min(next, file_size_);
        const uint64_t first = at + header_size;
        // A "meta" atom is read with or without its version and flags, depending on the reader.
        if (found->name == "meta" && !children(first, end, depth + 1)) return Step::Fail;
        stopped_ = false;
        if (!children(first + found->skip, end, depth + 1)) return Step::Fail;
        return Step::Next;
    }

    Step fail(std::string text) {
        failure_ = std::move(text);
        return Step::Fail;
    }

    int fd_;
    uint64_t file_size_;
    size_t count_ = 0;
    bool stopped_ = false;
    std::string failure_;
};

class AtomWalk {
  public:
    AtomWalk(int fd, uint64_t file_size) : fd_(fd), file_size_(file_size) {}

    Mp4Check run() {
        bool has_moov = false;
        if (!children(0, file_size_, 0, Kind::TopLevel, {}, &has_moov)) return {std::nullopt, failure_};
        if (!has_moov) return {std::nullopt, "no moov atom"};
        return {std::move(layout_), {}};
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
            const uint64_t count = big_endian(head + 4, 4);
            if (count > (size - 16) / entry)
                return fail("'" + atom.name + "' at " + std::to_string(atom.begin) +
                            " counts more entries than it holds");
            return read_offsets(atom.begin + 16, count, int(entry));
        }
        if ((big_endian(head + 1, 3) & 1) == 0) return true;
        unsigned char base[8];
        if (size < 24 || ::pread(fd_, base, 8, off_t(atom.begin + 16)) != 8)
            return fail("short 'tfhd' at " + std::to_string(atom.begin));
        layout_.media_offsets.push_back(big_endian(base, 8));
        return true;
    }

    bool read_offsets(uint64_t at, uint64_t count, int entry) {
        unsigned char buffer[8 * 1024];
        const uint64_t per_read = sizeof buffer / uint64_t(entry);
        for (uint64_t done = 0; done < count;) {
            const uint64_t now = std::min(per_read, count - done);
            const auto bytes = ssize_t(now * uint64_t(entry));
            if (::pread(fd_, buffer, size_t(bytes), off_t(at + done * uint64_t(entry))) != bytes)
                return fail("unreadable chunk offsets at " + std::to_string(at));
            for (uint64_t i = 0; i < now; ++i) layout_.media_offsets.push_back(big_endian(buffer + i * entry, entry));
            done += now;
        }
        return true;
    }

    // An item: its name ("----" items: and their name atom's text), and each of its other atoms
    // by type, flags, size and (the start of) content, so that a write that drops or changes any of
    // them, text or not, shows.
    Mp4Item item_of(const Atom& item) {
        Mp4Item found{item.name, {}};
        for (uint64_t at = item.begin + item.header; at + 8 <= item.end;) {
            unsigned char header[12];
            if (::pread(fd_, header, 12, off_t(at)) != 12) break;
            const uint64_t size = big_endian(header, 4);
            if (size < 12 || size > item.end - at) break;
            const std::string_view type(reinterpret_cast<const char*>(header + 4), 4);
            // After the version and flags; a datum's also after its locale, which writers set as
            // they please.
            const uint64_t skip = type == "data" ? std::min<uint64_t>(16, size) : 12;
            std::string content(std::min<uint64_t>(size - skip, kMaxComparedText), '\0');
            if (::pread(fd_, content.data(), content.size(), off_t(at + skip)) != ssize_t(content.size())) break;
            if (type == "name" && item.name == "----")
                found.name += ":" + content;
            else if (type == "data" && big_endian(header + 8, 4) == kUtf8Text)
                found.text += content + '\0';
            else
                found.text += std::string(type) + std::to_string(big_endian(header + 8, 4)) + ":" +
                              std::to_string(size - skip) + ":" + content + '\0';
            at += size;
        }
        return found;
    }

    bool descend(const Atom& atom, int depth, Kind kind) {
        if (!offset_table_fits(atom)) return false;
        // Every item of the tag list is read whole and split into its data atoms.
        if (kind == Kind::Items) {
            layout_.items.push_back(item_of(atom));
            return children(atom.begin + atom.header, atom.end, depth + 1, Kind::ItemData, atom.name);
        }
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
    Mp4Layout layout_;
};

std::string lower(std::string text) {
    for (auto& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

bool looks_like_mp4(int fd, const std::string& extension) {
    static constexpr std::array<std::string_view, 8> kExtensions = {".m4a", ".m4r", ".m4b", ".m4p",
                                                                    ".mp4", ".3g2", ".m4v", ".mov"};
    const std::string name = lower(extension);
    return std::find(kExtensions.begin(), kExtensions.end(), name) != kExtensions.end() || starts_with_file_type(fd);
}

bool starts_with_file_type(int fd) {
    char head[8];
    return ::pread(fd, head, 8, 0) == 8 && std::string_view(head + 4, 4) == "ftyp";
}

std::optional<std::string> check_mp4_nesting(int fd, uint64_t file_size) { return ReaderWalk(fd, file_size).run(); }

Mp4Check check_mp4_atoms(int fd, uint64_t file_size) { return AtomWalk(fd, file_size).run(); }

}  // namespace ulvo

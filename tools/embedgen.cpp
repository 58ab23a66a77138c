// Build-time generator: compresses every file of the UI's output folder with brotli (one stream
// per file, window 2^22) and writes the C++ table the executable embeds, with a perfect hash over
// the request paths so that a lookup costs one hash and one comparison.
//
// usage: embedgen <dist folder> <output .cpp>

#include <brotli/encode.h>
#include <sodium.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/embedded_hash.hpp"

namespace fs = std::filesystem;

namespace {

struct Entry {
    std::string key;
    std::vector<uint8_t> raw;
    std::vector<uint8_t> packed;
};

std::vector<uint8_t> read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<uint8_t> compress(const std::vector<uint8_t>& raw) {
    size_t out_size = BrotliEncoderMaxCompressedSize(raw.size());
    if (out_size == 0) out_size = raw.size() + 1024;
    std::vector<uint8_t> out(out_size);
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, 22, BROTLI_MODE_GENERIC, raw.size(), raw.data(), &out_size,
                               out.data())) {
        throw std::runtime_error("brotli compression failed");
    }
    out.resize(out_size);
    return out;
}

// The CSP source expression of every inline script of an HTML page: 'sha256-<base64>'.
std::vector<std::string> inline_script_hashes(const std::string& html) {
    std::vector<std::string> hashes;
    size_t at = 0;
    while ((at = html.find("<script", at)) != std::string::npos) {
        size_t open_end = html.find('>', at);
        if (open_end == std::string::npos) break;
        std::string tag = html.substr(at, open_end - at);
        size_t close = html.find("</script>", open_end);
        if (close == std::string::npos) break;
        if (tag.find(" src=") == std::string::npos) {
            std::string body = html.substr(open_end + 1, close - open_end - 1);
            unsigned char digest[crypto_hash_sha256_BYTES];
            crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(body.data()), body.size());
            char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
            sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
            hashes.push_back("'sha256-" + std::string(b64) + "'");
        }
        at = close;
    }
    return hashes;
}

// Hash and displace: the keys are split into buckets by one hash, and each bucket, largest first,
// gets the smallest seed that puts all its keys in free slots. A single seed for the whole table
// stops existing once the UI has a few dozen files; this stays fast for thousands.
struct PerfectHash {
    size_t buckets = 0;
    size_t slots = 0;
    std::vector<uint32_t> seeds;  // one per bucket
    std::vector<int> slot_of;     // entry index per slot, -1 where none
};

PerfectHash build_perfect_hash(const std::vector<Entry>& entries) {
    PerfectHash ph;
    ph.buckets = entries.size();
    ph.slots = entries.size() * 2;
    ph.seeds.assign(ph.buckets, 0);
    ph.slot_of.assign(ph.slots, -1);
    std::vector<std::vector<size_t>> members(ph.buckets);
    for (size_t i = 0; i < entries.size(); ++i)
        members[ulvo::platform::embedded_hash(entries[i].key, 0) % ph.buckets].push_back(i);
    std::vector<size_t> order(ph.buckets);
    for (size_t b = 0; b < ph.buckets; ++b) order[b] = b;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return members[a].size() > members[b].size(); });
    for (size_t bucket : order) {
        if (members[bucket].empty()) break;
        bool placed = false;
        for (uint32_t seed = 1; seed < 10'000'000 && !placed; ++seed) {
            std::vector<size_t> taken;
            for (size_t i : members[bucket]) {
                size_t slot = ulvo::platform::embedded_hash(entries[i].key, seed) % ph.slots;
                if (ph.slot_of[slot] >= 0 || std::find(taken.begin(), taken.end(), slot) != taken.end()) break;
                taken.push_back(slot);
            }
            if (taken.size() != members[bucket].size()) continue;
            for (size_t k = 0; k < taken.size(); ++k) ph.slot_of[taken[k]] = int(members[bucket][k]);
            ph.seeds[bucket] = seed;
            placed = true;
        }
        if (!placed) throw std::runtime_error("no perfect hash seed found");
    }
    return ph;
}

std::string join(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items) out += (out.empty() ? "" : " ") + item;
    return out;
}

void write_bytes(std::ostream& out, const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
        out << unsigned(bytes[i]) << ',';
        if (i % 32 == 31) out << '\n';
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: embedgen <dist folder> <output .cpp>\n";
        return 2;
    }
    const fs::path root = argv[1];
    std::vector<Entry> entries;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        if (!item.is_regular_file()) continue;
        Entry e;
        e.key = "/" + fs::relative(item.path(), root).generic_string();
        e.raw = read_all(item.path());
        e.packed = compress(e.raw);
        entries.push_back(std::move(e));
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
    if (sodium_init() < 0) return 1;
    std::vector<std::string> script_hashes;
    for (const auto& e : entries) {
        if (!e.key.ends_with(".html")) continue;
        for (auto& h : inline_script_hashes(std::string(e.raw.begin(), e.raw.end())))
            if (std::find(script_hashes.begin(), script_hashes.end(), h) == script_hashes.end())
                script_hashes.push_back(h);
    }
    if (entries.empty()) {
        std::cerr << "embedgen: no files under " << root << "\n";
        return 1;
    }

    const PerfectHash ph = build_perfect_hash(entries);

    std::ostringstream out;
    out << "// Generated by tools/embedgen from the web UI's build output. Do not edit.\n"
        << "#include \"platform/embedded_files.hpp\"\n#include \"platform/embedded_hash.hpp\"\n\n"
        << "namespace ulvo::platform {\nnamespace {\n";
    for (size_t i = 0; i < entries.size(); ++i) {
        out << "const uint8_t kData" << i << "[] = {\n";
        write_bytes(out, entries[i].packed);
        out << "};\n";
    }
    out << "const EmbeddedFile kFiles[] = {\n";
    size_t raw_total = 0, packed_total = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        out << "    {\"" << entries[i].key << "\", " << entries[i].raw.size() << ", kData" << i << ", "
            << entries[i].packed.size() << "},\n";
        raw_total += entries[i].raw.size();
        packed_total += entries[i].packed.size();
    }
    out << "};\nconst uint32_t kSeeds[] = {";
    for (size_t b = 0; b < ph.buckets; ++b) out << ph.seeds[b] << "u" << (b + 1 < ph.buckets ? "," : "");
    out << "};\nconst int kSlots[] = {";
    for (size_t s = 0; s < ph.slots; ++s) out << ph.slot_of[s] << (s + 1 < ph.slots ? "," : "");
    out << "};\n\n"
        << "class GeneratedTable final : public EmbeddedTable {\n  public:\n"
        << "    const EmbeddedFile* find(std::string_view path) const override {\n"
        << "        uint32_t seed = kSeeds[embedded_hash(path, 0) % " << ph.buckets << "];\n"
        << "        int index = kSlots[embedded_hash(path, seed) % " << ph.slots << "];\n"
        << "        if (index < 0 || kFiles[index].path != path) return nullptr;\n"
        << "        return &kFiles[index];\n    }\n"
        << "    std::span<const EmbeddedFile> files() const override { return kFiles; }\n"
        << "    std::string_view inline_script_sources() const override { return \"" << join(script_hashes)
        << "\"; }\n};\n\n"
        << "}  // namespace\n\n"
        << "const EmbeddedTable& embedded_ui() {\n    static const GeneratedTable table;\n    return table;\n}\n\n"
        << "}  // namespace ulvo::platform\n";

    std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
    file << out.str();
    if (!file) {
        std::cerr << "embedgen: cannot write " << argv[2] << "\n";
        return 1;
    }
    std::cout << "embedded UI: " << entries.size() << " files, " << raw_total << " bytes raw, " << packed_total
              << " bytes compressed\n";
    return 0;
}

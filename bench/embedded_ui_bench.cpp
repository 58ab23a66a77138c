// Time to serve every embedded UI file once through the scheme handler's lookup and
// decompression, against a plain copy of the same bytes as the baseline.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/embedded_files.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Sorts its own copy and takes the element at index size/2, the upper middle for an even count;
// with the 15 rounds below that is the eighth smallest time.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main() {
    const auto& table = ulvo::platform::embedded_ui();
    size_t raw = 0, packed = 0;
    // Every file is decompressed once before any timing, so the copy baseline moves the same
    // decompressed bytes that each serve round produces.
    std::vector<std::vector<uint8_t>> plain;
    for (const auto& file : table.files()) {
        raw += file.raw_size;
        packed += file.size;
        plain.push_back(*ulvo::platform::decompress(file));
    }
    std::vector<double> serve_ms, copy_ms;
    for (int round = 0; round < 15; ++round) {
        auto start = Clock::now();
        for (const auto& file : table.files()) {
            const auto* found = table.find(file.path);
            auto body = ulvo::platform::decompress(*found);
            // A file that fails to decompress ends the run with status 1 before anything is
            // printed.
            if (!body) return 1;
        }
        serve_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        start = Clock::now();
        for (const auto& bytes : plain) {
            std::vector<uint8_t> copy(bytes.size());
            std::memcpy(copy.data(), bytes.data(), bytes.size());
        }
        copy_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    // The percentage is compressed over raw, for example 300,000 packed bytes of 1,000,000 raw
    // prints 30.0%.
    std::printf("embedded UI: %zu files, %zu bytes raw, %zu bytes compressed (%.1f%%)\n", table.files().size(), raw,
                packed, 100.0 * double(packed) / double(raw));
    std::printf("serve every file once: median %.2f ms (lookup + brotli), plain copy %.3f ms, ratio x%.0f\n",
                median(serve_ms), median(copy_ms), median(serve_ms) / std::max(median(copy_ms), 1e-6));
    return 0;
}

// The baseline of the local music benchmark: the plainest single-threaded TagLib loop over a
// folder (walk, open, read the tag and the duration). Prints {"files", "ms"} as JSON.
#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    size_t files = 0, titled = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[1])) {
        if (!entry.is_regular_file()) continue;
        TagLib::FileRef ref(entry.path().c_str());
        if (ref.isNull()) continue;
        ++files;
        if (ref.tag() && !ref.tag()->title().isEmpty()) ++titled;
        if (ref.audioProperties()) (void)ref.audioProperties()->lengthInMilliseconds();
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("{\"files\": %zu, \"titled\": %zu, \"ms\": %.1f}\n", files, titled, ms);
    return 0;
}

// A temporary folder that lives for one test.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace ulvo::testing {

// Creates a uniquely named folder under the system temp directory and removes it, with everything
// inside, when the object is destroyed.
class TempDir {
  public:
    TempDir() {
        // mkdtemp replaces the trailing XXXXXX with unique characters and creates the folder.
        std::string pattern = (std::filesystem::temp_directory_path() / "ulvo-test-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload keeps the destructor from throwing if removal fails.
        std::filesystem::remove_all(path_, ec);
    }
    // Copying is disabled so that two objects never remove the same folder.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Returns a string, so `dir / "a.txt"` can be passed straight to calls that take std::string.
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

inline void write_text(const std::filesystem::path& path, const std::string& text) {
    // Binary mode writes the bytes unchanged; open and write failures are not reported.
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace ulvo::testing

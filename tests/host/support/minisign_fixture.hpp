// A minisign key pair made for one test with Debian's `minisign` tool, an implementation
// independent of ours, and signatures made with it; both in the base64 form the release
// manifest and the build carry.
#pragma once

#include <sodium.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "temp_dir.hpp"

namespace ulvo::testing {

inline std::string to_base64(const std::string& bytes) {
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

// Runs a program with its arguments, without a shell; false when it does not exit with 0.
inline bool run_program(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        // Answer any password question with an empty line: the keys have none.
        ::close(0);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class MinisignKey {
  public:
    MinisignKey() {
        if (!run_program({"minisign", "-G", "-W", "-p", public_path(), "-s", secret_path()}))
            throw std::runtime_error("minisign could not make a key pair (is Debian's minisign installed?)");
    }

    // The base64 text of the public key file, as the build setting holds it.
    std::string public_key() const { return to_base64(read_text(public_path())); }

    // The base64 text of the ".minisig" file for `content`, with this trusted comment.
    std::string sign(const std::string& content, const std::string& trusted_comment, bool legacy = false) const {
        const std::string file = dir_ / "content";
        write_text(file, content);
        std::vector<std::string> command = {"minisign",        "-S", "-s",           secret_path(), "-m", file, "-x",
                                            file + ".minisig", "-t", trusted_comment};
        if (legacy) command.push_back("-l");
        if (!run_program(command)) throw std::runtime_error("minisign could not sign");
        return to_base64(read_text(file + ".minisig"));
    }

    // The signature file's own text, for tests that alter it.
    static std::string decoded(const std::string& base64) {
        std::string out(base64.size(), '\0');
        size_t length = 0;
        sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), base64.data(), base64.size(),
                          nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL);
        out.resize(length);
        return out;
    }

  private:
    std::string public_path() const { return dir_ / "key.pub"; }
    std::string secret_path() const { return dir_ / "key.sec"; }
    TempDir dir_;
};

}  // namespace ulvo::testing

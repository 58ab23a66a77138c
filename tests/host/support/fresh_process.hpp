// Runs one test of this program in a fresh copy of it. GLib reads the XDG folders once per process
// and keeps them; a test that needs its own folders runs its GLib half there, so that they never
// leak into other tests that share a process.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace ulvo::testing {

// The environment marker that tells a child test it was started by its parent.
inline constexpr const char* kFreshProcessMarker = "ULVO_FRESH_PROCESS";

inline bool in_fresh_process() { return std::getenv(kFreshProcessMarker) != nullptr; }

// Starts `test` (a gtest name) with `environment` ("NAME=value") added; returns its exit status,
// or -1 when it did not exit normally.
inline int run_in_fresh_process(const std::string& test, std::vector<std::string> environment) {
    const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string filter = "--gtest_filter=" + test;
    environment.push_back(std::string(kFreshProcessMarker) + "=1");
    pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        for (auto& entry : environment) ::putenv(entry.data());
        ::execl(program.c_str(), program.c_str(), filter.c_str(), nullptr);
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace ulvo::testing

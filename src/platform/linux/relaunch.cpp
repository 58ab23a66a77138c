#include "platform/linux/relaunch.hpp"

#include <glib.h>

#include <fstream>
#include <iterator>

namespace ulvo::platform::linux_gtk {

std::vector<std::string> own_arguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    size_t start = 0;
    while (start < raw.size()) {
        size_t end = raw.find('\0', start);
        if (end == std::string::npos) end = raw.size();
        arguments.push_back(raw.substr(start, end - start));
        start = end + 1;
    }
    return arguments;
}

ShellError start_new_copy(const std::vector<std::string>& set_env, const std::vector<std::string>& unset_env) {
    const std::string path = running_executable();
    if (path.empty()) return std::string("cannot find the running executable");
    char* executable = g_strdup(path.c_str());
    std::vector<std::string> arguments = own_arguments();
    if (arguments.empty()) arguments.push_back(executable);

    std::vector<char*> argv{executable};
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    char** envp = g_get_environ();
    for (const auto& name : unset_env) envp = g_environ_unsetenv(envp, name.c_str());
    for (const auto& entry : set_env) {
        const auto equals = entry.find('=');
        envp = g_environ_setenv(envp, entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), TRUE);
    }
    GError* error = nullptr;
    // Without G_SPAWN_DO_NOT_REAP_CHILD the new copy is detached: it outlives this process.
    const gboolean started =
        g_spawn_async(nullptr, argv.data(), envp, G_SPAWN_FILE_AND_ARGV_ZERO, nullptr, nullptr, nullptr, &error);
    g_strfreev(envp);
    ShellError result;
    if (!started) {
        result = std::string(error->message);
        g_error_free(error);
    }
    g_free(executable);
    return result;
}

}  // namespace ulvo::platform::linux_gtk

namespace ulvo::platform {

std::string running_executable() {
    char* link = g_file_read_link("/proc/self/exe", nullptr);
    if (!link) return {};
    std::string path(link);
    g_free(link);
    // Once an update has been renamed over the program, the link names the replaced file with
    // this mark; the path itself now holds the new program, which is the one to start.
    constexpr std::string_view kReplaced = " (deleted)";
    if (path.size() > kReplaced.size() && path.ends_with(kReplaced)) path.resize(path.size() - kReplaced.size());
    return path;
}

}  // namespace ulvo::platform

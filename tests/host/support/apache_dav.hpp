// A real WebDAV server for tests: Apache httpd with mod_dav_fs and Basic authentication on
// 127.0.0.1, with its configuration, files and lock database in a temporary folder.
#pragma once

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "temp_dir.hpp"

// The process environment is handed unchanged to posix_spawn, so apache2 sees the test's own
// variables.
extern char** environ;

namespace ulvo::testing {

// One server per object: the constructor prepares the folder and starts the server, and the
// destructor stops it. Copying is disabled because two copies would both try to kill and reap the
// same child.
class ApacheDav {
  public:
    ApacheDav(std::string username, std::string password) : username_(std::move(username)) {
        namespace fs = std::filesystem;
        fs::create_directories(dir_.path() / "dav");
        fs::create_directories(dir_.path() / "lock");
        // htpasswd -c creates the file with one bcrypt (-B) entry. Any nonzero exit aborts
        // construction before a server is started.
        const std::string command =
            "htpasswd -bcB '" + (dir_ / "htpasswd") + "' '" + username_ + "' '" + password + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) throw std::runtime_error("htpasswd failed");
        // Apache will not serve as root: run as root, it takes an unprivileged account, which
        // then needs the folders it writes. Run as anyone else, it stays that user.
        ::chmod(dir_.path().c_str(), 0755);
        ::chmod((dir_ / "htpasswd").c_str(), 0644);
        // Only the folders Apache writes to, dav and lock, are handed over. If no www-data account
        // exists, they stay owned by root.
        if (::getuid() == 0) {
            if (const passwd* account = ::getpwnam("www-data")) {
                for (const auto* folder : {"dav", "lock"})
                    if (::chown((dir_ / folder).c_str(), account->pw_uid, account->pw_gid) != 0)
                        throw std::runtime_error("chown failed");
            }
        }
        start();
    }
    ~ApacheDav() { stop(); }
    ApacheDav(const ApacheDav&) = delete;
    ApacheDav& operator=(const ApacheDav&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::filesystem::path files() const { return dir_.path() / "dav"; }

    // Starts again on the same port after stop().
    void start() {
        // Up to five launches are tried. The loop ends as soon as one is listening, which is the
        // only place pid_ is set.
        for (int attempt = 0; attempt < 5 && pid_ <= 0; ++attempt) {
            // The first attempt keeps a port chosen earlier, so a restart after stop() reuses it
            // and url() stays the same. Every retry takes a fresh port, because the old one may
            // have been taken in the meantime.
            if (port_ == 0 || attempt > 0) port_ = free_port();
            write_config();
            std::string conf = dir_ / "httpd.conf";
            // -DFOREGROUND keeps apache2 from detaching, so the spawned pid is the server itself
            // and the waitpid and kill calls reach it.
            const char* argv[] = {"/usr/sbin/apache2", "-f", conf.c_str(), "-DFOREGROUND", nullptr};
            pid_t pid = 0;
            if (::posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
                throw std::runtime_error("cannot start apache2");
            if (wait_listening(pid)) pid_ = pid;
        }
        if (pid_ <= 0) throw std::runtime_error("apache2 did not start; see " + (dir_ / "error.log"));
    }

    void stop() {
        // Calling stop twice, or after a failed start, does nothing. Setting pid_ back to 0 lets
        // start() run again.
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = 0;
    }

  private:
    // Binding to port 0 lets the kernel pick a free loopback port, which getsockname reads back.
    // The socket is closed before Apache binds, so the port can be taken by then; this is why
    // start() retries.
    static uint16_t free_port() {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        ::close(fd);
        return ntohs(address.sin_port);
    }

    bool connects() const {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port_);
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return ok;
    }

    // Up to 60 s for a loaded machine; false when the server ended (its port was taken).
    bool wait_listening(pid_t pid) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            // WNOHANG only polls. A result equal to pid means the child has exited and been
            // reaped, so no zombie is left behind.
            if (::waitpid(pid, &status, WNOHANG) == pid) return false;
            if (connects()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return false;
    }

    // The config is rewritten on every start attempt because the Listen line carries the current
    // port. Paths are absolute under the temporary folder, while modules load relative to
    // ServerRoot.
    void write_config() const {
        const std::string root = dir_.path().string();
        std::string modules;
        for (const auto* name :
             {"mpm_event", "authz_core", "authz_user", "authn_core", "authn_file", "auth_basic", "dav", "dav_fs"})
            modules += std::string("LoadModule ") + name + "_module modules/mod_" + name + ".so\n";
        // This matches the chown in the constructor: as root, Apache switches to www-data;
        // otherwise no User line is written.
        const std::string account = ::getuid() == 0 ? "User www-data\nGroup www-data\n" : "";
        write_text(dir_ / "httpd.conf",
                   "ServerRoot /usr/lib/apache2\nServerName 127.0.0.1\nListen 127.0.0.1:" + std::to_string(port_) +
                       "\nPidFile " + root + "/httpd.pid\nErrorLog " + root + "/error.log\nLogLevel warn\n" + account +
                       modules + "DocumentRoot " + root + "/dav\nDavLockDB " + root + "/lock/DavLock\n<Directory " +
                       root + "/dav>\n  Dav On\n  AuthType Basic\n  AuthName dav\n  AuthUserFile " + root +
                       "/htpasswd\n  Require valid-user\n</Directory>\n");
    }

    TempDir dir_;
    std::string username_;
    uint16_t port_ = 0;
    pid_t pid_ = 0;
};

}  // namespace ulvo::testing

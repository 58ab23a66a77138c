// A configuration store in a temporary user-data folder, with a shell that records broadcasts.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "commands/config/app_config.hpp"
#include "fake_shell.hpp"
#include "lib/host_state.hpp"

namespace ulvo::testing {

inline std::filesystem::path make_temp_folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ulvo-config-XXXXXX").string();
    return mkdtemp(pattern.data());
}

inline std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_text(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

inline unsigned mode_of(const std::filesystem::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

// A keyring that is not there: every call fails, as with no Secret Service on the bus.
class AbsentKeyring final : public SecretBackend {
  public:
    std::optional<std::optional<std::string>> lookup(const std::string&) override { return std::nullopt; }
    std::optional<std::string> store(const std::string&, const std::string&) override { return "no keyring"; }
};

// A keyring that sits in its unlock prompt until the test answers it, as a desktop's
// Secret Service does with a locked or new keyring.
class PromptingKeyring final : public SecretBackend {
  public:
    struct Prompt {
        std::mutex mutex;
        std::condition_variable answered_cv;
        bool answered = false;
        std::map<std::string, std::string> stored;
        void answer() {
            std::lock_guard guard(mutex);
            answered = true;
            answered_cv.notify_all();
        }
        void wait() {
            std::unique_lock lock(mutex);
            answered_cv.wait(lock, [this] { return answered; });
        }
    };
    explicit PromptingKeyring(std::shared_ptr<Prompt> prompt) : prompt_(std::move(prompt)) {}
    std::optional<std::optional<std::string>> lookup(const std::string& key) override {
        prompt_->wait();
        std::lock_guard guard(prompt_->mutex);
        auto found = prompt_->stored.find(key);
        if (found == prompt_->stored.end()) return std::optional<std::string>{};
        return std::optional<std::string>{found->second};
    }
    std::optional<std::string> store(const std::string& key, const std::string& value) override {
        prompt_->wait();
        std::lock_guard guard(prompt_->mutex);
        prompt_->stored[key] = value;
        return std::nullopt;
    }

  private:
    std::shared_ptr<Prompt> prompt_;
};

class ConfigFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        // No test may reach the real session's keyring.
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/ulvo-test-bus", 1);
        root = make_temp_folder();
        paths.user_data = root / "UlvoPlayer";
        host = std::make_unique<HostState>(shell, paths);
    }
    void TearDown() override {
        host.reset();
        // A keyring daemon leaving with its bus may still be removing its sockets here.
        for (int attempt = 0; attempt < 10; ++attempt) {
            std::error_code ec;
            std::filesystem::remove_all(root, ec);
            if (!ec) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    void manage(std::unique_ptr<SecretBackend> keyring = std::make_unique<AbsentKeyring>()) {
        auto folder = config_file();
        folder = folder.parent_path();
        SecretStore secrets(
            std::move(keyring), make_file_backend(folder),
            [this](std::string_view event, const std::string& reason) {
                std::lock_guard guard(reports_mutex);
                (event == "secret-store-fallback" ? fallback_reasons : secret_failures).push_back(reason);
            },
            broadcast_found_secrets(*host));
        host->manage<ConfigState>(
            paths.user_data, std::move(secrets),
            [this](std::string_view event, const Json& fields) { reports.emplace_back(std::string(event), fields); });
    }

    // Secrets reach their backend in the background; checks of what is stored wait for that.
    void settle() { ASSERT_TRUE(host->get<ConfigState>().secrets.wait_idle(std::chrono::seconds(10))); }

    std::filesystem::path config_file() const { return paths.user_data / "app-config.json"; }
    Json file_json() const { return Json::parse(read_text(config_file())); }
    void store_text(const std::string& text) {
        std::filesystem::create_directories(paths.user_data);
        write_text(config_file(), text);
    }

    FakeShell shell;
    std::filesystem::path root;
    AppPaths paths;
    std::unique_ptr<HostState> host;
    std::vector<std::pair<std::string, Json>> reports;
    std::mutex reports_mutex;
    std::vector<std::string> fallback_reasons, secret_failures;
};

}  // namespace ulvo::testing

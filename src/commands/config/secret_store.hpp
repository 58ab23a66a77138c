// Passwords that must never land in app-config.json: kept in the desktop's Secret Service, or,
// where none runs, in a 0600 file beside the configuration.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ulvo {

// The configuration keys whose values are secrets.
const std::vector<std::string>& secret_config_keys();
bool is_secret_config_key(const std::string& key);

class SecretBackend {
  public:
    virtual ~SecretBackend() = default;
    // nullopt: the backend is unusable; an empty optional value is "no secret stored".
    virtual std::optional<std::optional<std::string>> lookup(const std::string& key) = 0;
    // An error text when the value could not be stored or removed. An empty value removes it.
    virtual std::optional<std::string> store(const std::string& key, const std::string& value) = 0;
    // Where a store that exists but cannot be read was moved, so that nothing is written over it;
    // nothing when it is readable, missing or could not be moved.
    virtual std::optional<std::string> set_aside_unreadable() { return std::nullopt; }
};

// The Secret Service through libsecret (schema "com.ulvo.player.Secret", attribute "key").
std::unique_ptr<SecretBackend> make_keyring_backend();

// "secrets.json" (0600) in the given folder, written atomically.
std::unique_ptr<SecretBackend> make_file_backend(std::filesystem::path folder);

// Holds the secrets in memory and talks to the backends on a worker thread of its own: with a
// locked or new keyring the Secret Service shows a prompt that may stay open for minutes (or
// forever where no prompter runs), and no caller may wait for it. Reads answer from memory; a put
// applies in memory at once and is stored in the background, in the order given. The stored
// secrets are read in the background from construction on. The keyring is used while it works;
// after its first failure or refusal the file takes over for good, reported once. Thread-safe.
class SecretStore {
  public:
    // `event` is "secret-store-fallback" or "secret-store-failed" (nothing could store a value).
    using Report = std::function<void(std::string_view event, const std::string& reason)>;
    // The secrets the background read found, once it is done; runs on the worker thread.
    using Loaded = std::function<void(const std::map<std::string, std::string>& found)>;

    SecretStore(std::unique_ptr<SecretBackend> keyring, std::unique_ptr<SecretBackend> file, Report report,
                Loaded on_loaded = nullptr);
    SecretStore(SecretStore&&) = default;
    SecretStore& operator=(SecretStore&&) = default;
    // Does not wait for the worker: it may sit in a keyring prompt. What it finishes later is no
    // longer reported.
    ~SecretStore();

    // Every secret key with a non-empty value, as known now; never waits.
    std::map<std::string, std::string> all() const;
    // An empty value removes the secret.
    void put(const std::string& key, const std::string& value);
    // Waits, at most `limit`, for the background read; true once it is done. After one wait has
    // run out, later calls answer at once.
    bool wait_loaded(std::chrono::milliseconds limit) const;
    // Waits, at most `limit`, until every put so far has reached a backend; true when it has.
    bool wait_idle(std::chrono::milliseconds limit) const;
    bool using_fallback() const;
    // Where the background read moved an unreadable secrets file, once; nothing when it did not.
    std::optional<std::string> take_reset_notice();
    // Whether the background read is done; never waits.
    bool loaded() const;

    struct Shared;

  private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace ulvo

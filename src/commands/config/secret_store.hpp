// Passwords that must never land in app-config.json: kept in the desktop's Secret Service, or,
// where none runs, in a 0600 file beside the configuration.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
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
};

// The Secret Service through libsecret (schema "com.ulvo.player.Secret", attribute "key").
std::unique_ptr<SecretBackend> make_keyring_backend();

// "secrets.json" (0600) in the given folder, written atomically.
std::unique_ptr<SecretBackend> make_file_backend(std::filesystem::path folder);

// Holds the secrets in memory after the first look-up, so that settings reads never wait on the
// bus. Uses the keyring while it works and falls back to the file for good after its first
// failure, reporting the switch once. Not thread-safe: the configuration lock guards it.
class SecretStore {
  public:
    using Notice = std::function<void(const std::string& reason)>;
    SecretStore(std::unique_ptr<SecretBackend> keyring, std::unique_ptr<SecretBackend> file, Notice on_fallback);

    // Every secret key with a non-empty stored value.
    std::map<std::string, std::string> all();
    // An empty value removes the secret.
    std::optional<std::string> put(const std::string& key, const std::string& value);
    bool using_fallback() const { return !keyring_; }

  private:
    void load();
    void fall_back(const std::string& reason);

    std::unique_ptr<SecretBackend> keyring_;
    std::unique_ptr<SecretBackend> file_;
    Notice on_fallback_;
    std::optional<std::map<std::string, std::string>> cache_;
};

}  // namespace ulvo

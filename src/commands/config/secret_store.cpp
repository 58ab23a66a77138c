#include "commands/config/secret_store.hpp"

#include <libsecret/secret.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "commands/config/config_file.hpp"
#include "platform/json.hpp"

namespace ulvo {

namespace {

const SecretSchema* ulvo_schema() {
    static const SecretSchema schema = [] {
        SecretSchema built{};
        built.name = "com.ulvo.player.Secret";
        built.flags = SECRET_SCHEMA_NONE;
        built.attributes[0] = {"key", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return built;
    }();
    return &schema;
}

std::string take_error(GError* error) {
    std::string text = error && error->message ? error->message : "secret service error";
    if (error) g_error_free(error);
    return text;
}

class KeyringBackend final : public SecretBackend {
  public:
    std::optional<std::optional<std::string>> lookup(const std::string& key) override {
        GError* error = nullptr;
        gchar* found = secret_password_lookup_sync(ulvo_schema(), nullptr, &error, "key", key.c_str(), nullptr);
        if (error) {
            g_error_free(error);
            return std::nullopt;
        }
        if (!found) return std::optional<std::string>{};
        std::string value(found);
        secret_password_free(found);
        return std::optional<std::string>{value};
    }

    std::optional<std::string> store(const std::string& key, const std::string& value) override {
        GError* error = nullptr;
        if (value.empty()) {
            secret_password_clear_sync(ulvo_schema(), nullptr, &error, "key", key.c_str(), nullptr);
        } else {
            const std::string label = "UlvoPlayer " + key;
            secret_password_store_sync(ulvo_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), nullptr,
                                       &error, "key", key.c_str(), nullptr);
        }
        if (error) return take_error(error);
        return std::nullopt;
    }
};

class FileBackend final : public SecretBackend {
  public:
    explicit FileBackend(std::filesystem::path folder) : path_(std::move(folder) / "secrets.json") {}

    std::optional<std::optional<std::string>> lookup(const std::string& key) override {
        auto stored = read().value_or(Json::object());
        if (stored.contains(key) && stored[key].is_string()) return std::optional<std::string>{stored[key]};
        return std::optional<std::string>{};
    }

    std::optional<std::string> store(const std::string& key, const std::string& value) override {
        auto read_back = read();
        // An unreadable file may still hold the other passwords: it is kept aside, never written over.
        if (!read_back) {
            auto moved = move_aside(path_);
            if (!moved.moved_to) return moved.error;
            read_back = Json::object();
        }
        auto& stored = *read_back;
        if (value.empty() && !stored.contains(key)) return std::nullopt;
        if (value.empty())
            stored.erase(key);
        else
            stored[key] = value;
        return write_file_atomically(path_, stored.dump(2));
    }

  private:
    // The stored object; an empty one when there is no file; nothing when the file cannot be used.
    std::optional<Json> read() const {
        std::error_code error;
        if (!std::filesystem::exists(path_, error) && !error) return Json::object();
        std::ifstream in(path_, std::ios::binary);
        if (!in) return std::nullopt;
        auto parsed = Json::parse(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), nullptr, false);
        if (!parsed.is_object()) return std::nullopt;
        return parsed;
    }

    std::filesystem::path path_;
};

}  // namespace

const std::vector<std::string>& secret_config_keys() {
    static const std::vector<std::string> keys = {"backup.webdav.password", "network.proxy.password"};
    return keys;
}

bool is_secret_config_key(const std::string& key) {
    const auto& keys = secret_config_keys();
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

std::unique_ptr<SecretBackend> make_keyring_backend() { return std::make_unique<KeyringBackend>(); }

std::unique_ptr<SecretBackend> make_file_backend(std::filesystem::path folder) {
    return std::make_unique<FileBackend>(std::move(folder));
}

SecretStore::SecretStore(std::unique_ptr<SecretBackend> keyring, std::unique_ptr<SecretBackend> file,
                         Notice on_fallback)
    : keyring_(std::move(keyring)), file_(std::move(file)), on_fallback_(std::move(on_fallback)) {}

void SecretStore::fall_back(const std::string& reason) {
    if (!keyring_) return;
    keyring_.reset();
    if (on_fallback_) on_fallback_(reason);
}

void SecretStore::load() {
    if (cache_) return;
    cache_.emplace();
    for (const auto& key : secret_config_keys()) {
        std::optional<std::string> value;
        if (keyring_) {
            auto found = keyring_->lookup(key);
            if (found)
                value = *found;
            else
                fall_back("secret service unavailable");
        }
        // A value saved while no keyring was running stays readable once one appears.
        if (!value || value->empty()) {
            if (auto found = file_->lookup(key); found && *found) value = *found;
        }
        if (value && !value->empty()) (*cache_)[key] = *value;
    }
}

std::map<std::string, std::string> SecretStore::all() {
    load();
    return *cache_;
}

std::optional<std::string> SecretStore::put(const std::string& key, const std::string& value) {
    load();
    std::optional<std::string> error;
    if (keyring_) {
        error = keyring_->store(key, value);
        if (error) fall_back(*error);
    }
    if (!keyring_) error = file_->store(key, value);
    if (error) return error;
    if (keyring_) file_->store(key, "");  // forget any copy saved while the keyring was away
    if (value.empty())
        cache_->erase(key);
    else
        (*cache_)[key] = value;
    return std::nullopt;
}

}  // namespace ulvo

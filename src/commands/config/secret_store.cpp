#include "commands/config/secret_store.hpp"

#include <libsecret/secret.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "commands/config/config_file.hpp"
#include "lib/regular_file.hpp"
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
    // The keyring is first asked on the store's own thread, while the main thread registers the
    // application on the session bus. GLib (2.74 here) deadlocks when two threads make the D-Bus
    // types at once: one inside the secret service's class set-up waits for GDBusConnection's
    // registration, which waits for the class lock the first one holds. So the classes are made
    // here, on the thread that builds the store, before any other thread can use them.
    KeyringBackend() {
        g_type_ensure(G_TYPE_DBUS_CONNECTION);
        g_type_class_unref(g_type_class_ref(secret_service_get_type()));
    }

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
            if (error) return take_error(error);
            return std::nullopt;
        }
        const std::string label = "UlvoPlayer " + key;
        gboolean stored = secret_password_store_sync(ulvo_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                     value.c_str(), nullptr, &error, "key", key.c_str(), nullptr);
        if (error) return take_error(error);
        // A dismissed keyring prompt fails without an error.
        if (!stored) return std::string("the keyring refused to store the secret");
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

    std::optional<std::string> set_aside_unreadable() override {
        if (read()) return std::nullopt;
        auto moved = move_aside(path_);
        if (!moved.moved_to) return std::nullopt;
        return moved.moved_to->string();
    }

  private:
    // The stored object; an empty one when there is no file; nothing when the file cannot be used.
    std::optional<Json> read() const {
        auto read = read_regular_file(path_, 1 << 20, "secrets file too large");
        if (read.failure == ReadFailure::Missing) return Json::object();
        if (!read.ok()) return std::nullopt;
        auto parsed = Json::parse(read.content, nullptr, false);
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

struct SecretStore::Shared {
    std::unique_ptr<SecretBackend> keyring;  // the worker's alone; gone once the file took over
    std::unique_ptr<SecretBackend> file;
    std::atomic<bool> fallback{false};

    std::mutex mutex;
    std::condition_variable changed;
    Report report;
    SecretStore::Loaded on_loaded;
    std::map<std::string, std::string> cache;
    std::set<std::string> put_keys;  // values the background read must not undo
    std::deque<std::function<void(Shared&)>> jobs;
    bool worker_running = false;
    bool loaded = false;
    bool gave_up_waiting = false;
    std::optional<std::string> reset_notice;

    void tell(std::string_view event, const std::string& reason) {
        Report copy;
        {
            std::lock_guard guard(mutex);
            copy = report;
        }
        if (copy) copy(event, reason);
    }

    void fall_back(const std::string& reason) {
        if (!keyring) return;
        keyring.reset();
        fallback = true;
        tell("secret-store-fallback", reason);
    }
};

namespace {

using Shared = SecretStore::Shared;

void run_jobs(const std::shared_ptr<Shared>& shared) {
    std::unique_lock lock(shared->mutex);
    while (!shared->jobs.empty()) {
        auto job = std::move(shared->jobs.front());
        lock.unlock();
        job(*shared);
        lock.lock();
        // Popped only now, so that "idle" means the job has reached its backend.
        shared->jobs.pop_front();
        shared->changed.notify_all();
    }
    shared->worker_running = false;
}

void enqueue(const std::shared_ptr<Shared>& shared, std::function<void(Shared&)> job) {
    std::lock_guard guard(shared->mutex);
    shared->jobs.push_back(std::move(job));
    if (shared->worker_running) return;
    shared->worker_running = true;
    std::thread([shared] { run_jobs(shared); }).detach();
}

void load_stored(Shared& shared) {
    std::map<std::string, std::string> found;
    for (const auto& key : secret_config_keys()) {
        std::optional<std::string> value;
        if (shared.keyring) {
            auto stored = shared.keyring->lookup(key);
            if (stored)
                value = *stored;
            else
                shared.fall_back("secret service unavailable");
        }
        // A value saved while no keyring was running stays readable once one appears.
        if (!value || value->empty()) {
            if (auto stored = shared.file->lookup(key); stored && *stored) value = *stored;
        }
        if (value && !value->empty()) found[key] = *value;
    }
    // The passwords an unreadable file held are gone from the app: the file is kept aside at
    // once, not only at the next save, and the user is told where.
    auto kept = shared.file->set_aside_unreadable();
    if (kept) shared.tell("secret-store-reset", *kept);
    std::map<std::string, std::string> fresh;
    SecretStore::Loaded on_loaded;
    {
        std::lock_guard guard(shared.mutex);
        if (kept) shared.reset_notice = kept;
        for (const auto& [key, value] : found) {
            if (shared.put_keys.count(key)) continue;
            shared.cache[key] = value;
            fresh[key] = value;
        }
        shared.loaded = true;
        on_loaded = shared.on_loaded;
    }
    shared.changed.notify_all();
    if (on_loaded && !fresh.empty()) on_loaded(fresh);
}

void store_value(Shared& shared, const std::string& key, const std::string& value) {
    std::optional<std::string> error;
    if (shared.keyring) {
        error = shared.keyring->store(key, value);
        if (error) shared.fall_back(*error);
    }
    if (!shared.keyring) {
        error = shared.file->store(key, value);
    } else {
        shared.file->store(key, "");  // forget any copy saved while the keyring was away
    }
    if (error) shared.tell("secret-store-failed", *error);
}

}  // namespace

SecretStore::SecretStore(std::unique_ptr<SecretBackend> keyring, std::unique_ptr<SecretBackend> file, Report report,
                         Loaded on_loaded)
    : shared_(std::make_shared<Shared>()) {
    shared_->keyring = std::move(keyring);
    shared_->file = std::move(file);
    shared_->fallback = !shared_->keyring;
    shared_->report = std::move(report);
    shared_->on_loaded = std::move(on_loaded);
    enqueue(shared_, load_stored);
}

SecretStore::~SecretStore() {
    if (!shared_) return;
    std::lock_guard guard(shared_->mutex);
    shared_->report = nullptr;
    shared_->on_loaded = nullptr;
}

std::map<std::string, std::string> SecretStore::all() const {
    std::lock_guard guard(shared_->mutex);
    return shared_->cache;
}

void SecretStore::put(const std::string& key, const std::string& value) {
    {
        std::lock_guard guard(shared_->mutex);
        shared_->put_keys.insert(key);
        if (value.empty())
            shared_->cache.erase(key);
        else
            shared_->cache[key] = value;
    }
    enqueue(shared_, [key, value](Shared& shared) { store_value(shared, key, value); });
}

bool SecretStore::wait_loaded(std::chrono::milliseconds limit) const {
    std::unique_lock lock(shared_->mutex);
    // A keyring whose prompt stays open would otherwise cost every later reader the full wait.
    if (shared_->gave_up_waiting) return shared_->loaded;
    const bool loaded = shared_->changed.wait_for(lock, limit, [this] { return shared_->loaded; });
    if (!loaded) shared_->gave_up_waiting = true;
    return loaded;
}

bool SecretStore::wait_idle(std::chrono::milliseconds limit) const {
    std::unique_lock lock(shared_->mutex);
    return shared_->changed.wait_for(lock, limit, [this] { return shared_->jobs.empty(); });
}

bool SecretStore::using_fallback() const { return shared_->fallback; }

std::optional<std::string> SecretStore::take_reset_notice() {
    std::lock_guard guard(shared_->mutex);
    return std::exchange(shared_->reset_notice, std::nullopt);
}

bool SecretStore::loaded() const {
    std::lock_guard guard(shared_->mutex);
    return shared_->loaded;
}

}  // namespace ulvo

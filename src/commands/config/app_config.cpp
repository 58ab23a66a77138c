#include "commands/config/app_config.hpp"

#include <chrono>
#include <utility>

#include "commands/config/config_defaults.hpp"
#include "commands/config/config_file.hpp"
#include "lib/app_paths.hpp"
#include "lib/atomic_write.hpp"
#include "lib/host_state.hpp"

namespace ulvo {

namespace {

constexpr const char* kUpdateEvent = "app-config-update";
constexpr const char* kInvalidPatch = "Invalid config patch";
constexpr std::chrono::seconds kSecretsWaitOffMain{5};
// The only window whose pages edit the stored passwords; no other window ever receives them.
constexpr const char* kSecretsWindow = "main";

ConfigState* find_state(const HostState& host) { return host.has<ConfigState>() ? &host.get<ConfigState>() : nullptr; }

// Reads the file; a file that exists but cannot be used is moved aside so that the next patch
// starts afresh without destroying it. Caller holds the lock.
struct Loaded {
    Json value;                        // null when missing or moved aside
    std::optional<std::string> stuck;  // the file is unusable and could not be moved aside
};

// A value far longer than its setting can use is read as absent, so that the default applies
// (every window and the host hold and pass on the settings many times over); the user hears which.
// The next write leaves such a value out, so the file is first copied aside once.
Json without_overlong(ConfigState& state, const std::filesystem::path& file, Json value) {
    const auto keys = overlong_config_keys(value);
    if (keys.empty()) return value;
    bool told_new = false;
    for (const auto& key : keys) {
        value.erase(key);
        if (state.told_overlong.insert(key).second) {
            state.overlong_notice.push_back(key);
            told_new = true;
        }
    }
    if (told_new) {
        auto copied = copy_aside(file);
        if (copied.moved_to) state.overlong_kept = copied.moved_to->string();
        state.report("config-too-long", {{"path", file.string()},
                                         {"keys", keys},
                                         {"copiedTo", copied.moved_to ? copied.moved_to->string() : ""},
                                         {"error", copied.error}});
    }
    return value;
}

// The file as it was is copied aside, then written back as read, so that the copy is made once
// and every later read is an ordinary one. Where no copy can be made, nothing is written over it.
Loaded repaired_locked(ConfigState& state, const std::filesystem::path& file, Json value) {
    auto copied = copy_corrupt_aside(file);
    if (copied.moved_to || !std::exchange(state.repair_copy_failed, true))
        state.report("config-repaired", {{"path", file.string()},
                                         {"copiedTo", copied.moved_to ? copied.moved_to->string() : ""},
                                         {"error", copied.error}});
    if (!copied.moved_to) return {without_overlong(state, file, std::move(value)), copied.error};
    state.repaired_notice = copied.moved_to->string();
    try {
        write_file_atomically(file, serialize_config(value));
    } catch (const std::exception&) {
        // Read back as it was, the file is repaired again by the next read.
    }
    return {without_overlong(state, file, std::move(value)), std::nullopt};
}

Loaded load_locked(ConfigState& state, const std::filesystem::path& file) {
    auto stored = read_stored_config(file);
    if (stored.kind == StoredKind::Repaired) return repaired_locked(state, file, std::move(stored.value));
    if (stored.kind != StoredKind::Corrupt)
        return {without_overlong(state, file, std::move(stored.value)), std::nullopt};
    auto moved = move_aside(file);
    if (!moved.moved_to) {
        state.report("config-corrupt", {{"path", file.string()}, {"error", moved.error}});
        return {nullptr, moved.error};
    }
    state.report("config-corrupt", {{"path", file.string()}, {"movedTo", moved.moved_to->string()}});
    state.reset_notice = moved.moved_to->string();
    return {nullptr, std::nullopt};
}

void merge_secrets(ConfigState& state, Json& value) {
    if (!value.is_object()) return;
    for (const auto& [key, secret] : state.secrets.all()) value[key] = secret;
}

// Passwords in the patch go to the secret store; clear-text ones an older file still holds move
// there too. Afterwards no secret key is left in `current`. The store answers at once and saves in
// the background, so a keyring prompt never holds up the patch.
void move_secrets_out(ConfigState& state, Json& current, const Json& patch) {
    for (const auto& key : secret_config_keys()) {
        if (patch.contains(key)) {
            const auto& value = patch[key];
            state.secrets.put(key, value.is_string() ? value.get<std::string>() : std::string());
        } else if (current.contains(key) && current[key].is_string() && !current[key].get<std::string>().empty() &&
                   !state.secrets.all().count(key)) {
            state.secrets.put(key, current[key].get<std::string>());
        }
        current.erase(key);
    }
}

Json without_secrets(Json value) {
    if (value.is_object())
        for (const auto& key : secret_config_keys()) value.erase(key);
    return value;
}

bool holds_secret(const Json& patch) {
    if (!patch.is_object()) return false;
    for (const auto& key : secret_config_keys())
        if (patch.contains(key)) return true;
    return false;
}

void broadcast(HostState& host, const Json& patch) {
    try {
        const Json payload{{"patch", patch}, {"source", "tauri"}};
        if (!holds_secret(patch)) return host.shell().emit(kUpdateEvent, payload);
        host.shell().emit_trusted(kUpdateEvent, payload, kSecretsWindow,
                                  {{"patch", without_secrets(patch)}, {"source", "tauri"}});
    } catch (const std::exception&) {
        // A window that cannot be told reads the file at its next start.
    }
}

}  // namespace

void manage_config_state(HostState& host, ConfigState::Report report) {
    const auto folder = config_file_path(host.paths().user_data).parent_path();
    SecretStore secrets(
        make_keyring_backend(), make_file_backend(folder),
        [report](std::string_view event, const std::string& reason) {
            report(event, {{"reason", reason}});
        },
        broadcast_found_secrets(host));
    host.manage<ConfigState>(host.paths().user_data, std::move(secrets), report);
}

bool secrets_loaded(const HostState& host) {
    auto* state = find_state(host);
    return !state || state->secrets.loaded();
}

SecretStore::Loaded broadcast_found_secrets(HostState& host) {
    return [&host](const std::map<std::string, std::string>& found) { broadcast(host, Json(found)); };
}

// The file's value under the lock; secrets are merged only for readers that need them, so that
// plain switches never wait on the keyring.
static Json read_locked(const HostState& host, bool with_secrets) {
    auto* state = find_state(host);
    if (!state) return nullptr;
    // Workers (HTTP clients wanting the proxy password) may wait a little for the keyring's
    // first answer; the main thread never does. Waited for outside the lock.
    if (with_secrets && !host.shell().on_main_thread()) state->secrets.wait_loaded(kSecretsWaitOffMain);
    std::lock_guard guard(state->lock);
    auto loaded = load_locked(*state, config_file_path(state->user_data));
    if (with_secrets) merge_secrets(*state, loaded.value);
    return loaded.value;
}

Json read_config_value(const HostState& host) { return read_locked(host, true); }

Json config_snapshot(const HostState& host) {
    auto value = read_config_value(host);
    return value.is_object() ? value : Json::object();
}

Json config_snapshot_without_secrets(const HostState& host) {
    auto value = read_locked(host, false);
    return value.is_object() ? value : Json::object();
}

bool config_bool(const HostState& host, const std::string& key, bool fallback) {
    auto value = read_locked(host, false);
    if (!value.is_object()) return fallback;
    auto found = value.find(key);
    return found != value.end() && found->is_boolean() ? found->get<bool>() : fallback;
}

std::optional<std::string> patch_config(HostState& host, const Json& patch) {
    // A patch nested past what a stored file may hold could never be read back, and serialising
    // it would recurse once per level.
    if (!patch.is_object() || deeper_than_config_allows(patch) || !overlong_config_keys(patch).empty())
        return kInvalidPatch;
    auto* state = find_state(host);
    if (!state) return std::string("configuration store unavailable");
    std::lock_guard guard(state->lock);
    const auto file = config_file_path(state->user_data);
    auto loaded = load_locked(*state, file);
    if (loaded.stuck) return loaded.stuck;
    Json current = loaded.value.is_object() ? loaded.value : Json::object();
    move_secrets_out(*state, current, patch);
    for (const auto& [key, value] : patch.items())
        if (!is_secret_config_key(key)) current[key] = value;
    std::string bytes;
    try {
        bytes = serialize_config(current);
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
    if (auto error = write_file_atomically(file, bytes)) {
        // The user reads the reason in Chinese; the system's words and the file go to the log.
        state->report("config-write-failed", {{"path", file.string()}, {"error", *error}});
        return write_error_reason(*error);
    }
    broadcast(host, patch);
    return std::nullopt;
}

void reset_config(HostState& host) {
    auto* state = find_state(host);
    if (!state) return;
    Json changed = Json::array();
    {
        std::lock_guard guard(state->lock);
        const auto file = config_file_path(state->user_data);
        auto stored = read_stored_config(file);
        if (stored.value.is_object())
            for (const auto& [key, value] : stored.value.items()) changed.push_back(key);
        for (const auto& [key, value] : state->secrets.all()) {
            changed.push_back(key);
            state->secrets.put(key, "");
        }
        // Even a reset keeps an unreadable file's content for the user to recover by hand.
        if (stored.kind == StoredKind::Corrupt || stored.kind == StoredKind::Repaired) {
            move_aside(file);
        } else {
            std::error_code ignored;
            std::filesystem::remove(file, ignored);
        }
    }
    broadcast(host, defaults_for_keys(changed));
}

platform::ListenerId listen_config_updates(HostState& host, std::function<void(const Json& patch)> callback) {
    return host.shell().listen(kUpdateEvent, [callback = std::move(callback)](const Json& payload) {
        if (payload.is_object() && payload.contains("patch")) callback(payload["patch"]);
    });
}

Json config_snapshot_before_host() {
    auto stored = read_stored_config(config_file_path(resolve_app_paths().user_data));
    if (!stored.value.is_object()) return Json::object();
    for (const auto& key : overlong_config_keys(stored.value)) stored.value.erase(key);
    return stored.value;
}

namespace {

CommandResult app_config_sync(const Args&, const CommandContext& ctx) {
    if (ctx.caller == kSecretsWindow) return CommandResult::success(read_config_value(ctx.host));
    // An older file may still hold a password in clear; it is left out all the same.
    return CommandResult::success(without_secrets(read_locked(ctx.host, false)));
}

// Once per damage found: where an unreadable settings or secrets file was kept, and which settings
// held values far too long to use, so that the main window can tell the user what is back to its
// default. Null when there is nothing to tell.
CommandResult app_config_reset_notice(const Args&, const CommandContext& ctx) {
    auto* state = find_state(ctx.host);
    if (!state) return CommandResult::success(nullptr);
    // The secrets are read in the background; a file of them set aside is told with the rest.
    if (!ctx.host.shell().on_main_thread()) state->secrets.wait_loaded(kSecretsWaitOffMain);
    std::lock_guard guard(state->lock);
    // The file is read here too, so that damage no earlier read met is still found and told.
    load_locked(*state, config_file_path(state->user_data));
    Json notice = Json::object();
    if (state->reset_notice) notice["movedTo"] = *std::exchange(state->reset_notice, std::nullopt);
    if (state->repaired_notice) notice["repairedKeptAt"] = *std::exchange(state->repaired_notice, std::nullopt);
    if (auto kept = state->secrets.take_reset_notice()) notice["secretsMovedTo"] = *kept;
    if (!state->overlong_notice.empty()) notice["defaulted"] = std::exchange(state->overlong_notice, {});
    if (state->overlong_kept) notice["defaultedKeptAt"] = *std::exchange(state->overlong_kept, std::nullopt);
    if (notice.empty()) return CommandResult::success(nullptr);
    return CommandResult::success(notice);
}

CommandResult app_config_set(const Args& args, const CommandContext& ctx) {
    if (auto error = patch_config(ctx.host, args.raw("config"))) return CommandResult::failure(*error);
    return CommandResult::success();
}

CommandResult app_config_reset(const Args&, const CommandContext& ctx) {
    reset_config(ctx.host);
    return CommandResult::success();
}

// Where the passwords are kept now: {"file": null} while the keyring holds them, else the path of
// the clear-text file they fell back to, which the password fields then name.
CommandResult app_config_secret_storage(const Args&, const CommandContext& ctx) {
    auto* state = find_state(ctx.host);
    if (!state || !state->secrets.using_fallback()) return CommandResult::success(Json{{"file", nullptr}});
    const auto folder = config_file_path(state->user_data).parent_path();
    return CommandResult::success(Json{{"file", (folder / "secrets.json").string()}});
}

}  // namespace

std::vector<CommandRow> app_config_commands() {
    return {
        {.name = "app_config_sync", .handler = app_config_sync},
        {.name = "app_config_set", .args = {required_arg("config", ArgType::AnyJson)}, .handler = app_config_set},
        {.name = "app_config_reset", .handler = app_config_reset},
        {.name = "app_config_reset_notice",
         .caller = Caller::MainOnly,
         .refusal = "仅主窗口可以读取设置重置通知",
         .runs = Runs::Task,
         .handler = app_config_reset_notice},
        {.name = "app_config_secret_storage",
         .caller = Caller::MainOnly,
         .refusal = "仅主窗口可以查看密码的存放位置",
         .handler = app_config_secret_storage},
    };
}

}  // namespace ulvo

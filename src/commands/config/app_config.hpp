// The configuration file "app-config.json" and its commands.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "commands/config/secret_store.hpp"
#include "lib/command.hpp"
#include "platform/json.hpp"
#include "platform/shell.hpp"

namespace ulvo {

class HostState;

// The configuration lock and what it guards: the file in the user-data folder and the secrets.
// Recursive so that a host listener of "app-config-update", which runs while a patch still holds
// the lock, may read the configuration on the same thread without deadlocking.
struct ConfigState {
    using Report = std::function<void(std::string_view event, const Json& fields)>;
    ConfigState(std::filesystem::path folder, SecretStore store, Report reporter)
        : user_data(std::move(folder)), secrets(std::move(store)), report(std::move(reporter)) {}

    std::recursive_mutex lock;
    std::filesystem::path user_data;
    SecretStore secrets;
    Report report;
    // Where the last unreadable file was moved, until the main window has told the user.
    std::optional<std::string> reset_notice;
    // Where a file with bytes that are not UTF-8 was copied before it was read with U+FFFD in their
    // place, until the main window has told the user.
    std::optional<std::string> repaired_notice;
    // Such a file could not be copied: reported once, and nothing is written over it.
    bool repair_copy_failed = false;
    // Settings whose values were too long to use, until the main window has told the user; and
    // every one told so far, so that each is told once.
    std::vector<std::string> overlong_notice;
    std::set<std::string> told_overlong;
    // Where the file was copied before values too long to use were dropped from what is read.
    std::optional<std::string> overlong_kept;
};

// Creates the managed configuration state with the desktop's Secret Service (falling back to a
// file); `report` receives the store's warnings (start-up hands them to the diagnostic log).
void manage_config_state(HostState& host, ConfigState::Report report);

// For the secret store: windows that synced before the keyring answered learn the stored
// passwords as they would any other change.
SecretStore::Loaded broadcast_found_secrets(HostState& host);

// Whether the stored secrets have been read (the keyring may still be waiting on its prompt).
bool secrets_loaded(const HostState& host);

// The whole configuration object as stored (secrets merged back); an empty object when there is
// no file. Takes the configuration lock for the read.
Json config_snapshot(const HostState& host);

// The stored object without the secrets (an empty object when there is no usable file): for
// readers of plain settings, which must never wait on the keyring.
Json config_snapshot_without_secrets(const HostState& host);

// Reads one boolean key; the default when the file, the key or a boolean value is missing.
bool config_bool(const HostState& host, const std::string& key, bool fallback);

// The stored value with secrets merged back, or null when there is no usable file.
Json read_config_value(const HostState& host);

// Merges the members of the patch (an object) into the file and broadcasts "app-config-update"
// {patch, "tauri"}; an error text when nothing was written.
std::optional<std::string> patch_config(HostState& host, const Json& patch);

// Deletes the file and the secrets and broadcasts the defaults of every key that was stored.
void reset_config(HostState& host);

// Calls back with the patch of every "app-config-update". The callback may run while a patch
// holds the configuration lock: take what is needed from the patch, do not patch from it.
platform::ListenerId listen_config_updates(HostState& host, std::function<void(const Json& patch)> callback);

// The stored configuration before the host state exists (start-up's proxy check); no secrets.
Json config_snapshot_before_host();

// The module's command rows, in table order.
std::vector<CommandRow> app_config_commands();

}  // namespace ulvo

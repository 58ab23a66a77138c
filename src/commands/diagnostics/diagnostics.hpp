// The diagnostic log: host records, UI entries, reading and clearing.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "lib/command.hpp"
#include "platform/json.hpp"

namespace ulvo {

class HostState;
class DiagnosticLog;
struct AppPaths;

enum class LogLevel { Debug, Info, Warn, Error };

// The process's one diagnostic log, kept as managed state so that every writer shares its lock.
struct DiagnosticLogState {
    explicit DiagnosticLogState(const AppPaths& paths);
    std::shared_ptr<DiagnosticLog> log;

    // Secrets that no record may carry in any form: this run's own, and those the user stored as
    // they are at this moment.
    std::vector<std::string> live_secrets() const;
    void add_live_secret(std::string secret);
    // Where the passwords the user stored are read at each record: they change while the app
    // runs, and they are kept nowhere but where the source holds them.
    using StoredSecrets = std::function<std::vector<std::string>()>;
    void read_stored_secrets_from(StoredSecrets source);

  private:
    mutable std::mutex secrets_mutex_;
    std::vector<std::string> live_secrets_;
    StoredSecrets stored_secrets_;
};

// Keeps a secret of this run (the relay's token) out of every later record, whatever its form.
void keep_out_of_log(HostState& host, std::string secret);

// Appends one structured record (level, source, event, fields) to the diagnostic log. Any thread;
// a failed write is dropped, never thrown. The record's own source is always "native": `source`
// names the host area and is not written.
void record(HostState& host, LogLevel level, std::string_view source, std::string_view event,
            const Json& fields = Json::object());

// The operating system and processor names of the running system ("linux", "x86_64").
std::string system_os();
std::string system_arch();

// The module's command rows, in table order.
std::vector<CommandRow> diagnostics_commands();

}  // namespace ulvo

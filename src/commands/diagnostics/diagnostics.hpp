// The diagnostic log: host records, UI entries, reading and clearing.
#pragma once

#include <memory>
#include <string_view>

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
};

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

// The diagnostic log: host records, UI entries, reading and clearing.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

namespace ulvo {

class HostState;

enum class LogLevel { Debug, Info, Warn, Error };

// Appends one structured record (level, source, event, fields) to the diagnostic log. Any thread;
// a failed write is dropped, never thrown.
void record(HostState& host, LogLevel level, std::string_view source, std::string_view event,
            const nlohmann::json& fields = nlohmann::json::object());

// The "app-start" record of the set-up hook; failures are not reported.
void write_app_start_record(HostState& host);

}  // namespace ulvo

/*
 * Gives record and the app-start hook bodies that ignore their arguments.
 */
#include "commands/diagnostics.hpp"

#include "lib/host_state.hpp"

namespace ulvo {

void record(HostState&, LogLevel, std::string_view, std::string_view, const nlohmann::json&) {}

void write_app_start_record(HostState&) {}

}  // namespace ulvo

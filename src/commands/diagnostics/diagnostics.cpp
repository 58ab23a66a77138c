/*
 * Holds the process's one diagnostic log and exposes it to the host and the UI. Host code calls
 * record(), which builds an entry, passes it through the static redaction rules and then this
 * run's live secrets, and appends it; failures are dropped. The four command handlers reach the
 * same DiagnosticLog through DiagnosticLogState, so one lock serialises every writer, reader,
 * exporter and clearer. Live secrets come from two places: those added during the run, and a
 * stored-secrets source that is called again for each record.
 */
#include "commands/diagnostics/diagnostics.hpp"

#include <sys/utsname.h>

#include <exception>

#include "commands/diagnostics/diagnostic_log.hpp"
#include "commands/diagnostics/log_redaction.hpp"
#include "lib/app_paths.hpp"
#include "lib/byte_path.hpp"
#include "lib/data_folder.hpp"
#include "lib/host_state.hpp"
#include "lib/manifest.hpp"

namespace ulvo {

namespace {

// The trailing return gives "info" for a value that matches no case, such as an integer cast into
// LogLevel.
std::string_view level_name(LogLevel level) {
    switch (level) {
        case LogLevel::Debug:
            return "debug";
        case LogLevel::Info:
            return "info";
        case LogLevel::Warn:
            return "warn";
        case LogLevel::Error:
            return "error";
    }
    return "info";
}

// An empty data folder stays empty here, so the DiagnosticLog built from it fails every operation
// instead of writing relative to the working directory.
std::filesystem::path log_folder(const AppPaths& paths) {
    if (paths.user_data.empty()) return {};
    return paths.user_data / "logs";
}

// Null when the host has no log (tests that assemble only part of the host).
DiagnosticLog* log_of(HostState& host) {
    if (!host.has<DiagnosticLogState>()) return nullptr;
    return host.get<DiagnosticLogState>().log.get();
}

// The command handlers reach the log through this and never through log_of, so they expect a host
// that holds DiagnosticLogState; record() uses log_of, so a partial host just drops records.
DiagnosticLog& require_log(const CommandContext& ctx) { return *ctx.host.get<DiagnosticLogState>().log; }

// Built at each call, so every read or export header carries its own timestamp next to the
// platform, process and app version.
std::string environment_line() {
    return Json{{"arch", system_arch()},     {"event", "export-environment"}, {"os", system_os()},
                {"processId", process_id()}, {"source", "diagnostics"},       {"timestampMs", now_ms()},
                {"version", kAppVersion}}
        .dump();
}

// A success carries a null payload.
CommandResult from_error(const LogError& error) {
    return error ? CommandResult::failure(*error) : CommandResult::success(nullptr);
}

}  // namespace

DiagnosticLogState::DiagnosticLogState(const AppPaths& paths)
    : log(std::make_shared<DiagnosticLog>(log_folder(paths))) {}

// Both sources are copied under the lock, but the stored source is called only after the lock is
// released, so a slow source never blocks add_live_secret. Its current values are taken at every
// call, so a password the user changes is caught from the next record on.
std::vector<std::string> DiagnosticLogState::live_secrets() const {
    std::vector<std::string> secrets;
    StoredSecrets stored;
    {
        std::lock_guard guard(secrets_mutex_);
        secrets = live_secrets_;
        stored = stored_secrets_;
    }
    if (stored) {
        auto values = stored();
        secrets.insert(secrets.end(), std::make_move_iterator(values.begin()), std::make_move_iterator(values.end()));
    }
    return secrets;
}

void DiagnosticLogState::read_stored_secrets_from(StoredSecrets source) {
    std::lock_guard guard(secrets_mutex_);
    stored_secrets_ = std::move(source);
}

// Empty secrets are not kept.
void DiagnosticLogState::add_live_secret(std::string secret) {
    std::lock_guard guard(secrets_mutex_);
    if (!secret.empty()) live_secrets_.push_back(std::move(secret));
}

void keep_out_of_log(HostState& host, std::string secret) {
    if (host.has<DiagnosticLogState>()) host.get<DiagnosticLogState>().add_live_secret(std::move(secret));
}

std::string system_os() {
#if defined(__linux__)
    return "linux";
#elif defined(__APPLE__)
    return "macos";
#else
    return "unknown";
#endif
}

std::string system_arch() {
    utsname name{};
    if (::uname(&name) != 0) return "unknown";
    return name.machine;
}

// `source` is unused: the written entry always says "native". The entry passes both the static
// rules and the live secrets before append, and append's error is ignored.
void record(HostState& host, LogLevel level, std::string_view, std::string_view event, const Json& fields) {
    DiagnosticLog* log = log_of(host);
    if (!log) return;
    try {
        Json entry{
            {"event", event},     {"fields", fields},       {"level", level_name(level)}, {"processId", process_id()},
            {"source", "native"}, {"timestampMs", now_ms()}};
        redact_entry(entry, host.get<DiagnosticLogState>().live_secrets());
        log->append(entry);
    } catch (const std::exception&) {
        // A record that cannot be built is lost like one that cannot be written.
    }
}

namespace {

// The refusal text given to any caller other than the main window for the three MainOnly rows.
constexpr std::string_view kLogRefusal = "仅主窗口可以管理诊断日志";

// The UI's entry is written as sent, with no level or timestamp added, after the same redaction as
// host records; unlike record(), an append error is returned to the caller.
CommandResult log_entry(const Args& args, const CommandContext& ctx) {
    try {
        Json entry = args.raw("entry");
        redact_entry(entry, ctx.host.get<DiagnosticLogState>().live_secrets());
        return from_error(require_log(ctx).append(entry));
    } catch (const std::exception&) {
        return CommandResult::failure("日志写入任务失败");
    }
}

CommandResult get_diagnostic_logs(const Args&, const CommandContext& ctx) {
    try {
        const auto read = require_log(ctx).read(environment_line());
        if (read.error) return CommandResult::failure(*read.error);
        return CommandResult::success({{"content", read.content}, {"path", read.path}});
    } catch (const std::exception&) {
        return CommandResult::failure("日志读取任务失败");
    }
}

// The file the user chose to export to: an absolute path naming a file, not a folder.
std::optional<std::filesystem::path> export_target(const std::string& text) {
    // Rejects anything that is not absolute, holds a NUL, ends in "/", or ends in "." or "..":
    // "/tmp/out/" and "/tmp/.." both fail.
    const std::string path = resolve_text_path(text);
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos || path.back() == '/')
        return std::nullopt;
    const std::string name = std::filesystem::path(path).filename().string();
    if (name == "." || name == "..") return std::nullopt;
    return path;
}

// Copies the whole log on the host: the page never holds it, however large its files are.
CommandResult export_diagnostic_logs(const Args& args, const CommandContext& ctx) {
    try {
        const auto target = export_target(args.text("path"));
        if (!target) return CommandResult::failure("无效的导出路径");
        // An export into the app's own data folder stays the user's alone, as everything there.
        const mode_t mode = is_inside(*target, ctx.host.paths().user_data) ? kPrivateFileMode : 0666;
        return from_error(require_log(ctx).export_to(environment_line(), *target, mode));
    } catch (const std::exception&) {
        return CommandResult::failure("日志导出任务失败");
    }
}

CommandResult clear_diagnostic_logs(const Args&, const CommandContext& ctx) {
    try {
        return from_error(require_log(ctx).clear());
    } catch (const std::exception&) {
        return CommandResult::failure("日志清空任务失败");
    }
}

}  // namespace

// log_entry sets no caller, so it takes no MainOnly restriction; the other three name MainOnly
// with kLogRefusal. All four run as tasks.
std::vector<CommandRow> diagnostics_commands() {
    return {
        {.name = "log_entry",
         .args = {required_arg("entry", ArgType::AnyJson)},
         .runs = Runs::Task,
         .handler = log_entry},
        {.name = "get_diagnostic_logs",
         .caller = Caller::MainOnly,
         .refusal = kLogRefusal,
         .runs = Runs::Task,
         .handler = get_diagnostic_logs},
        {.name = "export_diagnostic_logs",
         .args = {required_arg("path", ArgType::Text)},
         .caller = Caller::MainOnly,
         .refusal = kLogRefusal,
         .runs = Runs::Task,
         .handler = export_diagnostic_logs},
        {.name = "clear_diagnostic_logs",
         .caller = Caller::MainOnly,
         .refusal = kLogRefusal,
         .runs = Runs::Task,
         .handler = clear_diagnostic_logs},
    };
}

}  // namespace ulvo

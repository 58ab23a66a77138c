/*
 * Registers the three update commands, all of them callable only from the main window. Each
 * handler builds a fresh UpdateSettings and passes the one AppUpdateState kept by the host.
 * Because of this shared state, a later download and install see the release found by a check and
 * the package verified by a download. The download handler turns progress into shell events, and
 * the install handler restarts the application once the program is in place.
 */
#include "commands/updates/updater.hpp"

#include <cstdlib>
#include <thread>

#include "commands/diagnostics/diagnostics.hpp"
#include "commands/network/http_proxy.hpp"
#include "commands/updates/executable_install.hpp"
#include "lib/host_state.hpp"
#include "lib/manifest.hpp"
#include "platform/shell.hpp"

namespace ulvo {

namespace {

constexpr std::string_view kUpdateRefusal = "仅主窗口可管理应用更新";
constexpr std::string_view kProgressEvent = "app-update-progress";
// Whole-app tests stand local servers in for the release hosts and sign their fixtures with a
// key of their own; both are read only when WebKitWebDriver drives the app.
constexpr const char* kStandInsEnv = "ULVO_AUTOMATION_UPDATE_HOSTS";
constexpr const char* kTestKeyEnv = "ULVO_AUTOMATION_UPDATE_PUBKEY";

// The settings are rebuilt on every call, so the proxy and key are read at the time of the
// command. The two environment overrides are read only when the shell reports automation.
UpdateSettings settings_for(const CommandContext& ctx) {
    UpdateSettings settings;
    settings.running_version = std::string(kAppVersion);
    settings.public_key = std::string(updater_settings().pubkey);
    if (ctx.host.shell().under_automation()) {
        if (const char* key = std::getenv(kTestKeyEnv)) settings.public_key = key;
        if (const char* hosts = std::getenv(kStandInsEnv)) settings.addresses.stand_ins = parse_stand_ins(hosts);
    }
    settings.proxy = updater_proxy_url(current_proxy_settings(ctx.host));
    HostState& host = ctx.host;
    // The host is captured by reference, so these settings must not be used after the host is
    // gone. Each reason is logged as a warning with its step, candidate, text and detail.
    settings.log_reason = [&host](std::string_view step, std::string_view candidate, const UpdateReason& reason) {
        Json fields = Json::object();
        fields["step"] = step;
        fields["candidate"] = candidate;
        fields["reason"] = reason.text;
        fields["detail"] = reason.detail;
        record(host, LogLevel::Warn, "updates", "update-step-failed", fields);
    };
    return settings;
}

CommandResult check_app_update(const Args&, const CommandContext& ctx) {
    return check_for_update(ctx.host.get<AppUpdateState>(), settings_for(ctx));
}

CommandResult download_app_update(const Args& args, const CommandContext& ctx) {
    platform::Shell& shell = ctx.host.shell();
    // The shell is captured by reference, and every progress payload is emitted unchanged as the
    // app-update-progress event.
    return download_update(ctx.host.get<AppUpdateState>(), settings_for(ctx), args.text("version"),
                           [&shell](const Json& payload) { shell.emit(std::string(kProgressEvent), payload); });
}

CommandResult install_app_update(const Args& args, const CommandContext& ctx) {
    auto installed = install_update(
        ctx.host.get<AppUpdateState>(), settings_for(ctx), args.text("version"),
        [](std::string_view program) { return install_executable(platform::running_executable(), program); });
    // The restart happens only on success. The result is returned either way, so a failure reaches
    // the caller with its reason.
    if (installed.ok()) ctx.host.shell().restart();
    return installed;
}

}  // namespace

void remove_update_leftovers_in_background() {
    // The thread is detached, so start-up never waits for the clean-up and never learns its
    // outcome.
    std::thread([] { remove_update_leftovers(platform::running_executable()); }).detach();
}

std::vector<CommandRow> updater_commands() {
    // The three rows share the main-only caller, refusal text and task mode. Download and install
    // each require a text "version" argument.
    return {
        {.name = "check_app_update",
         .caller = Caller::MainOnly,
         .refusal = kUpdateRefusal,
         .runs = Runs::Task,
         .handler = check_app_update},
        {.name = "download_app_update",
         .args = {required_arg("version", ArgType::Text)},
         .caller = Caller::MainOnly,
         .refusal = kUpdateRefusal,
         .runs = Runs::Task,
         .handler = download_app_update},
        {.name = "install_app_update",
         .args = {required_arg("version", ArgType::Text)},
         .caller = Caller::MainOnly,
         .refusal = kUpdateRefusal,
         .runs = Runs::Task,
         .handler = install_app_update},
    };
}

}  // namespace ulvo

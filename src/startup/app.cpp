#include "startup/app.hpp"

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <thread>

#include "commands/aux_windows/lyric_window.hpp"
#include "commands/config/app_config.hpp"
#include "commands/diagnostics/diagnostics.hpp"
#include "commands/library/download.hpp"
#include "commands/library/tag_workers.hpp"
#include "commands/main_window/theme_pack_folder.hpp"
#include "commands/main_window/theme_packs.hpp"
#include "commands/main_window/tray.hpp"
#include "commands/main_window/unsaved_at_quit.hpp"
#include "commands/main_window/window_events.hpp"
#include "commands/network/http_proxy.hpp"
#include "commands/network/network.hpp"
#include "commands/playback/desktop_media.hpp"
#include "commands/playback/forwarder.hpp"
#include "commands/updates/updater.hpp"
#include "lib/atomic_write.hpp"
#include "lib/data_folder.hpp"
#include "lib/dispatcher.hpp"
#include "lib/file_size_signal.hpp"
#include "lib/host_state.hpp"
#include "lib/manifest.hpp"
#include "lib/utf8_repair.hpp"
#include "startup/app_context.hpp"
#include "startup/command_table.hpp"
#include "startup/proxy_environment.hpp"

namespace ulvo {

namespace {

constexpr size_t kContextThreadStack = 8 * 1024 * 1024;

struct ContextJob {
    std::optional<platform::AppContext> context;
};

void* build_context_on_thread(void* raw) {
    auto* job = static_cast<ContextJob*>(raw);
    try {
        job->context = build_app_context();
    } catch (const std::exception&) {
        job->context.reset();
    }
    return nullptr;
}

// Builds the application context on a thread of its own with an 8 MiB stack.
platform::AppContext build_context_with_large_stack() {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kContextThreadStack);
    ContextJob job;
    pthread_t thread;
    if (pthread_create(&thread, &attr, build_context_on_thread, &job) != 0) {
        std::fputs("fatal: failed to spawn the application context thread\n", stderr);
        std::abort();
    }
    pthread_attr_destroy(&attr);
    pthread_join(thread, nullptr);
    if (!job.context) {
        std::fputs("the application context failed during its creation\n", stderr);
        std::exit(101);
    }
    return std::move(*job.context);
}

void create_managed_state(HostState& host) {
    manage_config_state(host, [&host](std::string_view event, const Json& fields) {
        record(host, LogLevel::Warn, "app-config", event, fields);
    });
    host.manage<AppUpdateState>();
    host.manage<ForwarderPortState>();
    host.manage<DownloadCancelState>();
    host.manage<LyricWindowState>();
    host.manage<HttpBridgeState>();
    host.manage<DiagnosticLogState>(host.paths());
    host.get<DiagnosticLogState>().read_stored_secrets_from([&host] {
        std::vector<std::string> values;
        for (auto& [key, value] : host.get<ConfigState>().secrets.all()) values.push_back(std::move(value));
        return values;
    });
    // Messages of the tag workers go to the log, not to the terminal the player was started from.
    host.manage<TagState>(TagWorkers::Settings{.log = [&host](std::string_view line) {
        record(host, LogLevel::Warn, "local-meta", "tag-worker-message", {{"line", std::string(line)}});
    }});
    host.manage<UnsavedAtQuit>(host.paths().user_data.empty() ? std::filesystem::path()
                                                              : host.paths().user_data / kUnsavedAtQuitFile);
}

// What the host itself is writing: a quit does not end under it (within its limit).
size_t host_writes_under_way(HostState& host) {
    return atomic_writes_under_way() + host.get<TagState>().writes_running.load();
}

// The shell's notices go to the log; a change a quit went without is also kept for the next start.
void on_shell_notice(HostState& host, const std::string& event, const Json& fields) {
    record(host, LogLevel::Warn, "shell", event, fields);
    if (event != "quit-unsaved") return;
    Json entry = fields;
    entry["kind"] = "store";
    host.get<UnsavedAtQuit>().add(std::move(entry));
}

// Tag writes the quit could not wait for are stopped: their working copies go, their workers end,
// and the next start says which files did not get their tags.
void stop_tag_writes(HostState& host) {
    auto& tags = host.get<TagState>();
    for (const auto& path : tags.copies.abandon()) {
        const std::string shown = repair_utf8(path);
        record(host, LogLevel::Warn, "local-meta", "tag-write-stopped", {{"path", shown}});
        host.get<UnsavedAtQuit>().add(Json{{"kind", "tag"}, {"path", shown}});
    }
    for (const pid_t worker : tags.workers.running())
        if (worker > 0) ::kill(worker, SIGKILL);
}

// Working copies an earlier run left in the user's folders (it was killed in the middle of a tag
// write) are removed by the copy that keeps running, from the record that run kept.
void remove_left_over_working_copies(HostState& host) {
    if (host.paths().user_data.empty()) return;
    std::thread([&tags = host.get<TagState>(), file = host.paths().user_data / "tag-working-copies"] {
        tags.copies.keep_record_in(file);
    }).detach();
}

}  // namespace

void write_app_start_record(HostState& host) {
    record(host, LogLevel::Info, "app", "app-start",
           {{"arch", system_arch()},
            {"networkProxyEnabled", user_proxy_active(host)},
            {"os", system_os()},
            {"version", kAppVersion}});
}

namespace {

// A theme install cut short by a crash or a kill left its unfinished folder beside the packs. Only
// the copy that keeps running tidies (as for an update's leftovers): a second launch hands over
// while the first may be installing.
void remove_unfinished_theme_installs(const HostState& host) {
    if (host.paths().user_data.empty()) return;
    std::thread([packs = host.paths().user_data / kThemePackFolderName] {
        remove_unfinished_installs(packs);
    }).detach();
}

}  // namespace

std::optional<std::string> setup_host(HostState& host) {
    remove_unfinished_theme_installs(host);
    remove_left_over_working_copies(host);
    remove_update_leftovers_in_background();
    start_media_controls(host);
    give_web_views_a_late_proxy_password(host);
    for (const auto& label : host.shell().window_labels()) {
        if (auto error = apply_proxy_to_web_view(host, label)) return error;
    }
    write_app_start_record(host);
    start_forwarder(host);
    init_lyric_window(host);
    if (auto error = build_tray(host)) return error;
    listen_for_tray_config(host);
    sync_lyric_window(host, LyricSwitches{
                                .enabled = config_bool(host, "lyric.enableDesktopLyric", false),
                                .always_on_top = config_bool(host, "lyric.alwaysOnTop", true),
                                .locked = config_bool(host, "lyric.lockLyric", false),
                            });
    return std::nullopt;
}

LaunchOptions parse_launch_options(int argc, char** argv) {
    LaunchOptions options;
    const std::string default_look = std::string("--") + kDefaultLookOption;
    for (int i = 1; i < argc; ++i)
        if (argv[i] == default_look) options.default_look = true;
    return options;
}

[[noreturn]] void run(const LaunchOptions& options) {
    catch_file_size_signal();
    prepare_proxy_environment(user_proxy_active_at_startup());

    auto shell = platform::make_desktop_shell();
    HostState host(*shell, resolve_app_paths());
    make_private_folders(host.paths());
    tidy_data_folder_in_background(host.paths());
    create_managed_state(host);
    host.manage<DefaultLookRequest>().pending = options.default_look;

    Dispatcher dispatcher(command_table(), host);
    shell->set_command_sink([&dispatcher](platform::CommandCall call, platform::ReplyFn reply) {
        dispatcher.dispatch(std::move(call), std::move(reply));
    });
    shell->set_setup_hook([&host] { return setup_host(host); });
    shell->set_window_event_handler(
        [&host](const platform::WindowEvent& event) { return on_window_event(host, event); });
    shell->set_second_launch_handler([&host] { on_second_launch(host); });
    shell->set_notice_handler(
        [&host](const std::string& event, const Json& fields) { on_shell_notice(host, event, fields); });
    shell->set_writes_under_way([&host] { return host_writes_under_way(host); });
    shell->set_launch_option_handler([&host](const std::string& option) {
        if (option == kDefaultLookOption) on_default_look_option(host);
    });

    platform::AppContext context = build_context_with_large_stack();
    if (options.default_look) context.launch_options.push_back(kDefaultLookOption);
    const int code = shell->run(context);
    // A download cut by the process's end could not be resumed: nothing would show its partial
    // file is as the run left it. Stopped here, each records its file as a pause does.
    host.get<DownloadCancelState>().stop_all(std::chrono::seconds(3));
    stop_tag_writes(host);
    // A write the quit could not wait for leaves no temporary file beside the user's documents.
    abandon_atomic_writes();
    stop_forwarder(host);
    // Commands still running as tasks hold the dispatcher, the host state and the shell; end the
    // process here rather than destroy them under those threads.
    std::fflush(nullptr);
    std::_Exit(code);
}

}  // namespace ulvo

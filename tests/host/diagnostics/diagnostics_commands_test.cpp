/*
 * Tests the diagnostics commands through a Dispatcher built from command_table, over a HostState
 * with a FakeShell and a DiagnosticLogState under a temporary user-data folder. Each call names
 * the calling window, so the tests check that only "main" may read, clear or export, while any
 * window may log. Reads must start with an environment header line. UI entries and native record()
 * calls must be redacted before they reach playback.log, covering query strings, cookies, a
 * registered token and stored passwords in raw, percent-encoded and JSON-escaped forms.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "command_call.hpp"
#include "commands/diagnostics/diagnostic_log.hpp"
#include "commands/diagnostics/diagnostics.hpp"
#include "fake_shell.hpp"
#include "lib/dispatcher.hpp"
#include "lib/host_state.hpp"
#include "lib/manifest.hpp"
#include "startup/app.hpp"
#include "startup/command_table.hpp"

namespace ulvo {
namespace {

namespace fs = std::filesystem;

class DiagnosticsCommandsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/ulvo-diag-XXXXXX";
        root = mkdtemp(pattern);
        // The host's user-data folder lives under root, so the log path is
        // root/UlvoPlayer/logs/playback.log.
        host = std::make_unique<HostState>(shell, AppPaths{.user_data = root / "UlvoPlayer"});
        host->manage<DiagnosticLogState>(host->paths());
        dispatcher = std::make_unique<Dispatcher>(command_table(), *host);
    }
    void TearDown() override {
        // The dispatcher is released before the folder is removed.
        dispatcher.reset();
        fs::remove_all(root);
    }

    platform::CommandReply call(const std::string& name, const Json& args, const std::string& caller = "main") {
        // Dispatches the command and blocks until its reply arrives; the caller defaults to the
        // main window.
        return testing::dispatch_and_wait(*dispatcher, name, args, caller);
    }

    std::vector<Json> logged_lines() {
        // Parses each line of the current log file; a missing file gives no lines.
        std::ifstream in(root / "UlvoPlayer" / "logs" / "playback.log");
        std::vector<Json> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(Json::parse(line));
        return lines;
    }

    fs::path root;
    testing::FakeShell shell;
    std::unique_ptr<HostState> host;
    std::unique_ptr<Dispatcher> dispatcher;
};

TEST_F(DiagnosticsCommandsTest, OnlyTheMainWindowReadsOrClearsButEveryWindowLogs) {
    for (const char* command : {"get_diagnostic_logs", "clear_diagnostic_logs"}) {
        // Read and clear are refused for an auxiliary window with the same error string.
        const auto reply = call(command, Json::object(), "lyric");
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(reply.error, "仅主窗口可以管理诊断日志") << command;
    }
    // Logging from the same window succeeds, replies with null and writes one line.
    const auto reply = call("log_entry", {{"entry", {{"level", "info"}, {"messages", {"x"}}}}}, "lyric");
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.value, nullptr);
    ASSERT_EQ(logged_lines().size(), 1u);
}

TEST_F(DiagnosticsCommandsTest, ReadingPutsTheEnvironmentLineFirst) {
    const auto empty = call("get_diagnostic_logs", Json::object());
    ASSERT_TRUE(empty.ok) << empty.error;
    EXPECT_EQ(empty.value["path"], (root / "UlvoPlayer" / "logs" / "playback.log").string());
    const std::string content = empty.value["content"];
    ASSERT_EQ(content.back(), '\n');
    // With an empty log, the only line feed is the last byte, so the content is the header alone.
    ASSERT_EQ(content.find('\n'), content.size() - 1);
    const auto header = Json::parse(content);
    EXPECT_EQ(header["event"], "export-environment");
    EXPECT_EQ(header["source"], "diagnostics");
    EXPECT_EQ(header["os"], "linux");
    EXPECT_EQ(header["arch"], system_arch());
    EXPECT_EQ(header["version"], kAppVersion);
    EXPECT_EQ(header["processId"], process_id());

    ASSERT_TRUE(call("log_entry", {{"entry", {{"n", 1}}}}).ok);
    const std::string after = call("get_diagnostic_logs", Json::object()).value["content"];
    // After one entry, everything behind the header is that entry's compact line.
    EXPECT_EQ(after.substr(after.find('\n') + 1), "{\"n\":1}\n");

    EXPECT_EQ(call("clear_diagnostic_logs", Json::object()).value, nullptr);
    // Clear replies with null and leaves no lines to read.
    EXPECT_TRUE(logged_lines().empty());
}

TEST_F(DiagnosticsCommandsTest, ExportWritesTheWholeLogToTheChosenFileForTheMainWindowOnly) {
    const fs::path target = root / "export.log";
    ASSERT_TRUE(call("log_entry", {{"entry", {{"n", 1}}}}).ok);
    // The refused export must not create the target file.
    const auto refused = call("export_diagnostic_logs", {{"path", target.string()}}, "lyric");
    EXPECT_EQ(refused.error, "仅主窗口可以管理诊断日志");
    EXPECT_FALSE(fs::exists(target));

    for (const std::string& bad :
         {std::string("relative.log"), (root / "x.log/").string(), (root / "..").string(), std::string()}) {
        EXPECT_EQ(call("export_diagnostic_logs", {{"path", bad}}).error, "无效的导出路径") << bad;
    }

    const auto reply = call("export_diagnostic_logs", {{"path", target.string()}});
    ASSERT_TRUE(reply.ok) << reply.error;
    EXPECT_EQ(reply.value, nullptr);
    // The exported file holds the header, then the one entry, and nothing more.
    std::ifstream in(target);
    std::string header, line;
    std::getline(in, header);
    EXPECT_EQ(Json::parse(header)["event"], "export-environment");
    std::getline(in, line);
    EXPECT_EQ(line, "{\"n\":1}");
    EXPECT_FALSE(std::getline(in, line));
}

TEST_F(DiagnosticsCommandsTest, UiEntriesAreRedactedBeforeTheyReachTheFile) {
    const Json entry = {
        {"level", "warn"},
        {"messages", {"[lx-plugin]", R"({"url":"https://h/song?vkey=S3CRET","cookie":"MUSIC_U=S3CRET"})"}},
        {"source", "renderer"},
        {"timestamp", "2026-12-13T00:00:00.000Z"}};
    ASSERT_TRUE(call("log_entry", {{"entry", entry}}).ok);
    const auto lines = logged_lines();
    ASSERT_EQ(lines.size(), 1u);
    // The URL loses its query string, and the cookie value is replaced whole by [redacted].
    EXPECT_EQ(lines[0]["messages"][1], R"({"url":"https://h/song","cookie":"[redacted]"})");
    EXPECT_EQ(lines[0].dump().find("S3CRET"), std::string::npos);
}

TEST_F(DiagnosticsCommandsTest, NativeRecordsCarryTheirHeader) {
    // The URL in the fields has a query string that the written line must drop.
    record(*host, LogLevel::Warn, "forwarder", "forwarder-upstream-failed",
           {{"status", 403}, {"url", "https://h/a?sign=x"}});
    write_app_start_record(*host);
    const auto lines = logged_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["event"], "forwarder-upstream-failed");
    EXPECT_EQ(lines[0]["level"], "warn");
    EXPECT_EQ(lines[0]["source"], "native");
    EXPECT_EQ(lines[0]["processId"], process_id());
    // The field values pass through the same URL redaction as UI entries.
    EXPECT_EQ(lines[0]["fields"], (Json{{"status", 403}, {"url", "https://h/a"}}));
    EXPECT_EQ(lines[1]["event"], "app-start");
    EXPECT_EQ(lines[1]["level"], "info");
    // The app-start record carries the platform, the version and whether a network proxy is
    // enabled.
    EXPECT_EQ(
        lines[1]["fields"],
        (Json{{"arch", system_arch()}, {"networkProxyEnabled", false}, {"os", "linux"}, {"version", kAppVersion}}));
}

TEST_F(DiagnosticsCommandsTest, TheRelayTokenNeverReachesTheFileInAnyForm) {
    const std::string token = "5f1e0c3a9b7d4e2f8a6c1b3d5e7f9a0b";
    // Registers the token with the host so that every later write hides it.
    keep_out_of_log(*host, token);
    const Json entry = {
        {"messages",
         {"relay at 127.0.0.1:5555/#" + token, "token " + token + " handed out", "{\"n\":\"" + token + "\"}"}}};
    ASSERT_TRUE(call("log_entry", {{"entry", entry}}).ok);
    record(*host, LogLevel::Info, "forwarder", "x", {{"note", "fragment #" + token}});
    const auto lines = logged_lines();
    ASSERT_EQ(lines.size(), 2u);
    // Only the standalone form is checked exactly; for the others, it is enough that the token is
    // gone.
    EXPECT_EQ(lines[0]["messages"][1], "token [redacted] handed out");
    for (const auto& line : lines) EXPECT_EQ(line.dump().find(token), std::string::npos) << line.dump();
}

TEST_F(DiagnosticsCommandsTest, StoredPasswordsNeverReachTheFileAndFollowTheirChanges) {
    std::string webdav = "dav p@ss\"wörd/1";
    // The callback is asked again at each write, so a changed password is hidden too.
    host->get<DiagnosticLogState>().read_stored_secrets_from([&webdav] { return std::vector<std::string>{webdav}; });
    const Json entry = {{"messages",
                         {"logged in with " + webdav, "user=a&pw%3D" + std::string("dav%20p%40ss%22w%C3%B6rd%2F1"),
                          "lower dav%20p%40ss%22w%c3%b6rd%2f1 too", "{\"note\":\"dav p@ss\\\"wörd/1\"}"}}};
    // Entries from an auxiliary window are redacted the same way.
    ASSERT_TRUE(call("log_entry", {{"entry", entry}}, "lyric").ok);
    // Changing the value after the first entry shows that the second write reads the password
    // afresh.
    webdav = "changed-Secret-2";
    record(*host, LogLevel::Warn, "backup", "webdav-failed", {{"reason", "rejected changed-Secret-2"}});
    const auto lines = logged_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["messages"], (Json{"logged in with [redacted]", "user=a&pw%3D[redacted]", "lower [redacted] too",
                                          "{\"note\":\"[redacted]\"}"}));
    EXPECT_EQ(lines[1]["fields"]["reason"], "rejected [redacted]");
}

// Without a data folder nothing may be written, least of all beside the working directory.
TEST(DiagnosticsRecord, IsDroppedWhenTheHostHasNoLog) {
    // Makes an empty temporary folder the working directory, to catch any write to a relative
    // path.
    char pattern[] = "/tmp/ulvo-cwd-XXXXXX";
    const fs::path folder = mkdtemp(pattern);
    const fs::path before = fs::current_path();
    fs::current_path(folder);
    testing::FakeShell shell;
    // Empty AppPaths give the host no data folder.
    HostState host(shell, AppPaths{});
    // Recording before any log state is managed must not throw.
    EXPECT_NO_THROW(record(host, LogLevel::Error, "x", "y"));
    host.manage<DiagnosticLogState>(host.paths());
    // Recording with a log state built from empty paths must not throw either.
    EXPECT_NO_THROW(record(host, LogLevel::Error, "x", "y"));
    fs::current_path(before);
    // Nothing was written into the working directory.
    EXPECT_TRUE(fs::is_empty(folder));
    fs::remove_all(folder);
}

}  // namespace
}  // namespace ulvo

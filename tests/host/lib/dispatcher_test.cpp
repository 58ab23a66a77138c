/*
 * Tests for Dispatcher, mostly run on the real command table with every handler swapped out, so no
 * real command runs. They pin the exact error text for argument decoding and for per-window caller
 * checks. They also show that a throwing handler becomes an error reply and that the dispatcher
 * still answers afterwards. Others check which commands reply before dispatch returns and which
 * run on another thread, with in-order commands run one at a time. The DispatcherTest fixture owns
 * a FakeShell, a HostState built from it and a Dispatcher over the echoing table. Its call() goes
 * through dispatch_and_wait so each test gets one finished reply.
 */
#include "lib/dispatcher.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "command_call.hpp"
#include "fake_shell.hpp"
#include "lib/host_state.hpp"
#include "startup/command_table.hpp"

namespace ulvo {
namespace {

// Every row gets a body that echoes its decoded arguments, so that decoding and caller checks can
// be exercised on the real table without running any real command.
std::vector<CommandRow> echoing_table() {
    // Each handler returns args.all(), so a reply's value shows exactly which keys survived
    // decoding and with what values.
    auto table = command_table();
    for (auto& row : table)
        row.handler = [](const Args& args, const CommandContext&) { return CommandResult::success(args.all()); };
    return table;
}

// Members are constructed in declaration order. host is built from shell and dispatcher from host,
// so this order must be kept.
class DispatcherTest : public ::testing::Test {
  protected:
    testing::FakeShell shell;
    HostState host{shell, AppPaths{}};
    Dispatcher dispatcher{echoing_table(), host};

    // The caller defaults to "main". Refusal cases pass other window names such as lyric or
    // minimode.
    platform::CommandReply call(const std::string& name, const Json& args, const std::string& caller = "main") {
        return testing::dispatch_and_wait(dispatcher, name, args, caller);
    }
};

// A row whose handler is null answers with the same "not found" text as an unknown name. The reply
// is read right after dispatch, so this answer comes back before dispatch returns.
TEST(CommandTable, UnbuiltCommandsAreNotFound) {
    testing::FakeShell shell;
    HostState host{shell, AppPaths{}};
    auto table = command_table();
    for (auto& row : table) row.handler = nullptr;
    Dispatcher dispatcher(std::move(table), host);
    std::optional<platform::CommandReply> reply;
    dispatcher.dispatch({"netease_logout", Json::object(), "main"}, [&](platform::CommandReply r) { reply = r; });
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->ok);
    EXPECT_EQ(reply->error, "Command netease_logout not found");
}

// One row of the decode table: name becomes the test's name, and args is JSON text parsed before
// the call.
struct DecodeCase {
    const char* name;
    const char* command;
    const char* args;
    const char* caller;
    const char* error;  // nullptr: succeeds
};

class DecodeTable : public DispatcherTest, public ::testing::WithParamInterface<DecodeCase> {};

// On an expected failure the reply value is also printed, so an unexpected success shows what came
// back.
TEST_P(DecodeTable, AnswersExactly) {
    const auto& c = GetParam();
    auto reply = call(c.command, Json::parse(c.args), c.caller);
    if (c.error) {
        EXPECT_FALSE(reply.ok) << reply.value.dump();
        EXPECT_EQ(reply.error, c.error);
    } else {
        EXPECT_TRUE(reply.ok) << reply.error;
    }
}

// Command names match case-sensitively, and an optional key set to null counts as absent. An args
// value that is not an object reads as one with no keys. decoding_before_caller_check shows that
// decoding runs before the caller check: a lyric caller missing timeoutMs gets the decode error,
// not the refusal. The last lambda turns each case's name into its test name.
INSTANTIATE_TEST_SUITE_P(
    Dispatcher, DecodeTable,
    ::testing::Values(
        DecodeCase{"unknown", "no_such_command", "{}", "main", "Command no_such_command not found"},
        DecodeCase{"wrong_case", "FS_MKDIR", R"({"path":"/tmp/x"})", "main", "Command FS_MKDIR not found"},
        DecodeCase{"missing_key", "fs_read_file", "{}", "main",
                   "invalid args `path` for command `fs_read_file`: command fs_read_file missing required key path"},
        DecodeCase{"null_required", "fs_read_file", R"({"path":null})", "main",
                   "invalid args `path` for command `fs_read_file`: invalid type: null, expected a string"},
        DecodeCase{"optional_null_is_absent", "fs_read_file", R"({"path":"/x","encoding":null})", "main", nullptr},
        DecodeCase{"optional_wrong_type", "fs_read_file", R"({"path":"/x","encoding":5})", "main",
                   "invalid args `encoding` for command `fs_read_file`: invalid type: integer `5`, expected a string"},
        DecodeCase{"is_binary_required_even_for_text", "fs_write_file", R"({"path":"/x","content":"hi"})", "main",
                   "invalid args `isBinary` for command `fs_write_file`: command fs_write_file missing required key "
                   "isBinary"},
        DecodeCase{"yes_is_not_boolean", "minimize_window", R"({"skipTaskBar":"yes"})", "main",
                   "invalid args `skipTaskBar` for command `minimize_window`: invalid type: string \"yes\", expected "
                   "a boolean"},
        DecodeCase{"optional_boolean_null", "minimize_window", R"({"skipTaskBar":null})", "lyric", nullptr},
        DecodeCase{"negative_length", "fs_read_head", R"({"path":"/x","length":-1})", "main",
                   "invalid args `length` for command `fs_read_head`: invalid value: integer `-1`, expected a "
                   "non-negative integer"},
        DecodeCase{"fractional_length", "fs_read_head", R"({"path":"/x","length":1.5})", "main",
                   "invalid args `length` for command `fs_read_head`: invalid type: floating point `1.5`, expected "
                   "a non-negative integer"},
        DecodeCase{"decoding_before_caller_check", "radio_request", R"({"url":"http://x"})", "lyric",
                   "invalid args `timeoutMs` for command `radio_request`: command radio_request missing required key "
                   "timeoutMs"},
        DecodeCase{"radio_refused", "radio_request", R"({"url":"http://x","timeoutMs":5})", "lyric",
                   "电台网络命令仅供主窗口使用"},
        DecodeCase{"media_refused", "desktop_media_update", R"({"state":{"status":"paused"}})", "minimode",
                   "仅主窗口可以更新系统播放状态"},
        DecodeCase{"logs_refused", "get_diagnostic_logs", "{}", "lyric", "仅主窗口可以管理诊断日志"},
        DecodeCase{"update_refused", "check_app_update", "{}", "minimode", "仅主窗口可管理应用更新"},
        DecodeCase{"main_allowed", "get_diagnostic_logs", "{}", "main", nullptr},
        DecodeCase{"text_list_item", "local_scan_dir", R"({"folderPath":"/m","extensions":["mp3",1]})", "main",
                   "invalid args `extensions` for command `local_scan_dir`: invalid type: integer `1`, expected a "
                   "string"},
        DecodeCase{"text_map_value", "probe_media_url", R"({"url":"u","headers":{"a":true}})", "main",
                   "invalid args `headers` for command `probe_media_url`: invalid type: boolean `true`, expected a "
                   "string"},
        DecodeCase{"record_must_be_object", "show_open_dialog", R"({"options":"x"})", "main",
                   "invalid args `options` for command `show_open_dialog`: invalid type: string \"x\", expected a "
                   "map"},
        DecodeCase{"any_json_takes_null", "app_config_set", R"({"config":null})", "main", nullptr},
        DecodeCase{"netease_method_enum", "netease_request", R"({"method":"PUT","path":"/p"})", "main",
                   "invalid args `method` for command `netease_request`: unknown variant `PUT`, expected `GET` or "
                   "`POST`"},
        DecodeCase{"args_not_an_object", "fs_is_file", "[1]", "main",
                   "invalid args `path` for command `fs_is_file`: command fs_is_file missing required key path"}),
    [](const auto& info) { return info.param.name; });

// Both the undeclared key extra and the null optional encoding are dropped, leaving only path in
// the decoded arguments.
TEST_F(DispatcherTest, DecodedArgumentsKeepOnlyDeclaredKeys) {
    auto reply = call("fs_read_file", Json::parse(R"({"path":"/a","encoding":null,"extra":1})"));
    ASSERT_TRUE(reply.ok);
    EXPECT_EQ(reply.value, Json::parse(R"({"path":"/a"})"));
}

// open_path throws while every other row echoes its caller. A second reply carrying lyric after
// the exception shows the dispatcher still answers. Both replies are checked straight after
// dispatch returns.
TEST_F(DispatcherTest, BodyExceptionBecomesErrorTextAndChannelStaysOpen) {
    auto table = command_table();
    for (auto& row : table) {
        if (row.name == "open_path")
            row.handler = [](const Args&, const CommandContext&) -> CommandResult {
                throw std::runtime_error("disk on fire");
            };
        else
            row.handler = [](const Args&, const CommandContext& ctx) { return CommandResult::success(ctx.caller); };
    }
    Dispatcher local(std::move(table), host);
    std::optional<platform::CommandReply> first, second;
    local.dispatch({"open_path", Json{{"path", "/x"}}, "main"}, [&](platform::CommandReply r) { first = r; });
    local.dispatch({"show_item_in_folder", Json{{"path", "/x"}}, "lyric"},
                   [&](platform::CommandReply r) { second = r; });
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->error, "disk on fire");
    EXPECT_EQ(second->value, "lyric");
}

// Each handler reports the id of the thread that ran it. show_item_in_folder must reply before
// dispatch returns, on the calling thread. log_entry must reply later from another thread, so the
// test waits on the condition variable.
TEST_F(DispatcherTest, TaskCommandsRunOffTheCallingThread) {
    auto table = command_table();
    for (auto& row : table)
        row.handler = [](const Args&, const CommandContext&) {
            std::ostringstream id;
            id << std::this_thread::get_id();
            return CommandResult::success(id.str());
        };
    Dispatcher local(std::move(table), host);
    std::ostringstream here;
    here << std::this_thread::get_id();
    std::optional<platform::CommandReply> now_reply;
    local.dispatch({"show_item_in_folder", Json{{"path", "/x"}}, "main"},
                   [&](platform::CommandReply r) { now_reply = r; });
    ASSERT_TRUE(now_reply) << "commands that answer at once reply before dispatch returns";
    EXPECT_EQ(now_reply->value, here.str());

    std::mutex mutex;
    std::condition_variable done;
    std::optional<platform::CommandReply> task_reply;
    local.dispatch({"log_entry", Json{{"entry", 1}}, "main"}, [&](platform::CommandReply r) {
        std::lock_guard lock(mutex);
        task_reply = r;
        done.notify_one();
    });
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return task_reply.has_value(); });
    EXPECT_NE(task_reply->value, here.str());
}

// slow sleeps 80 ms and fast not at all. If the three InOrder calls overlapped, rename would
// finish before write. The recorded order write, rename, read therefore shows they ran one at a
// time in arrival order. off_thread stays true only if no call ran on the test thread.
TEST_F(DispatcherTest, InOrderCommandsRunOffTheCallingThreadOneAtATimeInArrivalOrder) {
    std::mutex mutex;
    std::condition_variable done;
    std::vector<std::string> ran;
    bool off_thread = true;
    const auto caller_thread = std::this_thread::get_id();
    auto body = [&](std::chrono::milliseconds pause) {
        // pause is copied because it is a parameter of body and ends when body returns. The mutex,
        // list and flag are captured by reference because the test outlives the handlers.
        return [&, pause](const Args& args, const CommandContext&) {
            std::this_thread::sleep_for(pause);
            std::lock_guard lock(mutex);
            off_thread = off_thread && std::this_thread::get_id() != caller_thread;
            ran.push_back(args.text("path"));
            done.notify_one();
            return CommandResult::success();
        };
    };
    std::vector<CommandRow> table;
    table.push_back({.name = "slow",
                     .args = {{"path", ArgType::Text}},
                     .runs = Runs::InOrder,
                     .handler = body(std::chrono::milliseconds(80))});
    table.push_back({.name = "fast",
                     .args = {{"path", ArgType::Text}},
                     .runs = Runs::InOrder,
                     .handler = body(std::chrono::milliseconds(0))});
    Dispatcher local(std::move(table), host);
    for (const char* path : {"write", "rename", "read"})
        local.dispatch({std::string(path) == "rename" ? "fast" : "slow", Json{{"path", path}}, "main"},
                       [](platform::CommandReply) {});
    std::unique_lock lock(mutex);
    // The 10 second bound turns a stuck queue into a failed assertion instead of a hung test.
    ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(10), [&] { return ran.size() == 3; }));
    EXPECT_EQ(ran, (std::vector<std::string>{"write", "rename", "read"}));
    EXPECT_TRUE(off_thread);
}

}  // namespace
}  // namespace ulvo

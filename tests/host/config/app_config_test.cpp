/*
 * Exercises the application's JSON settings file. patch_config merges an object patch shallowly
 * into the stored object, writes the result atomically with owner-only permissions, and broadcasts
 * the patch as app-config-update. Readers such as read_config_value, config_bool and
 * config_snapshot answer as if there were no file while it cannot be used. Unusable, repaired or
 * overlong files are kept beside it under a corrupt- or too-long- name and announced once through
 * app_config_reset_notice. Commands are reached through call_row over app_config_commands, with a
 * CommandContext naming the calling window. The tests also cover reset, failed writes, concurrent
 * patches and a writer killed mid-write.
 */
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include "commands/config/config_file.hpp"
#include "config_test_support.hpp"
#include "lib/atomic_write.hpp"
#include "row_call.hpp"

namespace ulvo {
namespace {

using testing::ConfigFixture;
using testing::read_text;

class AppConfig : public ConfigFixture {
  protected:
    void SetUp() override {
        ConfigFixture::SetUp();
        manage();
    }
    static CommandResult run(std::string_view name, const Json& args, const CommandContext& ctx) {
        return testing::call_row(app_config_commands(), name, args, ctx);
    }
    // Checks that something was emitted and that the last event is app-config-update before
    // returning its payload.
    Json last_broadcast() const {
        EXPECT_FALSE(shell.emitted.empty());
        EXPECT_EQ(shell.emitted.back().first, "app-config-update");
        return shell.emitted.back().second;
    }
};

// stored is the file's text before the patch; patch and expected are JSON text.
struct MergeCase {
    const char* name;
    const char* stored;  // nullptr: no file
    const char* patch;
    const char* expected;
};

class ConfigMerge : public AppConfig, public ::testing::WithParamInterface<MergeCase> {};

TEST_P(ConfigMerge, MergesShallowlyIntoTheStoredObject) {
    const auto& c = GetParam();
    if (c.stored) store_text(c.stored);
    // nullopt means the patch was written; otherwise the error text is returned.
    ASSERT_EQ(patch_config(*host, Json::parse(c.patch)), std::nullopt);
    EXPECT_EQ(file_json(), Json::parse(c.expected));
    // The broadcast holds the patch as given, not the merged result.
    EXPECT_EQ(last_broadcast(), Json({{"patch", Json::parse(c.patch)}, {"source", "tauri"}}));
}

// Top-level keys are replaced, never merged deeper: {"a":{"y":2}} patched with {"a":{"x":1}} loses
// y. A stored value that is not an object, is unparseable or is empty counts as {} before the
// merge.
INSTANTIATE_TEST_SUITE_P(
    Table, ConfigMerge,
    ::testing::Values(MergeCase{"empty_patch_without_file", nullptr, "{}", "{}"},
                      MergeCase{"nested_object_replaced_whole", R"({"a":{"y":2},"b":1})", R"({"a":{"x":1}})",
                                R"({"a":{"x":1},"b":1})"},
                      MergeCase{"null_is_kept", R"({"k":1})", R"({"k":null})", R"({"k":null})"},
                      MergeCase{"array_replaced_whole", R"({"l":[1,2,3]})", R"({"l":[]})", R"({"l":[]})"},
                      MergeCase{"stored_array_gives_way", "[1,2]", R"({"a":true})", R"({"a":true})"},
                      MergeCase{"stored_number_gives_way", "7", R"({"a":1})", R"({"a":1})"},
                      MergeCase{"invalid_json_starts_from_empty", "{oops", R"({"a":1})", R"({"a":1})"},
                      MergeCase{"empty_file_starts_from_empty", "", R"({"a":1})", R"({"a":1})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppConfig, RefusesPatchesThatAreNotObjects) {
    store_text(R"({"keep":1})");
    for (const char* patch : {"5", R"("text")", "[1]", "null", "true"}) {
        // Anything but an object is refused with this fixed message; the file and the broadcasts
        // stay untouched.
        EXPECT_EQ(patch_config(*host, Json::parse(patch)), "Invalid config patch") << patch;
    }
    EXPECT_EQ(read_text(config_file()), R"({"keep":1})");
    EXPECT_TRUE(shell.emitted.empty());
}

TEST_F(AppConfig, WritesTheGoldenLayout) {
    // The patch covers non-ASCII text, quotes, arrays, null, empty containers and a nested object
    // given y before x, so the golden file pins both the escaping and the key order of the written
    // text.
    const Json patch = {
        {"zh.text", "歌词 \"quoted\""}, {"normal.musicListHideColumns", {"duration", "album"}},
        {"normal.checkUpdate", true},   {"network.proxy.enabled", true},
        {"lyric.lockLyric", false},     {"lyric.fontSize", 48},
        {"lyric.fontData", nullptr},    {"private.lyricWindowPosition", {{"y", 340}, {"x", -12}}},
        {"a.list", Json::array()},      {"a.empty", Json::object()},
    };
    ASSERT_EQ(patch_config(*host, patch), std::nullopt);
    const auto golden = std::filesystem::path(__FILE__).parent_path() / "fixtures" / "app-config.golden.json";
    EXPECT_EQ(read_text(config_file()), read_text(golden));
}

// Valid JSON of 70,000 nested arrays under "a"; reading is expected to treat it as unusable.
const std::string kDeepDocument = "{\"a\":" + std::string(70000, '[') + std::string(70000, ']') + "}";

// Every kind of unusable file is kept aside for the user, never written over; reads meanwhile
// answer as if there were no file, and a FIFO or a folder never blocks or breaks them.
TEST_F(AppConfig, UnusableFilesAreMovedAsideNotOverwritten) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
        std::optional<std::string> content;  // what the kept file must still hold
    };
    auto text = [](std::string content) {
        return [content](const std::filesystem::path& file) { testing::write_text(file, content); };
    };
    const std::vector<Case> cases = {
        {"broken JSON", text("{\"lyric.fontSize\": 30,"), "{\"lyric.fontSize\": 30,"},
        {"array", text("[1,2,3]"), "[1,2,3]"},
        {"text", text("\"x\""), "\"x\""},
        {"null", text("null"), "null"},
        {"folder", [](const std::filesystem::path& file) { std::filesystem::create_directory(file); }, std::nullopt},
        {"fifo", [](const std::filesystem::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, std::nullopt},
        {"not UTF-8 and no object once repaired", text("{\"a\": \"\xff\xfe}"), "{\"a\": \"\xff\xfe}"},
        {"over 16 MiB", text("{\"a\": \"" + std::string(16u << 20, 'x') + "\"}"), std::nullopt},
        // Serialising this once would recurse 70,000 times and end the process.
        {"nested 70000 deep", text(kDeepDocument), kDeepDocument},
    };
    // Each case starts from an empty user data folder and no reports, so exactly one kept file and
    // one report can be counted.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(paths.user_data);
        std::filesystem::create_directories(paths.user_data);
        reports.clear();
        c.make(config_file());
        // While unusable, the file reads as absent: null for the whole value and the fallback for
        // a boolean.
        EXPECT_TRUE(read_config_value(*host).is_null());
        EXPECT_FALSE(config_bool(*host, "a", false));
        // A patch still succeeds and the new file holds only the patch, because the old content
        // went aside.
        ASSERT_EQ(patch_config(*host, {{"a", 1}}), std::nullopt);
        EXPECT_EQ(file_json(), Json({{"a", 1}}));

        std::vector<std::filesystem::path> aside;
        for (const auto& entry : std::filesystem::directory_iterator(paths.user_data))
            if (entry.path().filename().string().starts_with("app-config.json.corrupt-")) aside.push_back(entry.path());
        ASSERT_EQ(aside.size(), 1u);
        // For the folder, the FIFO and the 16 MiB file, only the existence of the kept copy is
        // checked.
        if (c.content) {
            EXPECT_EQ(read_text(aside[0]), *c.content);
        }
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports[0].first, "config-corrupt");
    }
}

TEST_F(AppConfig, ModestNestingIsKeptButADeepPatchIsRefused) {
    // Twenty levels of nesting are read back as stored.
    const std::string nested = std::string(20, '[') + std::string(20, ']');
    store_text(R"({"a":)" + nested + "}");
    EXPECT_EQ(read_config_value(*host)["a"], Json::parse(nested));

    // Built in place: copying a value this deep would itself recurse once per level.
    Json patch = Json::object();
    // cursor walks down the chain so each level is added in place. The resulting 70,000 levels
    // must be refused, like the 70,000-deep file.
    Json* cursor = &patch["b"];
    for (int level = 0; level < 70000; ++level) {
        *cursor = Json::array({nullptr});
        cursor = &(*cursor)[0];
    }
    EXPECT_EQ(patch_config(*host, patch), "Invalid config patch");
    EXPECT_EQ(file_json(), Json::parse(R"({"a":)" + nested + "}"));
    EXPECT_TRUE(shell.emitted.empty());
}

TEST_F(AppConfig, MainWindowLearnsOnceWhereUnreadableSettingsWereKept) {
    const CommandContext main{"main", *host};
    // With nothing moved aside, the notice is null.
    EXPECT_TRUE(run("app_config_reset_notice", Json::object(), main).value().is_null());
    store_text(kDeepDocument);
    // The window's first sync moves the file aside; the notice still finds it afterwards.
    EXPECT_TRUE(run("app_config_sync", Json::object(), main).value().is_null());
    const auto notice = run("app_config_reset_notice", Json::object(), main).value();
    ASSERT_TRUE(notice.contains("movedTo"));
    const std::filesystem::path kept = notice["movedTo"].get<std::string>();
    EXPECT_EQ(kept.parent_path(), paths.user_data);
    EXPECT_TRUE(kept.filename().string().starts_with("app-config.json.corrupt-"));
    EXPECT_EQ(read_text(kept), kDeepDocument);
    // The notice is given once; asking again answers null.
    EXPECT_TRUE(run("app_config_reset_notice", Json::object(), main).value().is_null());
}

// A stray byte that is not UTF-8 costs no setting: the file as it was is copied aside once, the
// byte reads as U+FFFD and every other value keeps its place.
TEST_F(AppConfig, BytesThatAreNotUtf8AreReplacedAfterTheFileIsCopied) {
    // \x80 cannot begin a UTF-8 sequence. The literal is split so that the hex escape does not
    // take in the following B.
    const std::string stored =
        "{\"customize.brandName\": \"A\x80"
        "B\", \"normal.closeBehavior\": \"quit\"}";
    store_text(stored);
    const CommandContext main{"main", *host};
    // EF BF BD is U+FFFD in UTF-8; the other key keeps its value.
    EXPECT_EQ(run("app_config_sync", Json::object(), main).value(), Json({{"customize.brandName",
                                                                           "A\xEF\xBF\xBD"
                                                                           "B"},
                                                                          {"normal.closeBehavior", "quit"}}));
    const auto notice = run("app_config_reset_notice", Json::object(), main).value();
    ASSERT_TRUE(notice.contains("repairedKeptAt")) << notice.dump();
    // A repair is reported under repairedKeptAt rather than movedTo, since the file's values
    // stayed usable.
    EXPECT_FALSE(notice.contains("movedTo"));
    const std::filesystem::path kept = notice["repairedKeptAt"].get<std::string>();
    EXPECT_EQ(kept.parent_path(), paths.user_data);
    EXPECT_TRUE(kept.filename().string().starts_with("app-config.json.corrupt-"));
    EXPECT_EQ(read_text(kept), stored);
    EXPECT_EQ(testing::mode_of(kept), 0600u);

    // The next patch writes the repaired text; only one copy is ever kept aside.
    ASSERT_EQ(patch_config(*host, {{"lyric.fontSize", 30}}), std::nullopt);
    EXPECT_EQ(file_json(), Json({{"customize.brandName",
                                  "A\xEF\xBF\xBD"
                                  "B"},
                                 {"normal.closeBehavior", "quit"},
                                 {"lyric.fontSize", 30}}));
    EXPECT_TRUE(run("app_config_reset_notice", Json::object(), main).value().is_null());
    size_t copies = 0;
    for (const auto& entry : std::filesystem::directory_iterator(paths.user_data))
        copies += entry.path().filename().string().starts_with("app-config.json.corrupt-");
    EXPECT_EQ(copies, 1u);
}

// A file within its size limit may still hold a value no setting can use; each such value reads
// as absent (the default applies), is told once, and no patch may store one.
TEST_F(AppConfig, ValuesFarTooLongForTheirSettingReadAsDefaults) {
    // Each value is far beyond what brandName, fontData or savePath may hold, so only the
    // per-setting limits are at work here.
    const std::string huge(5u << 20, 'x');  // three of them stay under the file's limit
    const std::string brand(100, 'b');
    const std::string stored = Json({{"customize.brandName", huge},
                                     {"lyric.fontData", huge},
                                     {"download.savePath", huge},
                                     {"normal.closeBehavior", "quit"}})
                                   .dump();
    store_text(stored);
    const CommandContext main{"main", *host};
    // Values over their limit are dropped from the sync answer; the short closeBehavior remains.
    EXPECT_EQ(run("app_config_sync", Json::object(), main).value(), Json({{"normal.closeBehavior", "quit"}}));
    auto notice = run("app_config_reset_notice", Json::object(), main).value();
    // The next write leaves those values out, so the file as it was is kept beside it first.
    ASSERT_TRUE(notice.contains("defaultedKeptAt"));
    const std::filesystem::path kept = notice["defaultedKeptAt"].get<std::string>();
    EXPECT_EQ(kept.parent_path(), paths.user_data);
    // This copy takes the too-long- name rather than corrupt-.
    EXPECT_TRUE(kept.filename().string().starts_with("app-config.json.too-long-"));
    EXPECT_EQ(read_text(kept), stored);
    EXPECT_EQ(testing::mode_of(kept), 0600u);
    notice.erase("defaultedKeptAt");
    // The defaulted keys are listed in sorted order.
    EXPECT_EQ(notice, Json({{"defaulted", {"customize.brandName", "download.savePath", "lyric.fontData"}}}));
    EXPECT_TRUE(run("app_config_reset_notice", Json::object(), main).value().is_null());

    // A 2000-character brand name is refused, while the 100-character one below is accepted.
    EXPECT_EQ(patch_config(*host, {{"customize.brandName", std::string(2000, 'b')}}), "Invalid config patch");
    ASSERT_EQ(patch_config(*host, {{"customize.brandName", brand}, {"lyric.fontData", {{"family", "Noto Sans"}}}}),
              std::nullopt);
    EXPECT_EQ(read_config_value(*host)["customize.brandName"], brand);
    EXPECT_EQ(read_config_value(*host)["lyric.fontData"], Json({{"family", "Noto Sans"}}));
}

TEST_F(AppConfig, SyncAnswersTheStoredValueOrNull) {
    const CommandContext ctx{"lyric", *host};
    EXPECT_TRUE(run("app_config_sync", Json::object(), ctx).value().is_null());
    // app_config_set takes its patch under "config" and answers null on success.
    auto set = run("app_config_set", Json({{"config", {{"lyric.fontSize", 30}}}}), ctx);
    ASSERT_TRUE(set.ok());
    EXPECT_TRUE(set.value().is_null());
    EXPECT_EQ(run("app_config_sync", Json::object(), ctx).value(), Json({{"lyric.fontSize", 30}}));
    EXPECT_EQ(run("app_config_set", Json({{"config", 3}}), ctx).error(), "Invalid config patch");
}

TEST_F(AppConfig, BooleanReaderFallsBackUnlessTheValueIsABoolean) {
    // With no file, every key gives the fallback.
    EXPECT_TRUE(config_bool(*host, "lyric.alwaysOnTop", true));
    store_text(R"({"t": true, "f": false, "n": 1, "s": "true", "z": null})");
    EXPECT_TRUE(config_bool(*host, "t", false));
    EXPECT_FALSE(config_bool(*host, "f", true));
    // A number, the string "true", null or a missing key all give the fallback, whichever way it
    // points.
    for (const char* key : {"n", "s", "z", "absent"}) {
        EXPECT_TRUE(config_bool(*host, key, true)) << key;
        EXPECT_FALSE(config_bool(*host, key, false)) << key;
    }
    // A top level that is not an object gives the fallback and an empty snapshot.
    store_text("[true]");
    EXPECT_TRUE(config_bool(*host, "t", true));
    EXPECT_EQ(config_snapshot(*host), Json::object());
}

TEST_F(AppConfig, ResetDeletesTheFileAndAnnouncesTheDefaultsOfStoredKeys) {
    ASSERT_EQ(
        patch_config(*host, {{"lyric.enableDesktopLyric", true}, {"download.path", "/x"}, {"lyric.fontSize", 20}}),
        std::nullopt);
    const CommandContext ctx{"main", *host};
    EXPECT_TRUE(run("app_config_reset", Json::object(), ctx).ok());
    EXPECT_FALSE(std::filesystem::exists(config_file()));
    // Each previously stored key is announced with its default: false for enableDesktopLyric, 48
    // for fontSize and null for download.path.
    EXPECT_EQ(
        last_broadcast(),
        Json({{"patch", {{"lyric.enableDesktopLyric", false}, {"download.path", nullptr}, {"lyric.fontSize", 48}}},
              {"source", "tauri"}}));
    EXPECT_TRUE(run("app_config_sync", Json::object(), ctx).value().is_null());

    // With no file, the reset announces an empty patch.
    reset_config(*host);  // nothing stored any more
    EXPECT_EQ(last_broadcast(), Json({{"patch", Json::object()}, {"source", "tauri"}}));
}

TEST_F(AppConfig, FailedTemporaryWriteChangesNothingAndIsReported) {
    store_text(R"({"a":1})");
    // A folder with an entry at the temporary path makes the temporary write fail, so the real
    // file must still read {"a":1}.
    std::filesystem::create_directories(temporary_path_for(config_file()) / "blocker");
    reports.clear();
    auto error = patch_config(*host, {{"a", 2}});
    ASSERT_TRUE(error.has_value());
    EXPECT_FALSE(error->empty());
    EXPECT_EQ(file_json(), Json({{"a", 1}}));
    EXPECT_TRUE(shell.emitted.empty());
    // The caller gets the reason alone; the system's full words and the file are in the report.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].first, "config-write-failed");
    EXPECT_EQ(reports[0].second["path"], config_file().string());
    const std::string full = reports[0].second["error"];
    // write_error_reason shortens the full system message into the reason given to the caller.
    EXPECT_EQ(*error, write_error_reason(full));
}

TEST_F(AppConfig, RenameThatCannotHappenFallsBackAndLeavesNoTemporaryFile) {
    // The config path is made a non-empty folder, so the rename cannot replace it and the in-place
    // write fails on it too.
    std::filesystem::create_directories(config_file() / "occupied");
    auto error = write_file_atomically(config_file(), "{}");
    ASSERT_TRUE(error.has_value());  // the in-place write meets the same folder
    EXPECT_FALSE(std::filesystem::exists(temporary_path_for(config_file())));
    EXPECT_TRUE(std::filesystem::is_directory(config_file() / "occupied"));
}

TEST_F(AppConfig, ResetKeepsAnUnreadableFileAside) {
    store_text("not json");
    // Reset moves an unparseable file aside instead of only deleting it.
    reset_config(*host);
    EXPECT_FALSE(std::filesystem::exists(config_file()));
    bool kept = false;
    for (const auto& entry : std::filesystem::directory_iterator(paths.user_data))
        kept |= entry.path().filename().string().starts_with("app-config.json.corrupt-") &&
                read_text(entry.path()) == "not json";
    EXPECT_TRUE(kept);
}

TEST_F(AppConfig, FolderAndFileAreOwnerOnly) {
    ASSERT_EQ(patch_config(*host, {{"a", 1}}), std::nullopt);
    EXPECT_EQ(testing::mode_of(paths.user_data), 0700u);
    EXPECT_EQ(testing::mode_of(config_file()), 0600u);
}

// 8 threads each patch their own key 25 times. Every key ending at 24 shows that no
// read-merge-write lost another thread's update.
TEST_F(AppConfig, ParallelPatchesOfDifferentKeysAllLand) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([this, t] {
            for (int round = 0; round < 25; ++round)
                EXPECT_EQ(patch_config(*host, {{"key." + std::to_string(t), round}}), std::nullopt);
        });
    for (auto& thread : threads) thread.join();
    const auto stored = file_json();
    for (int t = 0; t < 8; ++t) EXPECT_EQ(stored.value("key." + std::to_string(t), -1), 24) << t;
}

TEST_F(AppConfig, HostListenersSeeEveryPatch) {
    std::vector<Json> seen;
    listen_config_updates(*host, [&](const Json& patch) {
        seen.push_back(patch);
        // The listener runs inside patch_config and already sees the new value when it reads.
        EXPECT_TRUE(config_bool(*host, "lyric.lockLyric", false));  // reading inside is safe
    });
    ASSERT_EQ(patch_config(*host, {{"lyric.lockLyric", true}}), std::nullopt);
    EXPECT_EQ(seen, std::vector<Json>{Json({{"lyric.lockLyric", true}})});
}

// A crash in the middle of a stream of patches must leave either the old or the new file.
TEST_F(AppConfig, KilledWriterNeverLeavesAnUnparseableFile) {
    ASSERT_EQ(patch_config(*host, {{"counter", -1}}), std::nullopt);
    for (int run = 0; run < 12; ++run) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            Json big = Json::array();
            for (int i = 0; i < 2000; ++i) big.push_back("value-" + std::to_string(i));
            // The child patches forever with a 2000-element array until it is killed; it never
            // returns into the test runner.
            for (int i = 0;; ++i) patch_config(*host, {{"counter", i}, {"bulk", big}});
        }
        // The kill lands 20 ms plus 7 ms per run after the fork, so successive runs stop the
        // writer at different points.
        usleep(20000 + run * 7000);
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        // Parsing without exceptions marks a broken file as discarded instead of throwing.
        const auto stored = Json::parse(read_text(config_file()), nullptr, false);
        ASSERT_FALSE(stored.is_discarded()) << "run " << run;
        EXPECT_TRUE(stored.contains("counter"));
    }
}

}  // namespace
}  // namespace ulvo

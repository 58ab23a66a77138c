/*
 * Tests how password settings are kept apart from the rest of the configuration under three
 * keyring setups. With no keyring, manage() falls back to a private secrets.json in the user-data
 * folder. With a scripted PromptingKeyring, the tests see how patches behave while a keyring
 * prompt is open or already answered. With a private dbus-daemon and gnome-keyring-daemon, they
 * check the real Secret Service path. Each test drives patch_config, settle and the app_config
 * command rows, then inspects the config file, the secrets file, the emitted events and
 * fallback_reasons. Some tests set process environment variables such as DBUS_SESSION_BUS_ADDRESS
 * and HOME, and these stay set for the rest of the process.
 */
#include <gio/gio.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include "config_test_support.hpp"
#include "row_call.hpp"

namespace ulvo {
namespace {

using testing::ConfigFixture;
using testing::read_text;

// The two setting keys that the tests expect to be routed to the secret store instead of the
// configuration file.
constexpr const char* kProxyPassword = "network.proxy.password";
constexpr const char* kWebdavPassword = "backup.webdav.password";

// Calls manage() with no keyring, so every test here expects the file fallback and one recorded
// fallback reason.
class SecretFallback : public ConfigFixture {
  protected:
    void SetUp() override {
        ConfigFixture::SetUp();
        manage();
    }
    // The fallback file sits directly in the user-data folder, beside the configuration file.
    std::filesystem::path secrets_file() const { return paths.user_data / "secrets.json"; }
};

TEST_F(SecretFallback, PasswordsStayOutOfTheConfigurationFile) {
    // One patch mixes two passwords with an ordinary key; a nullopt result means the patch was
    // accepted.
    ASSERT_EQ(patch_config(*host, {{kProxyPassword, "hunter2"}, {kWebdavPassword, "dav-pass"}, {"a", 1}}),
              std::nullopt);
    // Lets the queued secret write finish before the files are inspected.
    settle();
    EXPECT_EQ(read_text(config_file()).find("hunter2"), std::string::npos);
    // The configuration file keeps only the ordinary key; both passwords have been taken out.
    EXPECT_EQ(file_json(), Json({{"a", 1}}));
    // The secrets file must be readable and writable by its owner only.
    EXPECT_EQ(testing::mode_of(secrets_file()), 0600u);
    // Reading the configuration merges the passwords back in, so callers see the patch as written.
    EXPECT_EQ(read_config_value(*host), Json({{"a", 1}, {kProxyPassword, "hunter2"}, {kWebdavPassword, "dav-pass"}}));
    // The windows hear the patch as the user made it.
    EXPECT_EQ(shell.emitted.back().second["patch"][kProxyPassword], "hunter2");
    // Two passwords in one patch still yield a single fallback reason.
    ASSERT_EQ(fallback_reasons.size(), 1u);
}

TEST_F(SecretFallback, OnlyTheMainWindowReceivesPasswords) {
    // Seeds an older configuration file that still holds a password in clear text.
    store_text(R"({"backup.webdav.password": "clear-in-old-file", "b": 2})");
    ASSERT_EQ(patch_config(*host, {{kProxyPassword, "hunter2"}, {"a", 1}}), std::nullopt);
    settle();
    // Exactly one targeted emit goes to the main window, and its payload has the password removed
    // from the patch.
    ASSERT_EQ(shell.trusted_emits.size(), 1u);
    EXPECT_EQ(shell.trusted_emits[0].label, "main");
    EXPECT_EQ(shell.trusted_emits[0].payload, Json({{"patch", {{"a", 1}}}, {"source", "tauri"}}));

    // Calls app_config_sync as the window named by label, to compare what each window is given.
    auto sync = [this](const char* label) {
        return testing::call_row(app_config_commands(), "app_config_sync", Json::object(),
                                 CommandContext{label, *host});
    };
    // Auxiliary windows get the configuration without any password, including the clear-text one
    // from the old file.
    for (const char* aux : {"lyric", "minimode"}) {
        EXPECT_EQ(sync(aux).value(), Json({{"a", 1}, {"b", 2}})) << aux;
    }
    // The main window gets both the newly typed password and the one from the old file.
    EXPECT_EQ(sync("main").value()[kProxyPassword], "hunter2");
    EXPECT_EQ(sync("main").value()[kWebdavPassword], "clear-in-old-file");

    // A patch that touches no password sends no targeted emit at all.
    shell.trusted_emits.clear();
    ASSERT_EQ(patch_config(*host, {{"c", 3}}), std::nullopt);
    EXPECT_TRUE(shell.trusted_emits.empty());
}

// The password fields say where a password is kept when it is not in the keyring.
TEST_F(SecretFallback, TheWindowLearnsWhichFileHoldsThePasswords) {
    ASSERT_EQ(patch_config(*host, {{kWebdavPassword, "dav-pass"}}), std::nullopt);
    settle();
    const CommandContext ctx{"main", *host};
    auto answer = testing::call_row(app_config_commands(), "app_config_secret_storage", Json::object(), ctx);
    ASSERT_TRUE(answer.ok());
    // Without a keyring the answer names the full path of the fallback file.
    EXPECT_EQ(answer.value(), Json({{"file", secrets_file().string()}}));
}

// The prompt is answered before manage(), so the keyring is usable from the start and no file
// fallback happens.
class AnsweringKeyring : public ConfigFixture {
  protected:
    void SetUp() override {
        ConfigFixture::SetUp();
        auto prompt = std::make_shared<testing::PromptingKeyring::Prompt>();
        prompt->answer();
        manage(std::make_unique<testing::PromptingKeyring>(prompt));
    }
};

TEST_F(AnsweringKeyring, NamesNoFileWhileTheKeyringHoldsThePasswords) {
    ASSERT_EQ(patch_config(*host, {{kWebdavPassword, "dav-pass"}}), std::nullopt);
    settle();
    const CommandContext ctx{"main", *host};
    auto answer = testing::call_row(app_config_commands(), "app_config_secret_storage", Json::object(), ctx);
    ASSERT_TRUE(answer.ok());
    // While the keyring holds the passwords, the file entry is null rather than a path.
    EXPECT_EQ(answer.value(), Json({{"file", nullptr}}));
}

TEST_F(SecretFallback, ClearingAPasswordRemovesIt) {
    ASSERT_EQ(patch_config(*host, {{kProxyPassword, "hunter2"}}), std::nullopt);
    // An empty string deletes the password instead of storing an empty value.
    ASSERT_EQ(patch_config(*host, {{kProxyPassword, ""}}), std::nullopt);
    settle();
    EXPECT_FALSE(read_config_value(*host).contains(kProxyPassword));
    // The cleared value is also gone from the secrets file, not only from the merged view.
    EXPECT_EQ(read_text(secrets_file()).find("hunter2"), std::string::npos);
}

TEST_F(SecretFallback, ClearTextPasswordOfAnOlderFileMovesOutAtTheNextPatch) {
    // An older file with a clear-text password: the next patch, even one of an unrelated key,
    // rewrites the file without it.
    store_text(R"({"network.proxy.password": "old-secret", "b": 2})");
    ASSERT_EQ(patch_config(*host, {{"a", 1}}), std::nullopt);
    // No settle is needed here because the configuration file is checked right after the patch
    // returns.
    EXPECT_EQ(file_json(), Json({{"a", 1}, {"b", 2}}));
    // The moved password stays readable through the snapshot.
    EXPECT_EQ(config_snapshot(*host)[kProxyPassword], "old-secret");
}

TEST_F(SecretFallback, ResetForgetsPasswords) {
    ASSERT_EQ(patch_config(*host, {{kWebdavPassword, "dav-pass"}}), std::nullopt);
    reset_config(*host);
    settle();
    // After reset, the broadcast patch sets the password to null so that windows drop it.
    EXPECT_EQ(shell.emitted.back().second["patch"], Json({{kWebdavPassword, nullptr}}));
    // Nothing at all is left after reset, so the read gives null rather than an empty object.
    EXPECT_TRUE(read_config_value(*host).is_null());
    EXPECT_EQ(read_text(secrets_file()).find("dav-pass"), std::string::npos);
}

TEST(SecretFile, AnUnreadableFileIsMovedAsideNotWrittenOver) {
    auto folder = testing::make_temp_folder();
    // Valid JSON up to a string cut short, so the file cannot be parsed.
    const std::string damaged = R"({"backup.webdav.password": "dav-pa)";
    { std::ofstream(folder / "secrets.json", std::ios::binary) << damaged; }
    auto file = make_file_backend(folder);
    // Storing into the damaged file succeeds and starts a fresh file holding only the new key.
    EXPECT_EQ(file->store(kProxyPassword, "p"), std::nullopt);
    EXPECT_EQ(Json::parse(read_text(folder / "secrets.json")), Json({{kProxyPassword, "p"}}));
    std::vector<std::string> kept;
    // Collects every file moved aside under the secrets.json.corrupt- prefix.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().starts_with("secrets.json.corrupt-")) kept.push_back(read_text(entry));
    // Exactly one copy is kept, byte for byte equal to the damaged file.
    EXPECT_EQ(kept, std::vector<std::string>{damaged});
    std::filesystem::remove_all(folder);
}

using SecretReset = ConfigFixture;

// With no keyring the passwords of a damaged file are gone from the app at start: the file is
// kept aside then, not only at the next save, and the main window learns where.
TEST_F(SecretReset, AnUnreadableFileIsKeptAsideAtStartAndTold) {
    const std::string damaged = R"({"backup.webdav.password": "dav-pa)";
    std::filesystem::create_directories(paths.user_data);
    testing::write_text(paths.user_data / "secrets.json", damaged);
    manage();
    // Blocks up to ten seconds until the store's first load has run, which is when the damaged
    // file is dealt with.
    ASSERT_TRUE(host->get<ConfigState>().secrets.wait_loaded(std::chrono::seconds(10)));
    const auto notice =
        testing::call_row(app_config_commands(), "app_config_reset_notice", Json::object(), {"main", *host}).value();
    // The reset notice carries the path the damaged file was moved to.
    ASSERT_TRUE(notice.contains("secretsMovedTo")) << notice.dump();
    const std::filesystem::path kept = notice["secretsMovedTo"].get<std::string>();
    EXPECT_TRUE(kept.filename().string().starts_with("secrets.json.corrupt-"));
    EXPECT_EQ(read_text(kept), damaged);
    // The original name is free afterwards, so the next save creates a fresh file.
    EXPECT_FALSE(std::filesystem::exists(paths.user_data / "secrets.json"));
    // The notice is given once: a second call returns null.
    EXPECT_TRUE(testing::call_row(app_config_commands(), "app_config_reset_notice", Json::object(), {"main", *host})
                    .value()
                    .is_null());
}

TEST(SecretStoreWithoutService, RealKeyringBackendFallsBackWhenNoBusAnswers) {
    // Points the session bus at a socket that does not exist, so the keyring backend cannot
    // connect.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/ulvo-test-bus", 1);
    auto folder = testing::make_temp_folder();
    std::atomic<int> notices = 0;
    // The store takes the keyring backend first and the file backend second; the callback counts
    // fallback notices.
    SecretStore store(make_keyring_backend(), make_file_backend(folder),
                      [&](std::string_view, const std::string&) { ++notices; });
    store.put(kProxyPassword, "p");
    // Waits until the queued put has been handled by either backend.
    ASSERT_TRUE(store.wait_idle(std::chrono::seconds(10)));
    EXPECT_TRUE(store.using_fallback());
    // A single put that fails over produces exactly one notice.
    EXPECT_EQ(notices, 1);
    // The password lands in the fallback file as a quoted JSON string.
    EXPECT_NE(read_text(folder / "secrets.json").find("\"p\""), std::string::npos);
    std::filesystem::remove_all(folder);
}

// Each test runs in a process of its own, so nothing has made these types before.
TEST(SecretStoreWithoutService, TheKeyringsDBusClassesAreMadeOnTheThreadThatBuildsTheStore) {
    // In a fresh process neither type is registered yet, so the checks below prove the backend's
    // constructor made them.
    ASSERT_EQ(g_type_from_name("GDBusConnection"), G_TYPE_INVALID);
    ASSERT_EQ(g_type_from_name("SecretService"), G_TYPE_INVALID);
    auto backend = make_keyring_backend();
    EXPECT_NE(g_type_from_name("GDBusConnection"), G_TYPE_INVALID);
    const GType service = g_type_from_name("SecretService");
    ASSERT_NE(service, G_TYPE_INVALID);
    // g_type_class_peek returns non-null only once the class has been initialized, which is more
    // than registration alone.
    EXPECT_NE(g_type_class_peek(service), nullptr);
}

// The prompt stays unanswered, so keyring calls wait until answer(); stored plays the part of what
// the keyring already holds.
class OpenKeyringPrompt : public ConfigFixture {
  protected:
    void SetUp() override {
        ConfigFixture::SetUp();
        prompt->stored = {{kProxyPassword, "from-keyring"}, {kWebdavPassword, "dav-from-keyring"}};
        manage(std::make_unique<testing::PromptingKeyring>(prompt));
    }
    void TearDown() override {
        // Answers any prompt still open so that pending keyring work can finish before the fixture
        // is torn down.
        prompt->answer();
        ConfigFixture::TearDown();
    }
    // Shared between the test body and the keyring; it is built before SetUp runs, so SetUp can
    // fill it.
    std::shared_ptr<testing::PromptingKeyring::Prompt> prompt = std::make_shared<testing::PromptingKeyring::Prompt>();
};

TEST_F(OpenKeyringPrompt, APatchAnswersAndIsBroadcastWhileThePromptIsOpen) {
    // The patch returns without waiting for the prompt, and the configuration file is already
    // written without the password.
    ASSERT_EQ(patch_config(*host, {{kProxyPassword, "typed-now"}, {"a", 1}}), std::nullopt);
    EXPECT_EQ(file_json(), Json({{"a", 1}}));
    // The broadcast carries the typed password while the keyring still has no answer.
    EXPECT_EQ(shell.emitted.back().second["patch"][kProxyPassword], "typed-now");
    EXPECT_EQ(read_config_value(*host)[kProxyPassword], "typed-now");

    prompt->answer();
    settle();
    // The lock is taken because the keyring side writes stored under this mutex.
    std::lock_guard guard(prompt->mutex);
    EXPECT_EQ(prompt->stored[kProxyPassword], "typed-now");
    EXPECT_TRUE(fallback_reasons.empty());
}

TEST_F(OpenKeyringPrompt, ReadersWaitForTheFirstAnswerOnlyOnce) {
    auto& secrets = host->get<ConfigState>().secrets;
    // While the prompt is open, the first wait times out after 50 ms.
    EXPECT_FALSE(secrets.wait_loaded(std::chrono::milliseconds(50)));
    const auto start = std::chrono::steady_clock::now();
    // A second wait returns false at once even with ten seconds allowed: readers wait for the
    // first answer only once.
    EXPECT_FALSE(secrets.wait_loaded(std::chrono::seconds(10)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    prompt->answer();
    settle();
    // Once the keyring answers, the store reports that it has loaded.
    EXPECT_TRUE(secrets.wait_loaded(std::chrono::seconds(10)));
}

TEST_F(OpenKeyringPrompt, StoredSecretsArriveOnceTheKeyringAnswersWithoutUndoingNewerOnes) {
    // Before the keyring answers, nothing is known, so the read gives null.
    EXPECT_EQ(read_config_value(*host), nullptr);
    ASSERT_EQ(patch_config(*host, {{kProxyPassword, "typed-now"}}), std::nullopt);
    // Clears the earlier broadcasts so that only emits caused by the keyring's answer are counted.
    shell.emitted.clear();

    prompt->answer();
    settle();
    // The stored proxy password from the keyring does not override the value typed meanwhile; the
    // webdav password arrives from the keyring.
    EXPECT_EQ(read_config_value(*host), Json({{kProxyPassword, "typed-now"}, {kWebdavPassword, "dav-from-keyring"}}));
    ASSERT_EQ(shell.emitted.size(), 1u);
    // A single emit carries only the key whose value actually changed.
    EXPECT_EQ(shell.emitted[0].second["patch"], Json({{kWebdavPassword, "dav-from-keyring"}}));
}

// A private session bus with gnome-keyring's Secret Service, in temporary folders.
class PrivateKeyring : public ConfigFixture {
  protected:
    void SetUp() override {
        ConfigFixture::SetUp();
        // Skips on machines without the two daemons instead of failing.
        if (std::system("command -v dbus-daemon >/dev/null && command -v gnome-keyring-daemon >/dev/null") != 0)
            GTEST_SKIP() << "dbus-daemon or gnome-keyring-daemon missing";
        for (const char* name : {"home", "data", "runtime"}) std::filesystem::create_directories(root / name);
        // The runtime folder must be owner-only, as the XDG runtime directory rules require.
        std::filesystem::permissions(root / "runtime", std::filesystem::perms::owner_all);
        // Points HOME and the XDG folders into root, so the daemon's keyring files stay in the
        // temporary tree.
        setenv("HOME", (root / "home").c_str(), 1);
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
        // With these flags dbus-daemon prints its address on the first line and its pid on the
        // second.
        FILE* bus = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
        ASSERT_NE(bus, nullptr);
        char line[512] = {};
        ASSERT_NE(fgets(line, sizeof line, bus), nullptr);
        std::string address(line);
        // Strips the trailing line feed from the address.
        address.erase(address.find_last_not_of("\n") + 1);
        ASSERT_NE(fgets(line, sizeof line, bus), nullptr);
        // The pid is kept so that TearDown can stop the bus.
        bus_pid = std::atoi(line);
        pclose(bus);
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        // The keyring daemon reads its unlock password from standard input and joins the bus named
        // in the environment.
        ASSERT_EQ(std::system("echo -n test | gnome-keyring-daemon --unlock --components=secrets --daemonize "
                              ">/dev/null 2>&1"),
                  0);
        // Uses the real keyring backend, which connects to the private bus set up above.
        manage(make_keyring_backend());
    }
    void TearDown() override {
        if (bus_pid > 0) kill(bus_pid, SIGTERM);  // the keyring daemon leaves with its bus
        ConfigFixture::TearDown();
    }
    pid_t bus_pid = 0;
};

TEST_F(PrivateKeyring, PasswordLivesInTheSecretServiceOnly) {
    ASSERT_EQ(patch_config(*host, {{kProxyPassword, "hunter2"}}), std::nullopt);
    settle();
    EXPECT_TRUE(fallback_reasons.empty()) << fallback_reasons.front();
    EXPECT_EQ(read_text(config_file()).find("hunter2"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(paths.user_data / "secrets.json"));
    // A fresh backend reads straight from the Secret Service; the outer optional holds the lookup
    // result and the inner one the value.
    auto direct = make_keyring_backend()->lookup(kProxyPassword);
    ASSERT_TRUE(direct.has_value());
    EXPECT_EQ(*direct, std::optional<std::string>("hunter2"));

    ASSERT_EQ(patch_config(*host, {{kProxyPassword, ""}}), std::nullopt);
    settle();
    // Clearing the password removes it from the service, so the inner optional is empty.
    EXPECT_EQ(*make_keyring_backend()->lookup(kProxyPassword), std::nullopt);
}

}  // namespace
}  // namespace ulvo

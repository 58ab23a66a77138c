/*
 * Tests the Linux desktop opener against a D-Bus daemon and an XDG tree that the test creates
 * itself. PrivateSessionBus starts a dbus-daemon and points DBUS_SESSION_BUS_ADDRESS at it for as
 * long as it lives. FakeFileManager then claims the org.freedesktop.FileManager1 name on that bus
 * from its own thread and records each URI it is asked to show. The reveal test checks that the
 * call fails before the name is owned and succeeds after. The default-application test writes a
 * desktop entry and a recording script, runs its child test in a fresh process with the XDG
 * variables set, then polls the record file for the three launches.
 */
#include "platform/linux/desktop_opener.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "fresh_process.hpp"
#include "temp_dir.hpp"

namespace ulvo {
namespace {

namespace fs = std::filesystem;
using platform::linux_gtk::launch_default_for_path;
using platform::linux_gtk::launch_default_for_uri;
using platform::linux_gtk::show_item_with_file_manager;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

// Sets an environment variable for the life of the object, then puts back what was there.
class ScopedEnv {
  public:
    // name_ keeps only the pointer, so the name must outlive the object; the string literals used
    // here do.
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        // A variable that was unset leaves old_ empty, so the destructor unsets it rather than
        // setting it to an empty string.
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

// A session bus of the test's own, so that nothing reaches the desktop the tests run on.
class PrivateSessionBus {
  public:
    // dbus-daemon forks and prints its address on the first line and its pid on the second; both
    // are read from the pipe in that order.
    PrivateSessionBus() {
        FILE* out = ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
        char line[512];
        // strcspn cuts the text at the newline, so the address holds no line end.
        if (out && std::fgets(line, sizeof line, out)) address_ = std::string(line, std::strcspn(line, "\n"));
        // If popen or either read fails, pid_ stays 0 and up() reports false.
        if (out && std::fgets(line, sizeof line, out)) pid_ = std::atoi(line);
        if (out) ::pclose(out);
        // The session-bus variable is set even when the address is empty; it is put back when
        // bus_env_ is destroyed, which happens after the destructor body has signalled the daemon.
        bus_env_.emplace("DBUS_SESSION_BUS_ADDRESS", address_);
    }
    ~PrivateSessionBus() {
        // The daemon was forked away from the pipe, so it is ended by pid; a pid of 0 is skipped,
        // because kill(0, …) would signal the whole process group.
        if (pid_ > 0) ::kill(pid_, SIGTERM);
    }
    const std::string& address() const { return address_; }
    bool up() const { return !address_.empty() && pid_ > 0; }

  private:
    std::string address_;
    pid_t pid_ = 0;
    std::optional<ScopedEnv> bus_env_;
};

// Introspection data for the one method the reveal calls: an array of URIs and a startup-id
// string.
constexpr const char* kFileManagerXml = R"(
<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
  </interface>
</node>)";

// A stand-in for org.freedesktop.FileManager1 on its own connection and thread, recording what it
// was asked to show.
class FakeFileManager {
  public:
    // The worker thread owns every GLib object; the constructor returns only after serve() has
    // created loop_ and requested the name, so the destructor never sees a null loop.
    explicit FakeFileManager(const std::string& address) {
        thread_ = std::thread([this, address] { serve(address); });
        std::unique_lock lock(mutex_);
        started_.wait(lock, [this] { return ready_; });
    }
    ~FakeFileManager() {
        // Quitting makes g_main_loop_run return in serve(), which then releases its GLib objects
        // before the join completes.
        g_main_loop_quit(loop_);
        thread_.join();
    }
    // Returns a copy taken under the lock, because the D-Bus callback appends from the worker
    // thread.
    std::vector<std::string> shown() {
        std::lock_guard lock(mutex_);
        return shown_;
    }

  private:
    void serve(const std::string& address) {
        GMainContext* context = g_main_context_new();
        // Making the new context the thread default causes GDBus to dispatch method calls for
        // objects registered later on this thread, through loop_.
        g_main_context_push_thread_default(context);
        loop_ = g_main_loop_new(context, FALSE);
        // Connects as a message-bus client so that the connection can own a well-known name.
        GDBusConnection* bus =
            g_dbus_connection_new_for_address_sync(address.c_str(),
                                                   GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                   nullptr, nullptr, nullptr);
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kFileManagerXml, nullptr);
        // The vtable is static so it outlives the registration; the unary plus turns the
        // capture-less lambda into the plain function pointer that GDBus expects, and self is the
        // FakeFileManager passed as user data.
        static const GDBusInterfaceVTable vtable = {
            +[](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
                GDBusMethodInvocation* invocation, gpointer self) {
                const char** uris = nullptr;
                const char* startup = nullptr;
                // ^a&s gives a null-terminated array of borrowed strings and &s a borrowed string;
                // both point into parameters.
                g_variant_get(parameters, "(^a&s&s)", &uris, &startup);
                auto* manager = static_cast<FakeFileManager*>(self);
                {
                    std::lock_guard lock(manager->mutex_);
                    // The loop stops at the array's terminating null, and a null array adds
                    // nothing.
                    for (const char** uri = uris; uri && *uri; ++uri) manager->shown_.emplace_back(*uri);
                }
                // Only the array container is freed; the strings themselves belong to parameters.
                g_free(uris);
                // A null value sends an empty reply, matching the method's lack of out arguments.
                g_dbus_method_invocation_return_value(invocation, nullptr);
            },
            nullptr,
            nullptr,
            {}};
        // Registers the interface's ShowItems handler at the standard object path, with this
        // object as the callback's self.
        g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", node->interfaces[0], &vtable, this,
                                          nullptr, nullptr);
        // RequestName with flags 0 claims the name on the private bus; the reply is only released
        // and its result is not checked.
        GVariant* owned =
            g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                        "RequestName", g_variant_new("(su)", "org.freedesktop.FileManager1", 0u),
                                        nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (owned) g_variant_unref(owned);
        {
            std::lock_guard lock(mutex_);
            // ready_ is set under the mutex before the notify, so the constructor's wait cannot
            // miss it.
            ready_ = true;
        }
        started_.notify_one();
        // Blocks until the destructor quits the loop; the node, the connection, the loop and the
        // context are released in reverse order afterwards.
        g_main_loop_run(loop_);
        g_dbus_node_info_unref(node);
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
        g_main_loop_unref(loop_);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    std::thread thread_;
    GMainLoop* loop_ = nullptr;
    std::mutex mutex_;
    std::condition_variable started_;
    bool ready_ = false;
    std::vector<std::string> shown_;
};

// Builds the URI that GIO makes for a local path, with characters such as the space escaped, for
// comparison with what the file manager receives.
std::string file_uri(const std::string& path) {
    GFile* file = g_file_new_for_path(path.c_str());
    char* uri = g_file_get_uri(file);
    std::string text(uri);
    g_free(uri);
    g_object_unref(file);
    return text;
}

TEST(FileManagerReveal, AsksFileManager1ToShowTheItem) {
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.up());
    TempDir dir;
    const std::string item = dir / "song with space.mp3";
    write_text(item, "x");

    // A returned value is an error. With nobody owning the name on the private bus, the first
    // reveal must produce one.
    EXPECT_TRUE(show_item_with_file_manager(item).has_value()) << "no file manager yet: the reveal must fail";

    // Once the name is owned, the same call must succeed and deliver exactly one URI for the item.
    FakeFileManager manager(bus.address());
    EXPECT_EQ(show_item_with_file_manager(item), std::nullopt);
    EXPECT_EQ(manager.shown(), std::vector<std::string>{file_uri(item)});
}

// The default applications come from a private XDG tree whose handlers write down their argument.
TEST(DefaultApplications, FoldersFilesAndWebAddressesGoToTheirHandlers) {
    PrivateSessionBus bus;
    TempDir home;
    const fs::path data = home.path() / "data", config = home.path() / "config";
    fs::create_directories(data / "applications");
    fs::create_directories(config);
    const std::string record = home / "opened.txt";
    const std::string handler = home / "record.sh";
    // The handler appends its first argument as a line to the record file, so each launch leaves
    // one line.
    write_text(handler, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + record + "'\n");
    ::chmod(handler.c_str(), 0755);
    // The single desktop entry claims folders, plain text and https links, and passes its argument
    // through %u.
    write_text(data / "applications" / "ulvo-test-opener.desktop",
               "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + handler +
                   " %u\nMimeType=inode/directory;text/plain;x-scheme-handler/https;\n");
    // mimeapps.list makes that entry the default for all three types, so the lookup does not
    // depend on the host's own associations.
    write_text(config / "mimeapps.list",
               "[Default Applications]\ninode/directory=ulvo-test-opener.desktop\ntext/plain=ulvo-test-opener.desktop\n"
               "x-scheme-handler/https=ulvo-test-opener.desktop\n");
    const std::string folder = home / "Music";
    fs::create_directory(folder);
    const std::string text_file = home / "notes.txt";
    write_text(text_file, "hello");

    // The launches run in a separate process whose XDG variables point only at the private tree;
    // XDG_CURRENT_DESKTOP is cleared there too. The child must report 0.
    EXPECT_EQ(testing::run_in_fresh_process(
                  "DefaultApplicationsChild.Launches",
                  {"XDG_DATA_HOME=" + data.string(), "XDG_CONFIG_HOME=" + config.string(),
                   "XDG_DATA_DIRS=" + data.string(), "XDG_CONFIG_DIRS=" + config.string(),
                   "XDG_CURRENT_DESKTOP=", "ULVO_OPENER_FOLDER=" + folder, "ULVO_OPENER_FILE=" + text_file}),
              0);

    // The handlers run on their own after the child returns, so the record is polled for up to ten
    // seconds, every 50 ms, until it holds three lines.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string seen;
    while (std::chrono::steady_clock::now() < deadline) {
        seen = read_text(record);
        if (std::count(seen.begin(), seen.end(), '\n') >= 3) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // GIO hands local files over as paths, even to an %u handler.
    EXPECT_NE(seen.find(folder + "\n"), std::string::npos) << seen;
    EXPECT_NE(seen.find(text_file + "\n"), std::string::npos) << seen;
    EXPECT_NE(seen.find("https://example.org/?q=1\n"), std::string::npos) << seen;
}

// The launching half of DefaultApplications, run by it in a process of its own.
TEST(DefaultApplicationsChild, Launches) {
    // Without the environment that its parent sets, this test only skips.
    if (!testing::in_fresh_process()) GTEST_SKIP() << "runs only when started by DefaultApplications";
    const char* folder = std::getenv("ULVO_OPENER_FOLDER");
    const char* text_file = std::getenv("ULVO_OPENER_FILE");
    // For each of these launches an empty optional means success.
    EXPECT_EQ(launch_default_for_path(folder), std::nullopt);
    EXPECT_EQ(launch_default_for_path(text_file), std::nullopt);
    EXPECT_EQ(launch_default_for_uri("https://example.org/?q=1"), std::nullopt);
    // No handler is registered for this scheme, so the launch must return an error.
    EXPECT_TRUE(launch_default_for_uri("x-unknown-scheme:abc").has_value());
}

}  // namespace
}  // namespace ulvo

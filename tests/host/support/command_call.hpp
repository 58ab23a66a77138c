// Calls a command through the real table and dispatcher, as the UI would, and waits for the reply.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "fake_shell.hpp"
#include "lib/dispatcher.hpp"
#include "lib/host_state.hpp"
#include "startup/command_table.hpp"

namespace ulvo::testing {

// Dispatches one call and waits for its reply, from whichever thread the command answers on.
inline platform::CommandReply dispatch_and_wait(Dispatcher& dispatcher, const std::string& name, const Json& args,
                                                const std::string& caller,
                                                std::shared_ptr<const std::string> body = nullptr) {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<platform::CommandReply> reply;
    dispatcher.dispatch({name, args, caller, std::move(body)}, [&](platform::CommandReply r) {
        std::lock_guard lock(mutex);
        reply = std::move(r);
        done.notify_one();
    });
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return reply.has_value(); });
    return *reply;
}

class CommandHarness {
  public:
    explicit CommandHarness(AppPaths paths = {}) : host(shell, std::move(paths)), dispatcher(command_table(), host) {}

    platform::CommandReply call(const std::string& name, const Json& args = Json::object(),
                                const std::string& caller = "main") {
        return dispatch_and_wait(dispatcher, name, args, caller);
    }

    FakeShell shell;
    HostState host;
    Dispatcher dispatcher;
};

}  // namespace ulvo::testing

// Maps a call to its command row, decodes the arguments, applies the caller rule and runs the
// body now (on the main thread) or as a task.
#pragma once

#include <string_view>
#include <vector>

#include "lib/command.hpp"
#include "lib/task_pool.hpp"
#include "platform/shell.hpp"

namespace ulvo {

class Dispatcher {
  public:
    Dispatcher(std::vector<CommandRow> table, HostState& host);

    // Called by the shell on the main thread for every call; `reply` may be called from any thread.
    void dispatch(platform::CommandCall call, platform::ReplyFn reply);

    // Decoding, caller check and body, on the calling thread.
    CommandResult execute(const CommandRow& row, const Json& args, const std::string& caller,
                          const std::string* body = nullptr);

    const CommandRow* find(std::string_view name) const;

  private:
    std::vector<CommandRow> table_;
    HostState& host_;
    TaskPool pool_;
    TaskPool in_order_{1};
};

platform::CommandReply to_reply(CommandResult result);

}  // namespace ulvo

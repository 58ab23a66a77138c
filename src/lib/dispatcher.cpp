/*
 * Routes each call from the shell to its row in the command table and turns the row's result into
 * the reply. dispatch finds the row by name, then runs it at once or queues it on one of two task
 * pools: the general one, or the single-thread pool for InOrder rows. execute applies its checks
 * in a fixed order: body presence, then argument decoding, then the caller rule. Only then does it
 * run the handler, and a thrown std::exception becomes a failure.
 */
#include "lib/dispatcher.hpp"

#include <exception>

#include "lib/arg_decoding.hpp"

namespace ulvo {

Dispatcher::Dispatcher(std::vector<CommandRow> table, HostState& host) : table_(std::move(table)), host_(host) {}

const CommandRow* Dispatcher::find(std::string_view name) const {
    for (const auto& row : table_)
        if (row.name == name) return row.handler ? &row : nullptr;
    return nullptr;
}

CommandResult Dispatcher::execute(const CommandRow& row, const Json& args, const std::string& caller,
                                  const std::string* body) {
    if (row.takes_body && !body)
        return CommandResult::failure("Command " + std::string(row.name) + " needs a request body");
    if (!row.takes_body && body)
        return CommandResult::failure("Command " + std::string(row.name) + " takes no request body");
    auto decoded = decode_args(row, args);
    if (!decoded.args) return CommandResult::failure(decoded.error);
    // The caller rule comes after decoding, so a malformed call from a refused caller gets the
    // decoding error instead of the refusal.
    if (row.caller == Caller::MainOnly && caller != "main") return CommandResult::failure(std::string(row.refusal));
    try {
        return row.handler(*decoded.args, CommandContext{caller, host_, body});
    } catch (const std::exception& e) {
        return CommandResult::failure(e.what());
    }
}

// A failure carries only its error text; the value and body go back only on success.
platform::CommandReply to_reply(CommandResult result) {
    if (result.ok()) {
        auto body = result.take_body();
        return {true, result.take_value(), {}, std::move(body)};
    }
    return {false, nullptr, result.error()};
}

void Dispatcher::dispatch(platform::CommandCall call, platform::ReplyFn reply) {
    const CommandRow* row = find(call.name);
    if (!row) {
        reply({false, nullptr, "Command " + call.name + " not found"});
        return;
    }
    if (row->runs == Runs::Now) {
        reply(to_reply(execute(*row, call.args, call.caller, call.body.get())));
        return;
    }
    auto& pool = row->runs == Runs::InOrder ? in_order_ : pool_;
    // The task keeps `this` and the row pointer, so the dispatcher and its table must outlive
    // queued tasks; the call is moved in so its arguments and body live until the task runs.
    pool.submit([this, row, call = std::move(call), reply = std::move(reply)] {
        reply(to_reply(execute(*row, call.args, call.caller, call.body.get())));
    });
}

}  // namespace ulvo

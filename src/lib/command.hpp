// Types shared by the command table, the dispatcher and every command module.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/json.hpp"

namespace ulvo {

class HostState;

// What a command body returns: a JSON value, or an error text that the UI receives as the
// rejection of its call.
class CommandResult {
  public:
    static CommandResult success(Json value = nullptr) { return CommandResult(true, std::move(value), {}); }
    static CommandResult failure(std::string text) { return CommandResult(false, nullptr, std::move(text)); }
    // A value whose content goes back as raw bytes beside it (see platform/answer_bodies.hpp).
    static CommandResult success_with_body(Json value, std::shared_ptr<const std::string> body) {
        CommandResult result(true, std::move(value), {});
        result.body_ = std::move(body);
        return result;
    }

    bool ok() const { return ok_; }
    const Json& value() const { return value_; }
    // Hands the value over without a copy (large HTTP bodies pass through here).
    Json take_value() { return std::move(value_); }
    const std::string& error() const { return error_; }
    std::shared_ptr<const std::string> take_body() { return std::move(body_); }

  private:
    CommandResult(bool ok, Json value, std::string error)
        : ok_(ok), value_(std::move(value)), error_(std::move(error)) {}
    bool ok_;
    Json value_;
    std::string error_;
    std::shared_ptr<const std::string> body_;
};

enum class ArgType {
    Text,
    Boolean,
    UnsignedInt,
    TextList,
    TextMap,
    AnyJson,
    Record,  // a JSON object whose fields the owning module checks
};

// Further checks a present value that has the right JSON type (a record's fields, an enumerated
// text); returns the mismatch description on failure.
using RecordCheck = std::function<std::optional<std::string>(const Json&)>;

struct ArgSpec {
    std::string_view key;
    ArgType type;
    bool required = true;
    RecordCheck check = nullptr;  // nullptr: the JSON type is enough
};

enum class Caller { Any, MainOnly };
// Now: on the main thread, answered at once. Task: on a worker, answered later. InOrder: on the one
// worker shared by all such rows, one at a time in the order the calls arrived, so that a file
// write and the rename that follows it are never reordered.
enum class Runs { Now, Task, InOrder };

// The decoded arguments of one call: only the keys the row declares, absent optionals omitted.
class Args {
  public:
    explicit Args(Json object) : object_(std::move(object)) {}
    bool has(std::string_view key) const { return object_.contains(key); }
    const Json& raw(std::string_view key) const { return object_.at(key); }
    std::string text(std::string_view key) const { return object_.at(key).get<std::string>(); }
    bool boolean(std::string_view key) const { return object_.at(key).get<bool>(); }
    uint64_t number(std::string_view key) const { return object_.at(key).get<uint64_t>(); }
    std::optional<std::string> optional_text(std::string_view key) const;
    std::optional<bool> optional_boolean(std::string_view key) const;
    std::optional<uint64_t> optional_number(std::string_view key) const;
    const Json& all() const { return object_; }

  private:
    Json object_;
};

// Everything a command body may use besides its arguments. The caller is named by the web view
// that delivered the call, never by the message.
struct CommandContext {
    std::string caller;
    HostState& host;
    // The call's request body, for rows that take one; null otherwise.
    const std::string* body = nullptr;
};

using CommandHandler = std::function<CommandResult(const Args&, const CommandContext&)>;

// One command: its name, argument schema, caller rule, when it runs and its body. Each area's
// front exports its rows; a row states only what differs from these defaults.
struct CommandRow {
    std::string_view name;
    std::vector<ArgSpec> args = {};
    Caller caller = Caller::Any;
    std::string_view refusal = {};  // text for refused callers of MainOnly rows
    Runs runs = Runs::Now;
    CommandHandler handler = nullptr;  // empty until the owning module is built
    // Takes its content as a request body, and only so; every other row refuses a body.
    bool takes_body = false;
};

inline ArgSpec required_arg(std::string_view key, ArgType type, RecordCheck check = nullptr) {
    return ArgSpec{key, type, true, std::move(check)};
}

inline ArgSpec optional_arg(std::string_view key, ArgType type, RecordCheck check = nullptr) {
    return ArgSpec{key, type, false, std::move(check)};
}

}  // namespace ulvo

// Decoding of a call's argument object against a command row's schema.
#pragma once

#include <optional>
#include <string>

#include "lib/command.hpp"

namespace ulvo {

// Describes why `value` is not of `type`, or nullopt when it is. Null counts as a mismatch here;
// optional arguments treat null as absent before asking.
std::optional<std::string> type_mismatch(const Json& value, ArgType type);

// Describes a JSON value the way mismatch texts name it: `string "yes"`, `integer \`-1\``, ...
std::string describe_value(const Json& value);

struct DecodeOutcome {
    std::optional<Args> args;
    std::string error;  // set when args is empty
};

// Decodes the declared arguments in table order; the first failure wins.
DecodeOutcome decode_args(const CommandRow& row, const Json& call_args);

}  // namespace ulvo

// Runs one row's body from a module's rows directly, without the dispatcher's argument decoding.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "lib/command.hpp"

namespace ulvo::testing {

inline CommandResult call_row(const std::vector<CommandRow>& rows, std::string_view name, const Json& args,
                              const CommandContext& ctx) {
    for (const auto& row : rows)
        if (row.name == name) return row.handler(Args(args), ctx);
    throw std::logic_error("no row named " + std::string(name));
}

}  // namespace ulvo::testing

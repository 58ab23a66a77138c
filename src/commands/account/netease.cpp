#include "commands/account/netease.hpp"

namespace ulvo {

namespace {

std::optional<std::string> check_netease_method(const Json& value) {
    const auto& text = value.get_ref<const std::string&>();
    if (text == "GET" || text == "POST") return std::nullopt;
    return "unknown variant `" + text + "`, expected `GET` or `POST`";
}

}  // namespace

std::vector<CommandRow> netease_commands() {
    return {
        {.name = "netease_login_open", .runs = Runs::Task},
        {.name = "netease_login_wait", .runs = Runs::Task},
        {.name = "netease_login_close"},
        {.name = "netease_session", .runs = Runs::Task},
        {.name = "netease_request",
         .args = {required_arg("method", ArgType::Text, check_netease_method), required_arg("path", ArgType::Text),
                  optional_arg("body", ArgType::Text)},
         .runs = Runs::Task},
        {.name = "netease_logout", .runs = Runs::Task},
    };
}

}  // namespace ulvo

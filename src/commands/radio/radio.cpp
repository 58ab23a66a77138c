/*
 * Registers the radio request command, which fetches directory JSON for the main window only,
 * through the user's proxy.
 */
#include "commands/radio/radio.hpp"

#include "commands/network/http_proxy.hpp"
#include "commands/radio/radio_directory_url.hpp"
#include "commands/radio/radio_fetch.hpp"

namespace ulvo {

namespace {

constexpr std::string_view kRadioRefusal = "电台网络命令仅供主窗口使用";
constexpr std::string_view kUnsupported = "不支持的电台接口";

CommandResult radio_request(const Args& args, const CommandContext& ctx) {
    const std::string url = args.text("url");
    // The address is checked before any client is made, so a URL outside the allowed endpoints
    // never reaches the network.
    if (!radio_directory_url(url)) return CommandResult::failure(std::string(kUnsupported));
    return fetch_radio_json(
        RadioFetch{url, args.number("timeoutMs"), current_proxy_settings(ctx.host), radio_user_agent()});
}

}  // namespace

std::vector<CommandRow> radio_commands() {
    return {
        {.name = "radio_request",
         .args = {required_arg("url", ArgType::Text), required_arg("timeoutMs", ArgType::UnsignedInt)},
         .caller = Caller::MainOnly,
         .refusal = kRadioRefusal,
         .runs = Runs::Task,
         .handler = radio_request},
    };
}

}  // namespace ulvo

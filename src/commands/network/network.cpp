/*
 * Provides three bridge commands: HTTP requests made for the UI, their cancellation, and media
 * probes. An http_request decodes its options and, when flagged as a script request, narrows the
 * reachable addresses to the script rule. Without a requestId it runs straight away with no cancel
 * signal. With one it first registers under the caller, so that cancel_http_request can fire that
 * registration's signal from another command. Every exchange gets its clients from the shared
 * HttpBridgeState cache, and an error-code string in the result becomes a failed CommandResult.
 */
#include "commands/network/network.hpp"

#include <cstdlib>
#include <memory>

#include "commands/config/app_config.hpp"
#include "commands/network/address_guard.hpp"
#include "commands/network/http_exchange.hpp"
#include "commands/network/http_proxy.hpp"
#include "lib/host_state.hpp"
#include "lib/net_target.hpp"
#include "platform/shell.hpp"

namespace ulvo {

namespace {

// The settings are read when a client is wanted, so a changed proxy reaches the next request.
ClientSource clients_of(const CommandContext& ctx) {
    // Captures ctx by reference, so the source is only usable while the command's context lives;
    // every use here ends inside the handler call.
    return [&ctx](ClientKind kind) {
        return ctx.host.get<HttpBridgeState>().clients.get(kind, current_proxy_settings(ctx.host));
    };
}

// ExchangeResult holds either an error code string or a Json payload; the string becomes a failure
// carrying that code unchanged.
CommandResult answer(ExchangeResult result) {
    if (auto* code = std::get_if<std::string>(&result)) return CommandResult::failure(*code);
    return CommandResult::success(std::move(std::get<Json>(result)));
}

}  // namespace

constexpr const char* kPublicStandInEnv = "ULVO_AUTOMATION_PUBLIC_ADDRESS";

// The extra address counts only when the shell reports automation and the variable parses. The
// returned rule accepts an exact match of family and all 16 bytes, or anything public_address
// already accepts.
AddressRule public_address_rule(HostState& host) {
    const char* stand_in = host.shell().under_automation() ? std::getenv(kPublicStandInEnv) : nullptr;
    // Unparsable text gives nullopt, so a malformed variable falls back to plain public_address
    // with no error.
    auto counted = stand_in ? forwarder::IpAddress::parse(stand_in) : std::nullopt;
    if (!counted) return public_address;
    return [counted = *counted](const std::array<uint8_t, 16>& bytes, bool v6) {
        return (v6 == counted.v6 && bytes == counted.bytes) || public_address(bytes, v6);
    };
}

// Source servers people run themselves sit on their own machine or network; reaching them from a
// script (or from an address a script returned) is the user's explicit choice.
AddressRule script_address_rule(HostState& host) {
    // A missing key reads as false; true returns the empty rule, which places no limit on
    // addresses.
    if (config_bool(host, "plugin.allowPrivateNetwork", false)) return {};
    return public_address_rule(host);
}

namespace {

// A body kept apart goes back as raw bytes beside the payload (see platform/answer_bodies.hpp).
CommandResult answer_apart(ExchangeResult result, std::string body) {
    if (auto* code = std::get_if<std::string>(&result)) return CommandResult::failure(*code);
    auto& payload = std::get<Json>(result);
    // Only payloads marked with "bodyKind" carry the body separately; for the rest the body string
    // is dropped.
    if (!payload.contains("bodyKind")) return CommandResult::success(std::move(payload));
    return CommandResult::success_with_body(std::move(payload), std::make_shared<const std::string>(std::move(body)));
}

CommandResult http_request(const Args& args, const CommandContext& ctx) {
    // A missing "options" argument is decoded from a null Json value, so defaults come from
    // decode_http_options.
    auto decoded = decode_http_options(args.has("options") ? args.raw("options") : Json());
    if (auto* failure = std::get_if<std::string>(&decoded)) return CommandResult::failure(*failure);
    auto& options = std::get<HttpOptions>(decoded);
    // This replaces whatever address rule the decoded options set.
    if (args.optional_boolean("scriptRequest").value_or(false)) options.address_allowed = script_address_rule(ctx.host);
    options.body_apart = args.optional_boolean("bodyApart").value_or(false);
    const std::string url = args.text("url");
    auto id = args.optional_text("requestId");
    // The body is taken only once the exchange has filled it.
    std::string body;
    // Without an id there is no signal, so nothing can cancel this exchange.
    if (!id) {
        auto result = perform_http_request(url, options, clients_of(ctx), nullptr, &body);
        return answer_apart(std::move(result), std::move(body));
    }

    // Registration can fail with an error code instead of giving a guard. The guard stays alive
    // until the answer is built, so its signal outlives the exchange.
    auto registered = ctx.host.get<HttpBridgeState>().requests.register_request(ctx.caller, *id);
    if (auto* code = std::get_if<std::string>(&registered)) return CommandResult::failure(*code);
    const auto& guard = std::get<std::unique_ptr<ActiveHttpRequest>>(registered);
    auto result = perform_http_request(url, options, clients_of(ctx), &guard->signal(), &body);
    return answer_apart(std::move(result), std::move(body));
}

CommandResult cancel_http_request(const Args& args, const CommandContext& ctx) {
    // Answers success whatever cancel did with the id.
    ctx.host.get<HttpBridgeState>().requests.cancel(ctx.caller, args.text("requestId"));
    return CommandResult::success();
}

CommandResult probe_media_url(const Args& args, const CommandContext& ctx) {
    std::vector<std::pair<std::string, std::string>> headers;
    // Header values are read with get<std::string>, relying on the row's TextMap argument check.
    if (args.has("headers"))
        for (const auto& [name, value] : args.raw("headers").items())
            headers.emplace_back(name, value.get<std::string>());
    // Only a source check probes, and the address it probes is the one a script returned.
    return answer(probe_media(args.text("url"), headers, args.optional_number("timeout"), clients_of(ctx),
                              script_address_rule(ctx.host)));
}

}  // namespace

// cancel_http_request sets no .runs and takes the row's default.
std::vector<CommandRow> network_commands() {
    return {
        {.name = "http_request",
         .args = {required_arg("url", ArgType::Text), optional_arg("options", ArgType::AnyJson, check_http_options),
                  optional_arg("requestId", ArgType::Text), optional_arg("scriptRequest", ArgType::Boolean),
                  optional_arg("bodyApart", ArgType::Boolean)},
         .runs = Runs::Task,
         .handler = http_request},
        {.name = "cancel_http_request",
         .args = {required_arg("requestId", ArgType::Text)},
         .handler = cancel_http_request},
        {.name = "probe_media_url",
         .args = {required_arg("url", ArgType::Text), optional_arg("headers", ArgType::TextMap),
                  optional_arg("timeout", ArgType::UnsignedInt)},
         .runs = Runs::Task,
         .handler = probe_media_url},
    };
}

}  // namespace ulvo

/*
 * Sets up the loopback stream relay and answers the commands about it. ForwarderPortState is
 * constructed with a fresh random token. start_forwarder registers that token with
 * keep_out_of_log, connects the relay's logging, proxy and address checks to the host, and starts
 * the relay; once it has bound, it publishes the port through the state and a
 * forwarder-port-changed event. stop_forwarder drops the relay and sets the port back to 0. The
 * three commands read that shared state: the port (null while it is 0), the token, and, for the
 * main window only, the relay's last upstream status for a diagnostic id.
 */
#include "commands/playback/forwarder.hpp"

#include <sodium.h>

#include <stdexcept>
#include <string>

#include "commands/diagnostics/diagnostics.hpp"
#include "commands/network/http_proxy.hpp"
#include "commands/network/network.hpp"
#include "commands/playback/forwarder_server.hpp"
#include "lib/arg_decoding.hpp"
#include "lib/host_state.hpp"
#include "lib/operational_log.hpp"
#include "platform/shell.hpp"

namespace ulvo {

namespace {

// Produces 32 random bytes as 64 lowercase hex characters. Calling sodium_init more than once is
// allowed, and only a negative result is treated as failure. The exception then escapes from the
// ForwarderPortState constructor.
std::string random_token() {
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not start");
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    // Holds two characters per byte plus the terminator that sodium_bin2hex writes.
    char hex[sizeof bytes * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
    return hex;
}

}  // namespace

ForwarderPortState::ForwarderPortState() : token(random_token()) {}

ForwarderPortState::~ForwarderPortState() = default;

void start_forwarder(HostState& host) {
    auto& state = host.get<ForwarderPortState>();
    keep_out_of_log(host, state.token);
    forwarder::RelayConfig config;
    config.token = state.token;
    config.record = [&host](LogLevel level, std::string_view event, const Json& fields) {
        record(host, level, "forwarder", event, fields);
    };
    config.apply_proxy = [&host](CURL* handle) { apply_proxy_to_curl(handle, host); };
    config.proxy_active = [&host] { return user_proxy_active(host); };
    // The address rule is taken from the host once, here, and copied into the callback; the proxy
    // callbacks consult the host on every call.
    config.address_allowed = [allowed = public_address_rule(host)](const forwarder::IpAddress& address) {
        return allowed(address.bytes, address.v6);
    };
    auto relay = std::make_shared<forwarder::Relay>(std::move(config));
    const auto bound = relay->start();
    // If binding fails, the relay goes out of scope, the state keeps none, and the port stays 0,
    // so forwarder_get_port answers null.
    if (const auto* error = std::get_if<std::string>(&bound)) {
        operational_log("[forwarder] failed to bind 127.0.0.1: " + *error);
        return;
    }
    const uint16_t port = std::get<uint16_t>(bound);
    // The relay is stored before the port is published and the event announces it.
    state.relay = std::move(relay);
    state.port.store(port);
    host.shell().emit("forwarder-port-changed", port);
    operational_log("[forwarder] listening on 127.0.0.1:" + std::to_string(port));
}

void stop_forwarder(HostState& host) {
    auto& state = host.get<ForwarderPortState>();
    // Releases only this state's share of the relay; any other holder of the shared pointer keeps
    // it alive.
    state.relay.reset();
    state.port.store(0);
}

namespace {

CommandResult forwarder_get_port(const Args&, const CommandContext& context) {
    const uint16_t port = context.host.get<ForwarderPortState>().port.load();
    // A port of 0 means nothing has bound and is reported as JSON null.
    return CommandResult::success(port == 0 ? Json(nullptr) : Json(port));
}

CommandResult forwarder_get_token(const Args&, const CommandContext& context) {
    return CommandResult::success(context.host.get<ForwarderPortState>().token);
}

constexpr std::string_view kStatusRefusal = "仅主窗口可以查询音源状态";

// What the relay's upstream last answered for a stream the main window's player requested: the
// audio element itself only says that the stream failed.
CommandResult forwarder_get_upstream_status(const Args& args, const CommandContext& context) {
    const auto& relay = context.host.get<ForwarderPortState>().relay;
    // Before start_forwarder succeeds there is no relay, and the answer is null, the same as when
    // the relay holds no status for the id.
    if (!relay) return CommandResult::success(nullptr);
    const auto status = relay->upstream_status(args.text("diagnosticId"));
    return CommandResult::success(status ? Json(*status) : Json(nullptr));
}

}  // namespace

// Only the upstream-status row names a caller restriction and a refusal text.
std::vector<CommandRow> forwarder_commands() {
    return {
        {.name = "forwarder_get_port", .handler = forwarder_get_port},
        {.name = "forwarder_get_token", .handler = forwarder_get_token},
        {.name = "forwarder_get_upstream_status",
         .args = {required_arg("diagnosticId", ArgType::Text)},
         .caller = Caller::MainOnly,
         .refusal = kStatusRefusal,
         .handler = forwarder_get_upstream_status},
    };
}

}  // namespace ulvo

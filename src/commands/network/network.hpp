// The HTTP bridge commands: requests on the UI's behalf, their cancellation, and media probes.
#pragma once

#include "commands/network/active_http.hpp"
#include "commands/network/http_clients.hpp"
#include "lib/command.hpp"

namespace ulvo {

// Managed state: the requests a window may cancel, and the clients shared by every request.
struct HttpBridgeState {
    ActiveHttpRegistry requests;
    HttpClientCache clients;
};

CommandResult http_request(const Args& args, const CommandContext& ctx);
CommandResult cancel_http_request(const Args& args, const CommandContext& ctx);
CommandResult probe_media_url(const Args& args, const CommandContext& ctx);

}  // namespace ulvo

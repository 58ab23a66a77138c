// The HTTP bridge commands: requests on the UI's behalf, their cancellation, and media probes.
#pragma once

#include "commands/network/active_http.hpp"
// Other areas that fetch an address a source script gave hold it the way the bridge does.
#include "commands/network/address_guard.hpp"
#include "commands/network/http_clients.hpp"
#include "commands/network/http_options.hpp"
// Other areas that read HTTP answers as text decode them the way the bridge does.
#include "commands/network/text_decoding.hpp"
#include "lib/command.hpp"

namespace ulvo {

// Managed state: the requests a window may cancel, and the clients shared by every request.
struct HttpBridgeState {
    ActiveHttpRegistry requests;
    HttpClientCache clients;
};

// Public addresses only. Under automation a test may name one address of this machine that counts
// as public, to try the way from a public host to a private one without a public host at hand.
AddressRule public_address_rule(HostState& host);

// What an address a source script gave may reach: anything when the user allows scripts this
// machine and the local network, public addresses only (an empty rule means no limit) otherwise.
AddressRule script_address_rule(HostState& host);

// The module's command rows, in table order.
std::vector<CommandRow> network_commands();

}  // namespace ulvo

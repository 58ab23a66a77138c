// What source-script requests may reach while the user has not allowed private addresses: what
// the relay's public-address-only mode allows.
#pragma once

#include "commands/network/http_options.hpp"

namespace ulvo {

AddressPolicy public_address_policy();

}  // namespace ulvo

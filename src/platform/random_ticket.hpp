// A ticket names one call or one held body for a single page: 128 random bits as hex, so that no
// other page (nor a frame that sees a ticket's neighbours) can guess it.
#pragma once

#include <optional>
#include <string>

namespace ulvo::platform {

// None when the system gives no randomness.
std::optional<std::string> random_ticket();

}  // namespace ulvo::platform

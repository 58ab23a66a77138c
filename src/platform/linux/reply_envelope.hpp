// The form every answer to a page's call takes, whether it goes back as a script message reply
// or as the response to a call that came with a request body.
#pragma once

#include <string>

#include "platform/shell.hpp"

namespace ulvo::platform::linux_gtk {

// {"ok": true, "value": ...} or {"ok": false, "error": "..."} as JSON text; text that is not
// valid UTF-8 is replaced rather than refused.
std::string reply_envelope_text(CommandReply reply);

}  // namespace ulvo::platform::linux_gtk

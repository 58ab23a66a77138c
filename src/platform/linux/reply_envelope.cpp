/*
 * Turns a command reply into compact JSON envelope text, carrying either the reply's value or its
 * error.
 */
#include "platform/linux/reply_envelope.hpp"

#include <utility>

namespace ulvo::platform::linux_gtk {

std::string reply_envelope_text(CommandReply reply) {
    Json envelope = Json::object();
    envelope["ok"] = reply.ok;
    if (reply.ok)
        envelope["value"] = std::move(reply.value);
    else
        envelope["error"] = std::move(reply.error);
    return envelope.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace ulvo::platform::linux_gtk

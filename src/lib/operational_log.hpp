// Short operational messages ("[forwarder] listening on ..."). They are for developers: hidden
// unless G_MESSAGES_DEBUG asks for them, and never part of the diagnostic log.
#pragma once

#include <string_view>

namespace ulvo {

void operational_log(std::string_view line);

}  // namespace ulvo

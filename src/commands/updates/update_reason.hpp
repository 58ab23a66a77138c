// Why a step of the update path gave up: the sentence the user reads, and the technical cause
// behind it, which goes to the diagnostic log instead of the window.
#pragma once

#include <string>

namespace ulvo {

struct UpdateReason {
    std::string text;    // in the user's language
    std::string detail;  // the library's or the server's own words, for the log
};

}  // namespace ulvo

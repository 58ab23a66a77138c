// Keeps secrets out of the diagnostic log. Entries carry addresses with signed queries, request
// headers with cookies and settings with passwords; none of that may reach the file.
#pragma once

#include <string>
#include <string_view>

#include "platform/json.hpp"

namespace ulvo {

inline constexpr std::string_view kRedacted = "[redacted]";

// Whether a member of this name holds a secret (cookie, authorization, password, token, csrf in
// any case, anywhere in the name).
bool is_secret_key(std::string_view key);

// Drops the query and the user-info of every http(s) address in the text. A text that is itself
// JSON (the UI sends records as JSON texts) is redacted member by member and written back only
// when something changed, so harmless texts stay byte for byte as they were.
std::string redact_text(std::string_view text);

// Redacts a whole entry in place: secret members become "[redacted]", texts go through
// redact_text.
void redact_entry(Json& entry);

}  // namespace ulvo

// Keeps secrets out of the diagnostic log. Entries carry addresses with signed queries, request
// headers with cookies and settings with passwords; none of that may reach the file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/json.hpp"

namespace ulvo {

inline constexpr std::string_view kRedacted = "[redacted]";

// Whether a member of this name holds a secret: any case, its name contains token, secret,
// password, passwd, passphrase, pwd, auth, cookie, csrf, credential or signature; ends in apikey,
// accesskey, privatekey, sessionkey, sessdata, sessid or a site's session cookie (sessionid,
// JSESSIONID; the player's own "sessionId" is not one); or is exactly key, vkey, pass, sign, sig,
// jwt, otp, sid or music_u.
bool is_secret_key(std::string_view key);

// Whether this name with this value holds a secret: a secret key, or "code" carrying anything but
// one of the app's own failure codes (a word such as "timeout" or a short number such as an HTTP
// status), which is how an authorisation code travels.
bool is_secret_pair(std::string_view key, std::string_view value);

// Drops the query of every address whatever its scheme (and with none: "127.0.0.1:5555/?t=1"),
// plain or percent-encoded, and the user-info of every address, with a scheme or without
// ("alice:pw@host", also with blanks in the password); replaces the values of secret "name=value"
// pairs (also percent-encoded), of header-like "Name: value" credentials (also with a full-width
// separator, "token：<value>", or the value on the next line), of "Bearer" and "auth_code"
// credentials, of a password said in words ("password <rest of the line>", "Password \"<value>\"",
// "密码 <value>", "密码=<value>", "password" and the value on a later line), of "Basic" ones that
// decode to "user:password", of a path segment after a secret name ("/token/<value>") and the body
// of a PEM private key block. A text that is itself JSON (the UI sends records as JSON texts) is
// redacted member by member and written back only when something changed, so harmless texts stay
// byte for byte as they were.
std::string redact_text(std::string_view text);

// Redacts a whole entry in place: secret members become "[redacted]", texts go through
// redact_text.
void redact_entry(Json& entry);

// The same, and every occurrence of a live secret (the relay's token, a password the user stored)
// in any text is replaced too: as it is, percent-encoded, or escaped inside a JSON text.
void redact_entry(Json& entry, const std::vector<std::string>& live_secrets);

}  // namespace ulvo

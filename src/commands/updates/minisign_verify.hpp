// Checks a package against a minisign signature and public key: the key id, the signature over
// the package (plain or BLAKE2b-prehashed), the global signature over the trusted comment, and
// that the trusted comment names the version being installed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "commands/updates/update_reason.hpp"

namespace ulvo {

// `signature` and `public_key` are the base64 texts of a ".minisig" file and of a public key
// file, as the release manifest and the build carry them. Why it is refused, or nullopt when sound.
std::optional<UpdateReason> verify_minisign(std::string_view package, std::string_view signature,
                                            std::string_view public_key, std::string_view version);

// Whether a trusted comment names this version ("version:<text>" as one of its fields).
bool trusted_comment_names_version(std::string_view comment, std::string_view version);

}  // namespace ulvo

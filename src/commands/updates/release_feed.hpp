// The release manifest ("latest.json"): the announced version, its notes and, for this platform,
// the package address and its minisign signature.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "commands/updates/update_reason.hpp"

namespace ulvo {

// The manifest's key for the packages of this platform.
inline constexpr std::string_view kReleaseTarget = "linux-x86_64";

struct Release {
    std::string version;
    std::string notes;
    std::string package_address;
    std::string signature;
};

// The release, or the reason the document is not a usable manifest.
std::variant<Release, UpdateReason> parse_release_manifest(std::string_view document);

// The notes as lines: split at line feeds, a carriage return before one removed, blank lines
// dropped, every other line unchanged.
std::vector<std::string> change_log_lines(std::string_view notes);

}  // namespace ulvo

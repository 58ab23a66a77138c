// Version order of releases: semantic-version precedence, with a byte order for texts that are
// not semantic versions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ulvo {

struct SemanticVersion {
    unsigned long long major = 0, minor = 0, patch = 0;
    std::vector<std::string> pre_release;  // dot-separated identifiers
    std::string build;
};

std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

// Whether a is higher than b.
bool version_is_higher(std::string_view a, std::string_view b);

}  // namespace ulvo

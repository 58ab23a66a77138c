// Which partial download may be continued: the validator of the reply its bytes came from, kept
// with the file, and the rules that make a validator strong enough to prove the server still
// holds the very same bytes.
#pragma once

#include <optional>
#include <string>

namespace ulvo {

// The validator stored with a partial file, when it has one that can be sent back as a header and
// the file is still the size and modification time its last run left it at.
std::optional<std::string> stored_validator(const std::string& path);

// Keeps the validator with a file that is begun again, or drops an older one when there is none.
void store_validator(const std::string& path, const std::optional<std::string>& validator);

// Notes the size and modification time a run left its partial file at, once the file is closed.
void record_partial_extent(const std::string& path);

// The validator of a reply that a later resume may rely on: a strong entity tag, or where the
// reply has no tag at all, a modification time the reply was dated at least a minute after.
std::optional<std::string> strong_validator(const std::optional<std::string>& etag,
                                            const std::optional<std::string>& last_modified,
                                            const std::optional<std::string>& date);

// Whether a reply carries the very validator stored with the partial file.
bool carries_validator(const std::string& stored, const std::optional<std::string>& etag,
                       const std::optional<std::string>& last_modified);

}  // namespace ulvo

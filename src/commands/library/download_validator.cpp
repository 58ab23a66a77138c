#include "commands/library/download_validator.hpp"

#include <curl/curl.h>
#include <sys/xattr.h>

namespace ulvo {

namespace {

constexpr const char* kValidatorAttribute = "user.ulvo.download-validator";

// The attribute is the app's own, but a clumsy hand may have set it: it goes into a header line.
bool sendable(const std::string& value) {
    for (unsigned char c : value)
        if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
    return !value.empty();
}

// A quoted opaque tag without the weak mark: only such a tag names one exact version of the bytes.
bool is_strong_etag(const std::string& tag) {
    if (tag.size() < 2 || tag.front() != '"' || tag.back() != '"') return false;
    for (size_t i = 1; i + 1 < tag.size(); ++i) {
        const auto c = static_cast<unsigned char>(tag[i]);
        if (c == '"' || c <= 0x20 || c == 0x7F) return false;
    }
    return true;
}

// A file changed twice within its last second would carry the same modification time both times;
// a reply dated a second or more later rules that out.
bool is_strong_date(const std::string& last_modified, const std::optional<std::string>& date) {
    if (!date) return false;
    const time_t modified = curl_getdate(last_modified.c_str(), nullptr);
    const time_t dated = curl_getdate(date->c_str(), nullptr);
    return modified != -1 && dated != -1 && dated - modified >= 1;
}

}  // namespace

std::optional<std::string> stored_validator(const std::string& path) {
    char buffer[512];
    const ssize_t length = ::getxattr(path.c_str(), kValidatorAttribute, buffer, sizeof buffer);
    if (length <= 0) return std::nullopt;
    std::string validator(buffer, size_t(length));
    if (!sendable(validator)) return std::nullopt;
    return validator;
}

void store_validator(const std::string& path, const std::optional<std::string>& validator) {
    if (validator)
        ::setxattr(path.c_str(), kValidatorAttribute, validator->data(), validator->size(), 0);
    else
        ::removexattr(path.c_str(), kValidatorAttribute);
}

std::optional<std::string> strong_validator(const std::optional<std::string>& etag,
                                            const std::optional<std::string>& last_modified,
                                            const std::optional<std::string>& date) {
    // A weak tag says equal versions may differ in their bytes; a date must not stand in for it.
    if (etag) return is_strong_etag(*etag) ? etag : std::nullopt;
    if (last_modified && is_strong_date(*last_modified, date)) return last_modified;
    return std::nullopt;
}

bool carries_validator(const std::string& stored, const std::optional<std::string>& etag,
                       const std::optional<std::string>& last_modified) {
    // A tag is always quoted and a date never is.
    const auto& answered = !stored.empty() && stored.front() == '"' ? etag : last_modified;
    return answered == stored;
}

}  // namespace ulvo

#include "commands/library/download_validator.hpp"

#include <curl/curl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cinttypes>
#include <cstdio>

namespace ulvo {

namespace {

constexpr const char* kValidatorAttribute = "user.ulvo.download-validator";
constexpr const char* kExtentAttribute = "user.ulvo.download-extent";
// HTTP's rule for a modification time that may stand for one exact version of the bytes.
constexpr time_t kStrongDateGapSeconds = 60;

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

// A file changed twice within one second carries the same modification time both times, and a
// server's clock may be off by some seconds: only a reply dated a minute or more after the
// modification time rules that out.
bool is_strong_date(const std::string& last_modified, const std::optional<std::string>& date) {
    if (!date) return false;
    const time_t modified = curl_getdate(last_modified.c_str(), nullptr);
    const time_t dated = curl_getdate(date->c_str(), nullptr);
    return modified != -1 && dated != -1 && dated - modified >= kStrongDateGapSeconds;
}

// The file's size and modification time to the nanosecond, as text; empty when it is no regular file.
std::string extent_of(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
    char text[64];
    std::snprintf(text, sizeof text, "%" PRIdMAX " %" PRIdMAX ".%09ld", intmax_t(info.st_size),
                  intmax_t(info.st_mtim.tv_sec), long(info.st_mtim.tv_nsec));
    return text;
}

// A partial file grown, cut or edited since its run ended no longer holds just the bytes the
// validator's reply began: continuing it would mix another content into the download.
bool unchanged_since_its_run(const std::string& path) {
    char buffer[64];
    const ssize_t length = ::getxattr(path.c_str(), kExtentAttribute, buffer, sizeof buffer);
    if (length <= 0) return false;
    const std::string now = extent_of(path);
    return !now.empty() && now == std::string(buffer, size_t(length));
}

}  // namespace

std::optional<std::string> stored_validator(const std::string& path) {
    char buffer[512];
    const ssize_t length = ::getxattr(path.c_str(), kValidatorAttribute, buffer, sizeof buffer);
    if (length <= 0) return std::nullopt;
    std::string validator(buffer, size_t(length));
    if (!sendable(validator) || !unchanged_since_its_run(path)) return std::nullopt;
    return validator;
}

void store_validator(const std::string& path, const std::optional<std::string>& validator) {
    ::removexattr(path.c_str(), kExtentAttribute);
    if (validator)
        ::setxattr(path.c_str(), kValidatorAttribute, validator->data(), validator->size(), 0);
    else
        ::removexattr(path.c_str(), kValidatorAttribute);
}

void record_partial_extent(const std::string& path) {
    const std::string extent = extent_of(path);
    if (extent.empty()) return;
    ::setxattr(path.c_str(), kExtentAttribute, extent.data(), extent.size(), 0);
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

/*
 * Parses version text into a SemanticVersion and orders two versions by it. parse_semantic_version
 * first cuts the build metadata after the first '+', then the pre-release after the first '-' of
 * what is left, and finally requires exactly three numeric core fields. version_is_higher compares
 * two versions in this order: major, minor and patch, then the pre-release identifiers, then the
 * build text. When either side does not parse, it falls back to a byte comparison of the raw
 * texts.
 */
#include "commands/updates/update_version.hpp"

#include <charconv>

namespace ulvo {

namespace {

bool is_numeric(std::string_view text) {
    // Empty is not numeric, so an empty dot-separated field never passes as a number.
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// Only ASCII letters, digits and '-' are allowed, and empty fails, so "1.0.0-a..b" and "1.0.0+"
// are rejected.
bool is_identifier(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-')) return false;
    return true;
}

std::optional<unsigned long long> core_number(std::string_view text) {
    // "0" is allowed but "01" is not. A value past unsigned long long makes from_chars report an
    // error, which also gives nullopt.
    if (!is_numeric(text) || (text.size() > 1 && text.front() == '0')) return std::nullopt;
    unsigned long long value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::vector<std::string_view> split_dots(std::string_view text) {
    // There is always at least one part: "" gives [""], and "a." gives ["a", ""]. The empty parts
    // then fail the identifier and number checks.
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        size_t dot = text.find('.', start);
        parts.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) return parts;
        start = dot + 1;
    }
}

// Numeric identifiers sort below alphanumeric ones and by value among themselves.
int compare_identifier(const std::string& a, const std::string& b) {
    // The length-first order is correct only because numeric pre-release identifiers never carry
    // leading zeros, which parse rejects. For example, "9" has length 1 and "10" has length 2, so
    // the result is -1.
    const bool a_number = is_numeric(a), b_number = is_numeric(b);
    if (a_number && b_number) {
        if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
        return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
    }
    if (a_number != b_number) return a_number ? -1 : 1;
    const int order = a.compare(b);
    return order < 0 ? -1 : (order == 0 ? 0 : 1);
}

int compare_pre_release(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    // A release sorts after any of its pre-releases.
    if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? 1 : -1);
    // On an equal common prefix the shorter list is lower, so [alpha] sorts below [alpha, 1].
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (int order = compare_identifier(a[i], b[i])) return order;
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

int compare_versions(const SemanticVersion& a, const SemanticVersion& b) {
    for (auto [x, y] : {std::pair{a.major, b.major}, std::pair{a.minor, b.minor}, std::pair{a.patch, b.patch}})
        if (x != y) return x < y ? -1 : 1;
    if (int order = compare_pre_release(a.pre_release, b.pre_release)) return order;
    // Build metadata is the last key of the order, compared as text.
    const int order = a.build.compare(b.build);
    return order < 0 ? -1 : (order == 0 ? 0 : 1);
}

}  // namespace

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
    SemanticVersion version;
    // The '+' is cut first so that a hyphen inside build metadata is never read as the pre-release
    // start. For example, "1.2.3-rc.1+b-5" gives build "b-5", pre-release ["rc", "1"] and core 1,
    // 2, 3.
    if (auto plus = text.find('+'); plus != std::string_view::npos) {
        version.build = std::string(text.substr(plus + 1));
        for (auto part : split_dots(version.build))
            if (!is_identifier(part)) return std::nullopt;
        text = text.substr(0, plus);
    }
    if (auto hyphen = text.find('-'); hyphen != std::string_view::npos) {
        // Only the first hyphen splits, so "1.0.0-x-y" has the single identifier "x-y".
        for (auto part : split_dots(text.substr(hyphen + 1))) {
            if (!is_identifier(part) || (is_numeric(part) && part.size() > 1 && part.front() == '0'))
                return std::nullopt;
            version.pre_release.emplace_back(part);
        }
        text = text.substr(0, hyphen);
    }
    const auto core = split_dots(text);
    if (core.size() != 3) return std::nullopt;
    auto major = core_number(core[0]), minor = core_number(core[1]), patch = core_number(core[2]);
    if (!major || !minor || !patch) return std::nullopt;
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

bool version_is_higher(std::string_view a, std::string_view b) {
    auto parsed_a = parse_semantic_version(a), parsed_b = parse_semantic_version(b);
    if (parsed_a && parsed_b) return compare_versions(*parsed_a, *parsed_b) > 0;
    // This is a plain byte order. For example, "v2" is higher than "v10" because '2' sorts after
    // '1'.
    return a.compare(b) > 0;
}

}  // namespace ulvo

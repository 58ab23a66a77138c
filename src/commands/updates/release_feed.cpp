/*
 * Turns the manifest text into a Release, using only the entry under kReleaseTarget, and splits
 * the notes into display lines. Each missing or mistyped required field ends the parse with its
 * own UpdateReason.
 */
#include "commands/updates/release_feed.hpp"

#include "platform/json.hpp"

namespace ulvo {

std::variant<Release, UpdateReason> parse_release_manifest(std::string_view document) {
    const std::string platform(kReleaseTarget);
    auto json = Json::parse(document, nullptr, false);
    if (!json.is_object())
        return UpdateReason{"发布信息不是有效的 JSON 对象", "the release manifest is not a JSON object"};
    Release release;
    auto version = json.find("version");
    // Only a non-empty string is required here; whether it is a semantic version is left to the
    // caller.
    if (version == json.end() || !version->is_string() || version->get<std::string>().empty())
        return UpdateReason{"发布信息中没有版本号", "the release manifest has no version"};
    // A leading v or V is then dropped only when more follows: "V2.0.1" becomes "2.0.1", while "v"
    // stays as it is.
    release.version = version->get<std::string>();
    // Release tags are often written "v1.2.3"; the version is what follows.
    if (release.version.size() > 1 && (release.version[0] == 'v' || release.version[0] == 'V'))
        release.version.erase(0, 1);
    // Notes are optional and stay empty when absent or not a string.
    if (auto notes = json.find("notes"); notes != json.end() && notes->is_string()) release.notes = *notes;
    auto platforms = json.find("platforms");
    if (platforms == json.end() || !platforms->is_object())
        return UpdateReason{"发布信息中没有列出任何平台", "the release manifest lists no platforms"};
    auto target = platforms->find(std::string(kReleaseTarget));
    if (target == platforms->end() || !target->is_object())
        return UpdateReason{"发布信息中没有本平台（" + platform + "）的安装包",
                            "the release manifest has no package for " + platform};
    auto url = target->find("url");
    auto signature = target->find("signature");
    if (url == target->end() || !url->is_string() || signature == target->end() || !signature->is_string())
        return UpdateReason{"发布信息中本平台的安装包缺少下载地址或签名",
                            "the release manifest's package for " + platform + " lacks its url or signature"};
    release.package_address = *url;
    release.signature = *signature;
    return release;
}

std::vector<std::string> change_log_lines(std::string_view notes) {
    std::vector<std::string> lines;
    while (true) {
        const size_t end = notes.find('\n');
        std::string_view line = notes.substr(0, end);
        // A carriage return is removed only before a line feed; a final line without one keeps a
        // trailing "\r".
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Whitespace-only lines are dropped and other lines keep their spaces: "a\r\n\n  \nb"
        // gives "a" and "b", and empty notes give no lines.
        if (line.find_first_not_of(" \t\r\f\v") != std::string_view::npos) lines.emplace_back(line);
        if (end == std::string_view::npos) return lines;
        notes.remove_prefix(end + 1);
    }
}

}  // namespace ulvo

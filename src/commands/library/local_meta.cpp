#include "commands/library/local_meta.hpp"

#include "commands/library/cover_cache.hpp"
#include "commands/library/local_scan.hpp"
#include "commands/library/local_tags.hpp"
#include "lib/byte_path.hpp"
#include "lib/host_state.hpp"

namespace ulvo {

namespace {

std::vector<std::string> text_list(const Args& args, std::string_view key) {
    if (!args.has(key)) return {};
    return args.raw(key).get<std::vector<std::string>>();
}

Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// Runs as a task, not on the main thread: a large library takes seconds to walk, and every window
// would freeze meanwhile.
CommandResult local_scan_dir(const Args& args, const CommandContext&) {
    auto outcome =
        local::scan_folder(args.text("folderPath"), text_list(args, "excludedPaths"), text_list(args, "extensions"));
    if (outcome.error) return CommandResult::failure(*outcome.error);
    Json list = Json::array();
    for (auto& file : outcome.files)
        list.push_back({{"path", std::move(file.path)}, {"size", file.size}, {"mtime", file.mtime_ms}});
    return CommandResult::success(std::move(list));
}

CommandResult local_parse_meta(const Args& args, const CommandContext&) {
    const auto outcome = local::read_audio_meta(resolve_text_path(args.text("filePath")));
    if (!outcome.meta) return CommandResult::failure(outcome.error);
    const auto& meta = *outcome.meta;
    return CommandResult::success({{"title", optional_text(meta.title)},
                                   {"artist", optional_text(meta.artist)},
                                   {"album", optional_text(meta.album)},
                                   {"duration", meta.duration ? Json(*meta.duration) : Json(nullptr)}});
}

CommandResult local_export_cover(const Args& args, const CommandContext& ctx) {
    const auto outcome = local::export_cover(ctx.host.paths().cache / "covers", args.text("filePath"));
    if (!outcome.ok) return CommandResult::failure(outcome.error);
    return CommandResult::success(optional_text(outcome.path));
}

CommandResult local_read_lyric(const Args& args, const CommandContext&) {
    const auto outcome = local::read_embedded_lyric(resolve_text_path(args.text("filePath")));
    if (!outcome.ok) return CommandResult::failure(outcome.error);
    return CommandResult::success(optional_text(outcome.lyric));
}

}  // namespace

std::vector<CommandRow> local_meta_commands() {
    return {
        {.name = "local_scan_dir",
         .args = {required_arg("folderPath", ArgType::Text), optional_arg("excludedPaths", ArgType::TextList),
                  optional_arg("extensions", ArgType::TextList)},
         .runs = Runs::Task,
         .handler = local_scan_dir},
        {.name = "local_parse_meta",
         .args = {required_arg("filePath", ArgType::Text)},
         .runs = Runs::Task,
         .handler = local_parse_meta},
        {.name = "local_export_cover",
         .args = {required_arg("filePath", ArgType::Text)},
         .runs = Runs::Task,
         .handler = local_export_cover},
        {.name = "local_read_lyric",
         .args = {required_arg("filePath", ArgType::Text)},
         .runs = Runs::Task,
         .handler = local_read_lyric},
    };
}

}  // namespace ulvo

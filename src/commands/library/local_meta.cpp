#include "commands/library/local_meta.hpp"

#include <algorithm>
#include <atomic>
#include <thread>

#include "commands/library/cover_cache.hpp"
#include "commands/library/local_scan.hpp"
#include "commands/library/local_tags.hpp"
#include "commands/library/tag_requests.hpp"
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

// Bounds one answer of the batch parse (a few hundred bytes per file), far below what a reply may
// carry, and the time one call holds its workers.
constexpr size_t kMaxPathsPerBatch = 1000;
// Enough to keep tag reading ahead of the page on a desktop, few enough to leave cores to the
// windows and the audio.
constexpr unsigned kMaxParseThreads = 4;
constexpr size_t kFilesPerParseThread = 16;

Json meta_json(const local::AudioMeta& meta) {
    return {{"title", optional_text(meta.title)},
            {"artist", optional_text(meta.artist)},
            {"album", optional_text(meta.album)},
            {"duration", meta.duration ? Json(*meta.duration) : Json(nullptr)}};
}

// A read that timed out says so apart from its text: the page tries such a file again only later.
Json error_json(const local::MetaOutcome& outcome) {
    Json error{{"error", outcome.error}};
    if (outcome.timed_out) error["timedOut"] = true;
    return error;
}

TagWorkers& workers(const CommandContext& ctx) { return ctx.host.get<TagState>().workers; }

CommandResult local_parse_meta(const Args& args, const CommandContext& ctx) {
    const auto outcome = local::ask_audio_meta(workers(ctx), resolve_text_path(args.text("filePath")));
    if (!outcome.meta) return CommandResult::failure(outcome.error);
    return CommandResult::success(meta_json(*outcome.meta));
}

// Every file is read exactly as by `local_parse_meta`; each thread keeps one worker busy with a
// batch of files at a time.
std::vector<Json> parse_all(TagWorkers& workers, const std::vector<std::string>& paths) {
    std::vector<Json> results(paths.size());
    std::atomic<size_t> next{0};
    const size_t per_request = std::min(local::kMaxFilesPerRequest, kFilesPerParseThread);
    auto work = [&] {
        for (size_t at = next.fetch_add(per_request); at < paths.size(); at = next.fetch_add(per_request)) {
            const size_t end = std::min(paths.size(), at + per_request);
            try {
                std::vector<std::string> batch;
                for (size_t i = at; i < end; ++i) batch.push_back(resolve_text_path(paths[i]));
                const auto outcomes = local::ask_audio_metas(workers, batch);
                for (size_t i = at; i < end; ++i) {
                    const auto& outcome = outcomes[i - at];
                    results[i] = outcome.meta ? Json{{"meta", meta_json(*outcome.meta)}} : error_json(outcome);
                }
            } catch (const std::exception& error) {
                // An exception must not leave a helper thread: it would end the process.
                for (size_t i = at; i < end; ++i) results[i] = Json{{"error", error.what()}};
            }
        }
    };
    const size_t wanted = (paths.size() + kFilesPerParseThread - 1) / kFilesPerParseThread;
    const size_t threads = std::clamp<size_t>(
        std::min<size_t>(wanted, std::max(1U, std::thread::hardware_concurrency())), 1, kMaxParseThreads);
    std::vector<std::jthread> helpers;
    for (size_t i = 1; i < threads; ++i) helpers.emplace_back(work);
    work();
    helpers.clear();  // joins: the results are complete only now
    return results;
}

// The tags of many files in one call: with a call per file, the bridge's round trips and not the
// tag reading set the pace of a large scan. Each file answers {meta} or {error} in the order asked.
CommandResult local_parse_meta_batch(const Args& args, const CommandContext& ctx) {
    const auto paths = text_list(args, "filePaths");
    if (paths.size() > kMaxPathsPerBatch)
        return CommandResult::failure("too many files in one call (at most " + std::to_string(kMaxPathsPerBatch) + ")");
    Json results = Json::array();
    for (auto& result : parse_all(workers(ctx), paths)) results.push_back(std::move(result));
    return CommandResult::success(std::move(results));
}

CommandResult local_export_cover(const Args& args, const CommandContext& ctx) {
    auto& tags = workers(ctx);
    const auto outcome =
        local::export_cover(ctx.host.paths().cache / "covers", args.text("filePath"),
                            [&tags](const std::string& path) { return local::ask_embedded_picture(tags, path); });
    if (!outcome.ok) return CommandResult::failure(outcome.error);
    return CommandResult::success(optional_text(outcome.path));
}

CommandResult local_read_lyric(const Args& args, const CommandContext& ctx) {
    const auto outcome = local::ask_embedded_lyric(workers(ctx), resolve_text_path(args.text("filePath")));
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
        {.name = "local_parse_meta_batch",
         .args = {required_arg("filePaths", ArgType::TextList)},
         .runs = Runs::Task,
         .handler = local_parse_meta_batch},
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

/*
 * Moves local files to the desktop trash through GIO: move_to_trash handles one path and returns a
 * reason text on failure, and the local_trash_files command, open to the main window only and run
 * as a task, calls it for each listed path and gathers one answer object per path.
 */
#include "commands/library/trash.hpp"

#include <gio/gio.h>

#include "commands/system/fs_util.hpp"
#include "lib/byte_path.hpp"

namespace ulvo {
namespace {

constexpr std::string_view kTrashRefusal = "仅主窗口可以删除本地文件";

// One answer per path, in the order given, so one bad path never hides what happened to the rest.
CommandResult trash_files(const Args& args, const CommandContext&) {
    Json answers = Json::array();
    for (const auto& path : args.raw("filePaths")) {
        const auto text = path.get<std::string>();
        const auto error = move_to_trash(resolve_text_path(text));
        Json answer = {{"path", text}, {"success", !error}};
        // The error key appears only on failure, so a successful answer holds just path and
        // success.
        if (error) answer["error"] = *error;
        answers.push_back(std::move(answer));
    }
    return CommandResult::success(std::move(answers));
}

}  // namespace

std::optional<std::string> move_to_trash(const std::string& path) {
    if (!is_usable_path(path)) return std::string(kInvalidPath);
    GFile* file = g_file_new_for_path(path.c_str());
    GError* error = nullptr;
    const bool moved = g_file_trash(file, nullptr, &error);
    g_object_unref(file);
    if (moved) return std::nullopt;
    // g_file_trash can fail without filling error; the fallback text keeps the reason non-empty.
    std::string reason = error ? error->message : "trash failed";
    if (error) g_error_free(error);
    return reason;
}

std::vector<CommandRow> trash_commands() {
    return {
        {.name = "local_trash_files",
         .args = {required_arg("filePaths", ArgType::TextList)},
         .caller = Caller::MainOnly,
         .refusal = kTrashRefusal,
         .runs = Runs::Task,
         .handler = trash_files},
    };
}

}  // namespace ulvo

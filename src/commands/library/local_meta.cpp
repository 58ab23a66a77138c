#include "commands/library/local_meta.hpp"

namespace ulvo {

std::vector<CommandRow> local_meta_commands() {
    return {
        {.name = "local_scan_dir",
         .args = {required_arg("folderPath", ArgType::Text), optional_arg("excludedPaths", ArgType::TextList),
                  optional_arg("extensions", ArgType::TextList)}},
        {.name = "local_parse_meta", .args = {required_arg("filePath", ArgType::Text)}, .runs = Runs::Task},
        {.name = "local_export_cover", .args = {required_arg("filePath", ArgType::Text)}, .runs = Runs::Task},
        {.name = "local_read_lyric", .args = {required_arg("filePath", ArgType::Text)}, .runs = Runs::Task},
    };
}

}  // namespace ulvo

#include "commands/library/download.hpp"

namespace ulvo {

std::vector<CommandRow> download_commands() {
    return {
        {.name = "download_file",
         .args = {required_arg("taskId", ArgType::Text), required_arg("url", ArgType::Text),
                  required_arg("path", ArgType::Text), optional_arg("headers", ArgType::TextMap),
                  optional_arg("resume", ArgType::Boolean)},
         .runs = Runs::Task},
        {.name = "download_cancel", .args = {required_arg("taskId", ArgType::Text)}},
    };
}

}  // namespace ulvo

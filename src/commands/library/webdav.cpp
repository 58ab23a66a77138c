#include "commands/library/webdav.hpp"

namespace ulvo {

std::vector<CommandRow> webdav_commands() {
    return {
        {.name = "webdav_test",
         .args = {required_arg("url", ArgType::Text), required_arg("username", ArgType::Text),
                  required_arg("password", ArgType::Text)},
         .runs = Runs::Task},
        {.name = "webdav_put",
         .args = {required_arg("url", ArgType::Text), required_arg("username", ArgType::Text),
                  required_arg("password", ArgType::Text), required_arg("path", ArgType::Text),
                  required_arg("content", ArgType::Text)},
         .runs = Runs::Task},
        {.name = "webdav_get",
         .args = {required_arg("url", ArgType::Text), required_arg("username", ArgType::Text),
                  required_arg("password", ArgType::Text), required_arg("path", ArgType::Text)},
         .runs = Runs::Task},
    };
}

}  // namespace ulvo

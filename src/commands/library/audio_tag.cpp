#include "commands/library/audio_tag.hpp"

namespace ulvo {

std::vector<CommandRow> audio_tag_commands() {
    return {
        {.name = "write_audio_meta",
         .args = {required_arg("filePath", ArgType::Text), optional_arg("coverUrl", ArgType::Text),
                  optional_arg("lyrics", ArgType::Text)},
         .runs = Runs::Task},
    };
}

}  // namespace ulvo

#include "commands/playback/desktop_media.hpp"

#include "lib/host_state.hpp"

namespace ulvo {

namespace {

constexpr std::string_view kMediaRefusal = "仅主窗口可以更新系统播放状态";

}  // namespace

void start_media_controls(HostState&) {}

std::vector<CommandRow> desktop_media_commands() {
    return {
        {.name = "desktop_media_update",
         .args = {required_arg("state", ArgType::Record)},
         .caller = Caller::MainOnly,
         .refusal = kMediaRefusal},
    };
}

}  // namespace ulvo

#include "commands/updates/updater.hpp"

namespace ulvo {

namespace {

constexpr std::string_view kUpdateRefusal = "仅主窗口可管理应用更新";

}  // namespace

std::vector<CommandRow> updater_commands() {
    return {
        {.name = "check_app_update", .caller = Caller::MainOnly, .refusal = kUpdateRefusal, .runs = Runs::Task},
        {.name = "download_app_update",
         .args = {required_arg("version", ArgType::Text)},
         .caller = Caller::MainOnly,
         .refusal = kUpdateRefusal,
         .runs = Runs::Task},
        {.name = "install_app_update",
         .args = {required_arg("version", ArgType::Text)},
         .caller = Caller::MainOnly,
         .refusal = kUpdateRefusal,
         .runs = Runs::Task},
    };
}

}  // namespace ulvo

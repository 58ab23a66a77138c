// The update state machine behind the three update commands: check the feed through the mirrors
// and directly, download the pending release's package with progress and keep it only once its
// signature is sound, and verify it again before it is put in place.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/updates/release_addresses.hpp"
#include "commands/updates/release_feed.hpp"
#include "commands/updates/update_reason.hpp"
#include "lib/command.hpp"

namespace ulvo {

struct PendingUpdate {
    Release release;
    std::vector<std::string> headers;  // the request settings it was found with
};

// Held through a whole check, download or install (taken only by trying: a second one fails at
// once), and the pending release with the package verified for it.
struct AppUpdateState {
    std::mutex busy;
    std::optional<PendingUpdate> pending;
    std::shared_ptr<const std::string> package;  // present only once its signature passed
};

struct UpdateSettings {
    std::string running_version;
    std::string public_key;  // base64 of a minisign public key file; empty: not configured
    ReleaseAddresses addresses;
    std::optional<std::string> proxy;
    std::chrono::seconds connect_timeout{10};
    std::chrono::seconds silence_timeout{30};
    // A check must end, or the update lock would be held forever by a server that trickles.
    std::chrono::seconds check_timeout{120};
    std::chrono::seconds download_timeout{600};
    uint64_t max_manifest_bytes = 1 << 20;
    uint64_t max_package_bytes = uint64_t(512) << 20;
    // Told of every reason a step gave up ("check", "download" or "install"), the candidate's
    // address prefix where there is one: the window shows the reason's text, the log its detail.
    std::function<void(std::string_view step, std::string_view candidate, const UpdateReason&)> log_reason;
};

inline constexpr std::string_view kUpdateBusy = "正在处理更新，请稍后重试";
inline constexpr std::string_view kUpdateChanged = "更新信息已变化，请重新检查更新";
inline constexpr std::string_view kKeyMissing = "此构建尚未配置更新签名公钥，应用内更新暂不可用";

using ProgressSink = std::function<void(const Json&)>;
// Puts the verified program in place; why it could not, on failure.
using ProgramInstaller = std::function<std::optional<UpdateReason>(std::string_view program)>;

CommandResult check_for_update(AppUpdateState& state, const UpdateSettings& settings);
CommandResult download_update(AppUpdateState& state, const UpdateSettings& settings, const std::string& version,
                              const ProgressSink& progress);
// Success means the program is in place and the application should restart.
CommandResult install_update(AppUpdateState& state, const UpdateSettings& settings, const std::string& version,
                             const ProgramInstaller& put_in_place);

}  // namespace ulvo

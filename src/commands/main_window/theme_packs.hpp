// Installing theme packs: from an archive file, from an archive downloaded by the page (checked
// against the digest the store lists), or by copying a folder. Each install writes into a fresh,
// randomly named folder below "ulvo-player-themepacks" and answers that folder's path; a failed
// install leaves nothing behind.
#pragma once

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lib/command.hpp"
#include "lib/host_state.hpp"

namespace ulvo {

inline constexpr const char* kThemePackFolderName = "ulvo-player-themepacks";
inline constexpr const char* kDigestMismatch = "Theme pack digest mismatch";
inline constexpr const char* kDigestMissing = "Theme pack digest missing";

// The launch option that starts the app with the default look, whatever pack is selected: the way
// back from a pack that hides the page. The pack stays installed.
inline constexpr const char* kDefaultLookOption = "default-theme";
// Tells a running main window to return to the default look (a later launch gave the option).
inline constexpr const char* kDefaultLookEvent = "themepack-default-look";

// Whether this start was asked for the default look; the main window's page takes it once.
struct DefaultLookRequest {
    std::atomic<bool> pending{false};
};

// A later launch handed over the option: the running main window returns to the default look.
void on_default_look_option(HostState& host);

// The new pack folder, or the reason nothing was installed.
using PackInstall = std::variant<std::filesystem::path, std::string>;

PackInstall install_pack_archive(const std::filesystem::path& packs_root, std::string_view archive);
// Copies regular files and folders down to five levels below `source`; links and special files
// are skipped, never followed.
PackInstall install_pack_folder(const std::filesystem::path& packs_root, const std::filesystem::path& source);
// Whether `archive` has the SHA-256 digest given as hexadecimal text (either case).
bool digest_matches(std::string_view archive, std::string_view sha256_hex);

// The module's command rows, in table order.
std::vector<CommandRow> theme_pack_commands();

}  // namespace ulvo

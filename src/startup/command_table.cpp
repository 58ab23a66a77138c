/*
 * Builds the host's single command table by joining the rows that each command area returns. The
 * order of the list below is the order of the rows in the result.
 */
#include "startup/command_table.hpp"

#include "commands/account/netease.hpp"
#include "commands/aux_windows/lyric_window.hpp"
#include "commands/config/app_config.hpp"
#include "commands/diagnostics/diagnostics.hpp"
#include "commands/library/audio_tag.hpp"
#include "commands/library/download.hpp"
#include "commands/library/local_meta.hpp"
#include "commands/library/trash.hpp"
#include "commands/library/webdav.hpp"
#include "commands/main_window/main_window.hpp"
#include "commands/main_window/theme_packs.hpp"
#include "commands/network/http_proxy.hpp"
#include "commands/network/network.hpp"
#include "commands/network/pictures.hpp"
#include "commands/playback/desktop_media.hpp"
#include "commands/playback/forwarder.hpp"
#include "commands/radio/radio.hpp"
#include "commands/system/dialog.hpp"
#include "commands/system/fs_util.hpp"
#include "commands/system/global_context.hpp"
#include "commands/system/system_util.hpp"
#include "commands/updates/updater.hpp"

namespace ulvo {

std::vector<CommandRow> command_table() {
    std::vector<CommandRow> table;
    // The elements of a braced list are const, so each `rows` is its own copy of one area's
    // vector. The move iterators then move the rows out of that copy and not out of the list.
    // Adding an area means adding its function to this list.
    for (auto rows : {
             global_context_commands(), app_config_commands(),  system_util_commands(), main_window_commands(),
             lyric_window_commands(),   diagnostics_commands(), updater_commands(),     dialog_commands(),
             fs_util_commands(),        network_commands(),     picture_commands(),     http_proxy_commands(),
             radio_commands(),          forwarder_commands(),   local_meta_commands(),  trash_commands(),
             download_commands(),       audio_tag_commands(),   webdav_commands(),      netease_commands(),
             desktop_media_commands(),  theme_pack_commands(),
         })
        table.insert(table.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    // The result holds every area's rows, each area kept together and the areas in the order
    // listed above.
    return table;
}

}  // namespace ulvo

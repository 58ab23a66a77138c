/*
 * Supplies the build-time manifest data: one updater settings object made once and shared, and the
 * window list that is built afresh on each call. The window table's labels are how other code
 * finds a window; the second-launch handler looks up "main" by that label.
 */
#include "lib/manifest.hpp"

namespace ulvo {

// The function-local static is initialised once, on the first call, and the returned reference
// stays valid for the rest of the program.
const UpdaterSettings& updater_settings() {
    // The release key comes from the build setting ULVO_UPDATE_PUBKEY; empty means this build
    // offers no in-app updates.
    static const UpdaterSettings settings{.pubkey = ULVO_UPDATE_PUBKEY};
    return settings;
}

// Each call builds a new vector, so a caller may change its copy without touching later results.
std::vector<platform::WindowConfig> window_table() {
    using platform::Rgba;
    using platform::Size;
    // Only "main" starts visible and centred. "lyric" is a hidden, click-through-looking overlay:
    // transparent with a zero-alpha background, always on top, kept off the taskbar and with no
    // close, minimise or maximise. "minimode" starts hidden, cannot be resized and leaves its
    // minimum size and background unset.
    return {
        {
            .label = "main",
            .page = "/mainWindow.html",
            .title = "UlvoPlayer",
            .size = Size{1020, 690},
            .min_size = Size{900, 600},
            .centered = true,
            .visible = true,
            .focus = true,
            .resizable = true,
            .maximizable = true,
            .minimizable = true,
            .closable = true,
            .decorations = false,
            .transparent = false,
            .always_on_top = false,
            .skip_taskbar = false,
            .file_drop = false,
            .shadow = true,
            .background = Rgba{18, 18, 18, 255},
        },
        {
            .label = "lyric",
            .page = "/lyricWindow.html",
            .title = "Ulvo Lyric",
            .size = Size{800, 160},
            .min_size = Size{320, 80},
            .centered = false,
            .visible = false,
            .focus = false,
            .resizable = true,
            .maximizable = false,
            .minimizable = false,
            .closable = false,
            .decorations = false,
            .transparent = true,
            .always_on_top = true,
            .skip_taskbar = true,
            .file_drop = true,
            .shadow = false,
            .background = Rgba{0, 0, 0, 0},
        },
        {
            .label = "minimode",
            .page = "/minimodeWindow.html",
            .title = "Ulvo Mini",
            // Exactly the card: a taller, narrower window would cut the card and show nothing around it.
            .size = Size{420, 120},
            .min_size = std::nullopt,
            .centered = false,
            .visible = false,
            .focus = true,
            .resizable = false,
            .maximizable = true,
            .minimizable = true,
            .closable = true,
            .decorations = false,
            .transparent = true,
            .always_on_top = true,
            .skip_taskbar = false,
            .file_drop = true,
            .shadow = true,
            .background = std::nullopt,
        },
    };
}

}  // namespace ulvo

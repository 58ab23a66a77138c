// Pictures from the web that the UI shows (covers, avatars, theme previews): the app scheme's
// picture route asks for them here, so that the pages need no image source outside the app.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/command.hpp"

namespace ulvo {

// The media type of a raster picture, read from its first bytes; none for anything else (markup,
// SVG, scripts, text), whatever the server said it was.
std::optional<std::string> picture_type(std::string_view bytes);

// The module's command rows, in table order.
std::vector<CommandRow> picture_commands();

}  // namespace ulvo

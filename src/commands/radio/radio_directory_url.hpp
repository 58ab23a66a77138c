// The only addresses the radio request command fetches: the public station directory's JSON
// paths and the outside service's broadcast-channel API, over https on the default port.
#pragma once

#include <string_view>

namespace ulvo {

inline constexpr std::string_view kRadioDirectoryDomain = "radio-browser.info";
inline constexpr std::string_view kBroadcastApiHost = "music.163.com";

bool radio_directory_url(std::string_view url);

}  // namespace ulvo

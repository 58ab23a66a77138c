// File names on Linux are bytes, while the UI speaks JSON text. A name that is not UTF-8 must
// still reach the file it names (to play, parse or export its cover), so such bytes travel as
// characters of a private-use block that the host turns back into the same bytes.
#pragma once

#include <string>
#include <string_view>

namespace ulvo {

// Text for a path: valid UTF-8 is kept; every other byte 0x80-0xFF becomes U+EF80 + (byte - 0x80).
// A name that itself holds such a character has that character's bytes escaped the same way, so
// `path_from_text(path_to_text(p)) == p` for every byte path.
std::string path_to_text(std::string_view bytes);

// The bytes a text path names: each U+EF80-U+EFFF character becomes its byte. Text without
// such characters is returned unchanged.
std::string path_from_text(std::string_view text);

// What the user sees for a path text: escaped bytes become U+FFFD.
std::string path_display_text(std::string_view text);

// The file a text path from the UI names: its bytes when that file exists, the text as it is when
// that one exists (a path that came from elsewhere and holds such characters literally). When
// neither does yet (a file about to be written), the spelling whose folder exists; else the bytes.
std::string resolve_text_path(const std::string& text);

}  // namespace ulvo

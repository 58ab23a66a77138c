// The texts of an ID3v1 tag. The format names no encoding: Latin-1 by its own rules, but older
// Chinese rips carry GBK there, and some taggers UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace ulvo::local {

// One field (up to its first zero byte) as UTF-8: UTF-8 when the bytes are that; GBK when every
// byte past ASCII pairs with the next into a double-byte character of the upper plane (where all
// of GB2312 lies, and where Latin-1 words seldom put two accented letters side by side); Latin-1
// otherwise.
std::string id3v1_text(std::string_view field);

// Makes the tag library read every ID3v1 field with `id3v1_text`, for reads and writes alike.
void read_id3v1_texts_as_written();

}  // namespace ulvo::local

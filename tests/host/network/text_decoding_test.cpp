/*
 * Checks decode_http_text, which turns a response body into UTF-8 using a byte-order mark or the
 * charset in a Content-Type value, and encoding_for_label, which maps charset labels to encoding
 * names.
 */
#include "commands/network/text_decoding.hpp"

#include <gtest/gtest.h>

namespace ulvo {
namespace {

std::vector<uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

struct DecodeCase {
    const char* name;
    std::string body;
    const char* content_type;
    std::string expected;
};

class DecodeHttpText : public ::testing::TestWithParam<DecodeCase> {};

// The byte-vector and string overloads must give identical results for every case.
TEST_P(DecodeHttpText, Decodes) {
    const auto& c = GetParam();
    EXPECT_EQ(decode_http_text(bytes(c.body), c.content_type), c.expected);
    EXPECT_EQ(decode_http_text(std::string(c.body), c.content_type), c.expected);
}

// The cases show a byte-order mark overrides any declared charset. A charset is only honoured
// after a media type, so a bare "charset=gbk" is read as UTF-8, and an unknown label also falls
// back to UTF-8. Invalid sequences become replacement characters instead of failing. Each instance
// is named by its case's name field.
INSTANTIATE_TEST_SUITE_P(
    Charsets, DecodeHttpText,
    ::testing::Values(
        DecodeCase{"gbk_label", "\xC4\xE3\xBA\xC3", "text/plain; charset=GBK", "你好"},
        DecodeCase{"gb2312_quoted_label", "\xC4\xE3\xBA\xC3", "text/html;charset=\"gb2312\"", "你好"},
        DecodeCase{"gb18030_four_byte", "\x81\x30\x81\x30", "text/plain; charset=gbk", "\xC2\x80"},
        DecodeCase{"latin1_means_windows_1252", "\x80\x81", "text/plain; charset=latin1", "\xE2\x82\xAC\xC2\x81"},
        DecodeCase{"unknown_label_is_utf8", "\xE4\xBD\xA0", "text/plain; charset=klingon", "你"},
        DecodeCase{"no_media_type_is_utf8", "\xE4\xBD\xA0", "charset=gbk", "你"},
        DecodeCase{"utf8_bom_removed", "\xEF\xBB\xBFok", "text/plain; charset=gbk", "ok"},
        DecodeCase{"utf16le_bom_wins", std::string("\xFF\xFEh\0i\0", 6), "text/plain; charset=utf-8", "hi"},
        DecodeCase{"utf16be_bom", std::string("\xFE\xFF\0h\xD8\x3D\xDE\x00", 8), "", "h\xF0\x9F\x98\x80"},
        DecodeCase{"malformed_utf8_replaced", "a\xC3(\xE2\x82", "", "a\xEF\xBF\xBD(\xEF\xBF\xBD"},
        DecodeCase{"malformed_gbk_replaced", "\xC4\xE3\xFF", "text/plain; charset=gbk", "你\xEF\xBF\xBD"}),
    [](const auto& info) { return info.param.name; });

TEST(EncodingLabels, FollowTheWhatwgTable) {
    // Labels match after trimming whitespace and ignoring case; a label with no entry, such as
    // utf-32, yields nullopt rather than a fallback.
    EXPECT_EQ(encoding_for_label(" GBK "), "gb18030");
    EXPECT_EQ(encoding_for_label("ascii"), "windows-1252");
    EXPECT_EQ(encoding_for_label("utf-16"), "UTF-16LE");
    EXPECT_EQ(encoding_for_label("utf-32"), std::nullopt);
}

}  // namespace
}  // namespace ulvo

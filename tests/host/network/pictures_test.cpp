#include "commands/network/pictures.hpp"

#include <gtest/gtest.h>

#include <string>

namespace ulvo {
namespace {

using namespace std::string_literals;

struct TypeCase {
    const char* name;
    std::string bytes;
    const char* type;  // nullptr: refused
};

TEST(PictureType, IsReadFromTheBytesAndRefusesEverythingButRasterPictures) {
    const TypeCase cases[] = {
        {"png", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s, "image/png"},
        {"jpeg", "\xff\xd8\xff\xe0\0\x10JFIF"s, "image/jpeg"},
        {"gif", "GIF89a\x01\0\x01\0"s, "image/gif"},
        {"webp", "RIFF\x24\0\0\0WEBPVP8 "s, "image/webp"},
        {"avif",
         std::string("\0\0\0\x1c"
                     "ftypavif\0\0\0\0",
                     16),
         "image/avif"},
        {"icon", "\0\0\1\0\1\0\x10\x10"s, "image/x-icon"},
        {"svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"><script>x()</script></svg>", nullptr},
        {"html", "<!doctype html><img src=x onerror=alert(1)>", nullptr},
        {"riff that is not webp", "RIFF\x24\0\0\0WAVEfmt "s, nullptr},
        {"a jpeg's first two bytes only", "\xff\xd8", nullptr},
        {"empty", "", nullptr},
    };
    for (const auto& c : cases) {
        const auto type = picture_type(c.bytes);
        if (c.type)
            EXPECT_EQ(type, std::optional<std::string>(c.type)) << c.name;
        else
            EXPECT_FALSE(type.has_value()) << c.name;
    }
}

}  // namespace
}  // namespace ulvo

#include "platform/linux/file_dialogs.hpp"

#include <gtest/gtest.h>

namespace ulvo {
namespace {

using platform::linux_gtk::file_name_has_extension;

struct NameCase {
    const char* path;
    bool offered;
};

// Matched on the bytes of the name, so a name that is not UTF-8 is offered like any other.
TEST(FileDialogFilter, OffersFilesByTheirOwnBytes) {
    const std::vector<std::string> backup{"json"};
    const NameCase cases[] = {
        {"/home/u/restore-\xff\xfe-x.json", true},
        {"/home/u/\xe9t\xe9.JSON", true},
        {"/home/u/plain.json", true},
        {"/home/u/plain.json.bak", false},
        {"/home/u/plainjson", false},
        {"/home/u/x.json/inner", false},
        {"/home/u/x.jso", false},
    };
    for (const auto& c : cases) EXPECT_EQ(file_name_has_extension(c.path, backup), c.offered) << c.path;
    EXPECT_TRUE(file_name_has_extension("/t/pack.zip", {"mftheme", "zip"}));
    EXPECT_FALSE(file_name_has_extension("/t/pack.zip", {}));
}

}  // namespace
}  // namespace ulvo

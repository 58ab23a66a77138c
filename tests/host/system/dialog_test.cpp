/*
 * Checks the dialog helpers on their own: filter cleanup, how open-dialog properties map to the
 * folder and multiple-selection flags, and how a save path splits into folder and name. It then
 * checks the show_open_dialog and show_save_dialog commands through a CommandHarness, whose fake
 * shell returns a scripted outcome and records each dialog it was asked to show. Tests set
 * harness.shell.dialog_outcome before a call and read harness.shell.dialogs after it. One test
 * also passes a chosen path that is not UTF-8 from the dialog reply into fs_read_file and
 * fs_write_file, checking that the reply's text leads back to the same bytes on disk.
 */
#include "commands/system/dialog.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "command_call.hpp"
#include "temp_dir.hpp"

namespace ulvo {
namespace {

TEST(DialogFilters, UnusableExtensionsDropTheirFilter) {
    // ".js", "*" and "" are dropped while "mp3" and "*.flac" stay, so a leading dot or a lone
    // wildcard makes an extension unusable.
    EXPECT_EQ(usable_extensions({"mp3", "*.flac", ".js", "*", ""}), (std::vector<std::string>{"mp3", "*.flac"}));
    const Json options = Json::parse(R"({"filters": [
        {"name": "主题包", "extensions": ["mftheme", "zip"]},
        {"name": "全部文件", "extensions": ["*"]},
        {"name": "脚本", "extensions": [".js"]},
        {"extensions": ["js"]},
        {"name": "", "extensions": ["lrc"]},
        {"name": "空"},
        {"name": "null", "extensions": null}
    ]})");
    // Of the seven filters, three survive: the theme filter, the unnamed "js" one and the one with
    // an empty name. The "*" filter and the ".js" filter lose their only extension; the missing
    // and null extension lists leave nothing.
    const auto filters = dialog_filters(options);
    ASSERT_EQ(filters.size(), 3u);
    EXPECT_EQ(filters[0].name, "主题包");
    EXPECT_EQ(filters[0].extensions, (std::vector<std::string>{"mftheme", "zip"}));
    // A missing or empty name becomes "Files".
    EXPECT_EQ(filters[1].name, "Files");
    EXPECT_EQ(filters[1].extensions, std::vector<std::string>{"js"});
    EXPECT_EQ(filters[2].name, "Files");
}

TEST(DialogRequests, PropertiesChooseWhatTheOpenDialogSelects) {
    struct Case {
        const char* properties;
        bool folders, multiple;
    };
    for (const auto& c : std::vector<Case>{{"[]", false, false},
                                           {R"(["openFile"])", false, false},
                                           {R"(["openFile", "multiSelections"])", false, true},
                                           {R"(["openDirectory"])", true, false},
                                           {R"(["multiSelections", "openDirectory"])", true, true},
                                           {R"(["OpenDirectory"])", false, false}}) {
        // Properties are matched by exact spelling in any order, so "OpenDirectory" selects
        // neither flag.
        auto request = open_dialog_request(Json{{"properties", Json::parse(c.properties)}});
        EXPECT_EQ(request.folders, c.folders) << c.properties;
        EXPECT_EQ(request.multiple, c.multiple) << c.properties;
    }
    auto request = open_dialog_request(Json{{"title", "选择"}, {"defaultPath", "/music/a b"}});
    EXPECT_EQ(request.title, "选择");
    // For the open dialog, defaultPath is passed through whole as the starting folder.
    EXPECT_EQ(request.folder, "/music/a b");
}

TEST(DialogRequests, SaveDefaultPathSplitsAtLastSeparator) {
    struct Case {
        std::string input, folder, name;
    };
    // Both "/" and "\\" split. A separator at position 0 does not split, so "/backup.json" stays a
    // bare name; a trailing separator gives an empty name.
    for (const auto& c : std::vector<Case>{{"backup.json", "", "backup.json"},
                                           {"/home/u/backup.json", "/home/u", "backup.json"},
                                           {"/backup.json", "", "/backup.json"},
                                           {"C:\\Users\\u\\a.lrc", "C:\\Users\\u", "a.lrc"},
                                           {"/home/u/", "/home/u", ""},
                                           {"", "", ""}}) {
        auto target = split_save_default(c.input);
        EXPECT_EQ(target.folder, c.folder) << c.input;
        EXPECT_EQ(target.file_name, c.name) << c.input;
    }
}

TEST(DialogCommands, RepliesChosenPathsOrNull) {
    testing::CommandHarness harness;
    harness.shell.dialog_outcome.chosen = std::vector<std::string>{"/a/one.mp3", "/a/two.mp3"};
    auto reply = harness.call("show_open_dialog", {{"options", {{"properties", {"multiSelections"}}}}}, "lyric");
    // The open dialog replies with an array of every chosen path, and the recorded request carries
    // multiple from "multiSelections".
    EXPECT_EQ(reply.value, Json({"/a/one.mp3", "/a/two.mp3"}));
    ASSERT_EQ(harness.shell.dialogs.size(), 1u);
    EXPECT_TRUE(harness.shell.dialogs[0].multiple);

    harness.shell.dialog_outcome.chosen = std::vector<std::string>{"/a/one.mp3"};
    // With no options the open dialog still replies with an array, even for one path.
    EXPECT_EQ(harness.call("show_open_dialog").value, Json({"/a/one.mp3"}));
    // The save dialog replies with a single string. The recorded request shows defaultPath split
    // into folder and file name.
    EXPECT_EQ(harness.call("show_save_dialog", {{"options", {{"defaultPath", "/x/y.json"}}}}).value, "/a/one.mp3");
    EXPECT_EQ(harness.shell.dialogs.back().kind, platform::FileDialogKind::Save);
    EXPECT_EQ(harness.shell.dialogs.back().file_name, "y.json");

    harness.shell.dialog_outcome.chosen.reset();
    // An outcome with no chosen paths gives null from both dialogs, not an empty array.
    EXPECT_TRUE(harness.call("show_open_dialog").value.is_null());
    EXPECT_TRUE(harness.call("show_save_dialog").value.is_null());

    harness.shell.dialog_outcome.error = "portal failed";
    // The shell's error text becomes the command's error as is.
    EXPECT_EQ(harness.call("show_save_dialog").error, "portal failed");
}

// Linux names are bytes: a chosen name that is not UTF-8 must still name the same file afterwards.
TEST(DialogCommands, ANameThatIsNotUtf8ReachesTheFileCommandsWhole) {
    testing::TempDir dir;
    // 0xE9 alone is not valid UTF-8, so this folder name cannot travel in JSON text unchanged.
    const std::string folder = dir / "caf\xE9";
    std::filesystem::create_directory(folder);
    const std::string script = folder + "/caf\xE9.js";
    testing::write_text(script, "// 脚本");
    testing::CommandHarness harness;

    harness.shell.dialog_outcome.chosen = std::vector<std::string>{script};
    const auto chosen = harness.call("show_open_dialog");
    ASSERT_TRUE(chosen.ok) << chosen.error;
    const std::string file_text = chosen.value.at(0).get<std::string>();
    // The reply text carries U+EFE9 where the raw byte was; the next call must turn it back into
    // that byte to reach the file.
    EXPECT_EQ(file_text, dir / "caf\uEFE9/caf\uEFE9.js");
    const auto read = harness.call("fs_read_file", {{"path", file_text}, {"encoding", "utf-8"}});
    EXPECT_EQ(read.value, "// 脚本") << read.error;

    // A folder chosen so takes new files, and the next dialog starts in it.
    harness.shell.dialog_outcome.chosen = std::vector<std::string>{folder};
    const std::string folder_text =
        harness.call("show_open_dialog", {{"options", {{"properties", {"openDirectory"}}}}}).value.at(0);
    const auto written =
        harness.call("fs_write_file", {{"path", folder_text + "/新.json"}, {"content", "{}"}, {"isBinary", false}});
    ASSERT_TRUE(written.ok) << written.error;
    EXPECT_EQ(testing::read_text(folder + "/新.json"), "{}");
    // defaultPath given in the reply's text form must reach the shell as the original raw-byte
    // folder.
    harness.call("show_open_dialog", {{"options", {{"defaultPath", folder_text}}}});
    EXPECT_EQ(harness.shell.dialogs.back().folder, folder);
}

TEST(DialogCommands, BadOptionsAreDecodingErrorsAndShowNothing) {
    testing::CommandHarness harness;
    // Each option has the wrong JSON type: a numeric title, properties as a string, a numeric
    // filter name, filters as an object, and a numeric extension.
    for (const char* options : {R"({"title": 5})", R"({"properties": "openFile"})", R"({"filters": [{"name": 1}]})",
                                R"({"filters": {"name": "x"}})", R"({"filters": [{"extensions": [1]}]})"}) {
        auto reply = harness.call("show_open_dialog", {{"options", Json::parse(options)}});
        // rfind at position 0 checks that the error starts with the decoding prefix naming the
        // argument and the command.
        EXPECT_EQ(reply.error.rfind("invalid args `options` for command `show_open_dialog`: ", 0), 0u) << reply.error;
    }
    EXPECT_FALSE(harness.call("show_save_dialog", {{"options", {{"canCreateDirectories", "yes"}}}}).ok);
    // No bad call got far enough for the shell to record a dialog.
    EXPECT_TRUE(harness.shell.dialogs.empty());
}

}  // namespace
}  // namespace ulvo

#include "commands/main_window/theme_packs.hpp"

#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "command_call.hpp"
#include "temp_dir.hpp"
#include "zip_builder.hpp"

namespace ulvo {
namespace {

namespace fs = std::filesystem;
using testing::ZipBuilder;
using testing::ZipItem;

const std::string kConfig = R"({"name":"Hostile"})";

// Every entry below `root`, links included and never followed, as paths relative to it.
std::set<std::string> tree(const fs::path& root) {
    std::set<std::string> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        found.insert(fs::relative(it->path(), root).string());
    return found;
}

struct HostileCase {
    const char* what;
    // Made when the case runs: the bomb's 101 MiB would otherwise be built, and copied, whenever the
    // test program starts.
    std::function<std::vector<ZipItem>()> items;
    bool with_end;
    std::string error;                // empty: installs
    std::set<std::string> installed;  // the pack folder's content when it installs
};

// A failure names the case, not its content.
void PrintTo(const HostileCase& param, std::ostream* out) { *out << param.what; }

class HostileArchives : public ::testing::TestWithParam<HostileCase> {};

// The packs folder sits inside a home of its own; a bystander folder beside it stands for the rest
// of the user's files, which no archive may reach.
TEST_P(HostileArchives, WriteNothingOutsideThePacksFolder) {
    const auto& param = GetParam();
    testing::TempDir home;
    const fs::path data = home.path() / "data";
    const fs::path packs = data / kThemePackFolderName;
    fs::create_directories(home.path() / "bystander");
    testing::write_text(home.path() / "bystander" / "keep.txt", "mine");
    const auto before = tree(home.path());

    // Absolute names aim at the bystander folder itself.
    ZipBuilder builder;
    for (auto item : param.items()) {
        if (item.name.starts_with("ABS/")) item.name = (home.path() / "bystander" / item.name.substr(4)).string();
        builder.add(item);
    }
    const auto installed = install_pack_archive(packs, builder.build(param.with_end));

    auto after = tree(home.path());
    std::erase_if(after, [](const std::string& path) { return path.starts_with("data"); });
    EXPECT_EQ(after, before) << param.what;
    EXPECT_EQ(testing::read_text(home.path() / "bystander" / "keep.txt"), "mine");

    if (param.error.empty()) {
        const auto* folder = std::get_if<fs::path>(&installed);
        ASSERT_NE(folder, nullptr) << std::get<std::string>(installed);
        EXPECT_EQ(folder->parent_path(), packs);
        EXPECT_EQ(tree(*folder), param.installed) << param.what;
        EXPECT_EQ(testing::read_text(*folder / "config.json"), kConfig);
    } else {
        ASSERT_TRUE(std::holds_alternative<std::string>(installed)) << param.what;
        EXPECT_EQ(std::get<std::string>(installed), param.error);
        EXPECT_TRUE(tree(packs).empty()) << "a refused archive leaves no folder behind";
    }
}

std::function<std::vector<ZipItem>()> with_config(std::vector<ZipItem> items) {
    items.insert(items.begin(), {"config.json", kConfig});
    return [items] { return items; };
}

std::function<std::vector<ZipItem>()> bomb() {
    return [] { return std::vector<ZipItem>{{"config.json", kConfig}, {"bomb.bin", std::string(101u << 20, '\0')}}; };
}

std::function<std::vector<ZipItem>()> many_entries(int count) {
    return [count] {
        std::vector<ZipItem> items{{"config.json", kConfig}};
        for (int i = 0; i < count; ++i) items.push_back({"f" + std::to_string(i) + ".css", "a{}", 0});
        return items;
    };
}

INSTANTIATE_TEST_SUITE_P(
    Table, HostileArchives,
    ::testing::Values(
        HostileCase{"parent path",
                    with_config({{"../evil.css", "x"}, {"index.css", "a{}"}}),
                    true,
                    "",
                    {"config.json", "index.css"}},
        HostileCase{"parent path deeper in the name",
                    with_config({{"img/../../../bystander/evil.css", "x"}}),
                    true,
                    "",
                    {"config.json"}},
        HostileCase{"drive path", with_config({{"C:/x.css", "x"}, {"c:evil.css", "x"}}), true, "", {"config.json"}},
        HostileCase{"absolute path", with_config({{"ABS/evil.css", "x"}}), true, "", {"config.json"}},
        HostileCase{"backslash",
                    with_config({{"..\\bystander\\evil.css", "x"}, {"img\\bg.png", "x"}}),
                    true,
                    "",
                    {"config.json"}},
        // The link is skipped, so the file meant to go through it lands in a real folder of the pack.
        HostileCase{"symbolic link entry",
                    with_config({{"img", "../../bystander", 0, 0120777}, {"img/evil.css", "x"}}),
                    true,
                    "",
                    {"config.json", "img", "img/evil.css"}},
        HostileCase{"folders and dot segments",
                    with_config({{"img/", ""}, {"./img//a.png", "png"}}),
                    true,
                    "",
                    {"config.json", "img", "img/a.png"}},
        HostileCase{"bomb", bomb(), true, "Theme pack is too large once unpacked", {}},
        HostileCase{"too many entries", many_entries(2000), true, "Theme pack has too many entries", {}},
        HostileCase{"unknown method",
                    with_config({{"index.css", "a{}", 12}}),
                    true,
                    "Unsupported zip compression method: 12",
                    {}},
        HostileCase{
            "missing end record", with_config({{"index.css", "a{}"}}), false, "Invalid zip: EOCD not found", {}}));

TEST(ThemePackArchive, DamagedDirectoryAndTruncatedDataAreRefused) {
    testing::TempDir home;
    const std::string good = ZipBuilder().add({"index.css", std::string(4096, 'a')}).build();
    std::string bad_directory = good;
    bad_directory[good.size() - 3] = char(0x7f);  // the directory offset points past the end
    EXPECT_EQ(std::get<std::string>(install_pack_archive(home.path(), bad_directory)),
              "Invalid zip: central directory corrupt");

    std::string bad_local = good;
    bad_local[0] = 'X';
    EXPECT_EQ(std::get<std::string>(install_pack_archive(home.path(), bad_local)), "Invalid zip: local header corrupt");

    EXPECT_EQ(std::get<std::string>(install_pack_archive(home.path(), std::string(60, 'x'))),
              "Invalid zip: EOCD not found");
    EXPECT_TRUE(tree(home.path()).empty());
}

TEST(ThemePackFolder, CopiesFiveLevelsAndNeverFollowsALink) {
    testing::TempDir home;
    const fs::path source = home.path() / "pack";
    fs::path level = source;
    for (int depth = 1; depth <= 7; ++depth) {
        level /= "d" + std::to_string(depth);
        fs::create_directories(level);
        testing::write_text(level / "f.css", std::to_string(depth));
    }
    testing::write_text(source / "config.json", kConfig);
    testing::write_text(home.path() / "secret.txt", "secret");
    fs::create_symlink(home.path() / "secret.txt", source / "linked.css");
    fs::create_directory_symlink(home.path(), source / "home");
    ASSERT_EQ(::mkfifo((source / "pipe.css").c_str(), 0600), 0);

    const auto installed = install_pack_folder(home.path() / "packs", source);
    const auto* folder = std::get_if<fs::path>(&installed);
    ASSERT_NE(folder, nullptr) << std::get<std::string>(installed);
    std::set<std::string> expected = {"config.json"};
    std::string nested;
    for (int depth = 1; depth <= 5; ++depth) {
        nested += (depth > 1 ? "/d" : "d") + std::to_string(depth);
        expected.insert(nested);
        expected.insert(nested + "/f.css");
    }
    EXPECT_EQ(tree(*folder), expected);
    struct stat info {};
    ASSERT_EQ(::lstat(folder->c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    EXPECT_EQ(std::get<std::string>(install_pack_folder(home.path() / "packs", source / "config.json")),
              "Theme pack path is not a folder");
}

TEST(ThemePackCommands, ADownloadedArchiveInstallsOnlyWithTheListedDigest) {
    testing::TempDir home;
    AppPaths paths;
    paths.user_data = home.path();
    testing::CommandHarness harness(paths);
    const auto archive = std::make_shared<const std::string>(ZipBuilder().add({"config.json", kConfig}).build());
    const std::string wrong(64, '0');

    auto refused = testing::dispatch_and_wait(harness.dispatcher, "themepack_install_download", {{"sha256", wrong}},
                                              "main", archive);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error, kDigestMismatch);
    EXPECT_FALSE(fs::exists(home.path() / kThemePackFolderName));

    std::string digest;
    {
        unsigned char hash[32];
        crypto_hash_sha256(hash, reinterpret_cast<const unsigned char*>(archive->data()), archive->size());
        static constexpr char kHex[] = "0123456789ABCDEF";
        for (unsigned char byte : hash) digest += {kHex[byte >> 4], kHex[byte & 15]};
    }
    auto accepted = testing::dispatch_and_wait(harness.dispatcher, "themepack_install_download", {{"sha256", digest}},
                                               "main", archive);
    ASSERT_TRUE(accepted.ok) << accepted.error;
    const fs::path folder = accepted.value.at("path").get<std::string>();
    EXPECT_EQ(folder.parent_path(), home.path() / kThemePackFolderName);
    EXPECT_EQ(testing::read_text(folder / "config.json"), kConfig);

    auto lyric = harness.call("themepack_install_archive", {{"path", (folder / "config.json").string()}}, "lyric");
    EXPECT_FALSE(lyric.ok);
    EXPECT_EQ(lyric.error, "仅主窗口可以安装主题");
}

}  // namespace
}  // namespace ulvo

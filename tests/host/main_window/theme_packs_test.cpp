/*
 * Tests installing theme packs from zip archives and from folders, sweeping away unfinished
 * installs, and the checks the theme-pack commands make on their callers and arguments. Archives
 * are built in memory with ZipBuilder and handed to install_pack_archive with a packs folder
 * inside a temporary home. tree() walks that home before and after each install, so any write
 * outside the packs folder shows up. Entries with unsafe names are skipped while the rest
 * installs, but too many entries, too much data, too deep a path or a damaged archive refuses the
 * whole pack and leaves no folder. FewDescriptors lowers the open-file limit around calls that
 * must handle trees far deeper than that limit.
 */
#include "commands/main_window/theme_packs.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "command_call.hpp"
#include "commands/main_window/theme_pack_folder.hpp"
#include "temp_dir.hpp"
#include "zip_builder.hpp"

namespace ulvo {
namespace {

namespace fs = std::filesystem;
using testing::ZipBuilder;
using testing::ZipItem;

// Every pack in these tests carries this as its config.json, and an install must reproduce it byte
// for byte.
const std::string kConfig = R"({"name":"Hostile"})";

// Every entry below `root`, links included and never followed, as paths relative to it.
std::set<std::string> tree(const fs::path& root) {
    std::set<std::string> found;
    // Errors end the walk instead of throwing, so a root that does not exist gives an empty set;
    // the refusal checks rely on this.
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
    // When false, the archive is built without its end record, for the case that expects that
    // record to be missing.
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
        // A name that starts with "ABS/" loses those four characters and becomes an absolute path
        // into the bystander folder, so the absolute-path case aims at a real folder of this run.
        if (item.name.starts_with("ABS/")) item.name = (home.path() / "bystander" / item.name.substr(4)).string();
        builder.add(item);
    }
    const auto installed = install_pack_archive(packs, builder.build(param.with_end));

    auto after = tree(home.path());
    // Installs may write only under data; once that is dropped, the rest of the home must match
    // its state from before.
    std::erase_if(after, [](const std::string& path) { return path.starts_with("data"); });
    EXPECT_EQ(after, before) << param.what;
    EXPECT_EQ(testing::read_text(home.path() / "bystander" / "keep.txt"), "mine");

    if (param.error.empty()) {
        // A successful install returns the new folder and a refusal returns its message.
        const auto* folder = std::get_if<fs::path>(&installed);
        ASSERT_NE(folder, nullptr) << std::get<std::string>(installed);
        // The pack lands in a new folder directly inside packs.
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
    // config.json goes first, so the hostile entries follow a valid pack's config.
    items.insert(items.begin(), {"config.json", kConfig});
    return [items] { return items; };
}

std::function<std::vector<ZipItem>()> bomb() {
    // 101u << 20 is 101 × 1,048,576 zero bytes, which the install must refuse as too large once
    // unpacked.
    return [] { return std::vector<ZipItem>{{"config.json", kConfig}, {"bomb.bin", std::string(101u << 20, '\0')}}; };
}

std::function<std::vector<ZipItem>()> many_entries(int count) {
    return [count] {
        std::vector<ZipItem> items{{"config.json", kConfig}};
        // The third field is the compression method (12 below is reported as "method: 12"), and 0
        // means stored in the zip format. With config.json this makes 2001 entries.
        for (int i = 0; i < count; ++i) items.push_back({"f" + std::to_string(i) + ".css", "a{}", 0});
        return items;
    };
}

// Each entry's path names a new chain of folders: the entries are few, the folders many.
std::function<std::vector<ZipItem>()> many_folders(int count) {
    return [count] {
        std::vector<ZipItem> items{{"config.json", kConfig}};
        // Each path adds six folders and one file, so 300 paths count as 2,100 entries plus
        // config.json, even though the archive lists only 301.
        for (int i = 0; i < count; ++i) items.push_back({"a" + std::to_string(i) + "/b/c/d/e/f/g.css", "a{}", 0});
        return items;
    };
}

// For example, deep_name(2, 3) gives "x2/d/d/d/f.css": depth folders beneath a top folder of its
// own for each index.
std::string deep_name(int index, int depth) {
    std::string name = "x" + std::to_string(index) + "/";
    for (int i = 0; i < depth; ++i) name += "d/";
    return name + "f.css";
}

// The expected folder contents show that entries with unsafe names are dropped while the install
// goes on. Only the limits, an unknown method and a missing end record fail the whole pack.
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
        HostileCase{"folders count as entries", many_folders(300), true, "Theme pack has too many entries", {}},
        HostileCase{"eight segments are enough",
                    with_config({{"a/b/c/d/e/f/g/h.css", "x"}}),
                    true,
                    "",
                    {"config.json", "a", "a/b", "a/b/c", "a/b/c/d", "a/b/c/d/e", "a/b/c/d/e/f", "a/b/c/d/e/f/g",
                     "a/b/c/d/e/f/g/h.css"}},
        HostileCase{"nine segments are too deep",
                    with_config({{"index.css", "a{}"}, {"a/b/c/d/e/f/g/h/i.css", "x"}}),
                    true,
                    "Theme pack path is too deep",
                    {}},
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
    // Setting to 0x7f the top byte of the end record's little-endian directory offset, when the
    // archive has no comment, makes that offset about two gigabytes, far beyond this archive of a
    // few kilobytes.
    bad_directory[good.size() - 3] = char(0x7f);  // the directory offset points past the end
    EXPECT_EQ(std::get<std::string>(install_pack_archive(home.path(), bad_directory)),
              "Invalid zip: central directory corrupt");

    std::string bad_local = good;
    // A zip file starts with a local header whose signature is "PK\3\4"; one changed byte breaks
    // that signature while the directory still points at it.
    bad_local[0] = 'X';
    EXPECT_EQ(std::get<std::string>(install_pack_archive(home.path(), bad_local)), "Invalid zip: local header corrupt");

    // Sixty bytes that contain no end-record signature anywhere.
    EXPECT_EQ(std::get<std::string>(install_pack_archive(home.path(), std::string(60, 'x'))),
              "Invalid zip: EOCD not found");
    // None of the three refusals created anything in the target folder.
    EXPECT_TRUE(tree(home.path()).empty());
}

// A process limit far below a deep tree's depth, as a user's session may have: a walk that holds
// one descriptor per level fails under it.
class FewDescriptors {
  public:
    // Only the soft limit is lowered, so the destructor can raise it back to the saved value.
    FewDescriptors() {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit low = saved_;
        low.rlim_cur = 128;
        ::setrlimit(RLIMIT_NOFILE, &low);
    }
    ~FewDescriptors() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    // Copies are deleted so the saved limit is restored exactly once.
    FewDescriptors(const FewDescriptors&) = delete;
    FewDescriptors& operator=(const FewDescriptors&) = delete;

  private:
    rlimit saved_{};
};

// A thousand levels is far more than the 128 descriptors that FewDescriptors allows.
constexpr int kDeep = 1000;

// Marks a stored entry as deflated in both its headers: its bytes are no deflate stream, which is
// found only while unpacking, after the entries before it were written.
void claim_deflate(std::string& archive, const std::string& name) {
    // In the zip format, central directory headers start with "PK\1\2", so this finds where the
    // directory begins.
    const size_t directory = archive.find(std::string("PK\x01\x02", 4));
    // A local header is 30 bytes with its method field at offset 8, so searching backwards from
    // the directory finds the local copy of the name and its method byte; 8 is the deflate method.
    archive[archive.rfind(name, directory) - 30 + 8] = 8;
    // A central directory header is 46 bytes with its method field at offset 10, and the last
    // occurrence of the name is the directory copy.
    archive[archive.rfind(name) - 46 + 10] = 8;
}

TEST(ThemePackArchive, DeepPathsInstallNothingAndLeaveNothing) {
    struct Case {
        const char* what;
        bool broken_last;
    };
    for (const Case& c : {Case{"deep folders", false}, Case{"deep folders and a broken last entry", true}}) {
        testing::TempDir home;
        const fs::path packs = home.path() / kThemePackFolderName;
        ZipBuilder builder;
        builder.add({"config.json", kConfig});
        // Five stored entries, each 1002 segments deep, far beyond the eight-segment limit the
        // table shows.
        for (int i = 0; i < 5; ++i) builder.add({deep_name(i, kDeep), "a{}", 0});
        // These 64 bytes of 0xff cannot be inflated once the entry is claimed as deflated.
        if (c.broken_last) builder.add({"z.css", std::string(64, '\xff'), 0});
        std::string archive = builder.build();
        if (c.broken_last) claim_deflate(archive, "z.css");
        PackInstall installed;
        {
            FewDescriptors limit;
            installed = install_pack_archive(packs, archive);
        }
        ASSERT_TRUE(std::holds_alternative<std::string>(installed)) << c.what;
        // Even with a broken last entry, the depth error is what comes back, and nothing of the
        // earlier entries stays.
        EXPECT_EQ(std::get<std::string>(installed), "Theme pack path is too deep") << c.what;
        EXPECT_TRUE(tree(packs).empty()) << c.what;
    }
}

TEST(ThemePackArchive, AFailedInstallRemovesItsFolderWhole) {
    testing::TempDir home;
    const fs::path packs = home.path() / kThemePackFolderName;
    // The nested entry's folders are created before z.css fails, so the cleanup has to remove a
    // tree that is not empty.
    std::string archive = ZipBuilder()
                              .add({"config.json", kConfig})
                              .add({"a/b/c/d/e/f/g.css", "a{}", 0})
                              .add({"z.css", std::string(64, '\xff'), 0})
                              .build();
    claim_deflate(archive, "z.css");
    const auto installed = install_pack_archive(packs, archive);
    ASSERT_TRUE(std::holds_alternative<std::string>(installed));
    EXPECT_EQ(std::get<std::string>(installed), "Invalid zip: entry data corrupt");
    EXPECT_TRUE(tree(packs).empty());
}

TEST(ThemePackFolder, AnInstallInterruptedByAnEarlierRunIsRemovedAtTheNextStart) {
    testing::TempDir home;
    const fs::path packs = home.path() / kThemePackFolderName;
    const auto done = install_pack_archive(packs, ZipBuilder().add({"config.json", kConfig}).build());
    ASSERT_TRUE(std::holds_alternative<fs::path>(done)) << std::get<std::string>(done);
    // Finished packs get names without a leading dot, while the working folders below share the
    // ".install-<pid>-<suffix>" form that remove_unfinished_installs examines.
    EXPECT_FALSE(std::get<fs::path>(done).filename().string().starts_with("."));
    // What a killed install left: a folder of a process that is gone, with a part of the pack.
    const fs::path left = packs / ".install-4194305-abcdefghijkl";
    fs::create_directories(left / "img");
    testing::write_text(left / "config.json", kConfig);
    // The installer's pid now belongs to another program (pid 1 is never this one).
    const fs::path reused = packs / ".install-1-abcdefghijkn";
    fs::create_directories(reused);
    const fs::path own = packs / (".install-" + std::to_string(::getpid()) + "-abcdefghijkm");
    // This folder is named with this process's pid, as a running install of this run would be.
    fs::create_directories(own);

    // An install whose name says its process is gone, yet a live process holds it locked.
    std::string error;
    // locked keeps its lock for as long as it lives, which here is to the end of the test, past
    // both sweeps.
    auto locked = PackFolder::create(packs, error);
    ASSERT_TRUE(locked) << error;
    const fs::path held = packs / ".install-4194306-abcdefghijkp";
    // After the rename the name alone says the process is gone, so only the lock keeps the sweep
    // away.
    fs::rename(locked->path(), held);
    // Another copy of this program, still installing.
    const pid_t other = ::fork();
    ASSERT_GE(other, 0);
    // The child only waits for a signal, so its pid stays live during the first sweep.
    if (other == 0) {
        ::pause();
        ::_exit(0);
    }
    const fs::path others = packs / (".install-" + std::to_string(other) + "-abcdefghijko");
    fs::create_directories(others);

    // The first sweep runs while the child lives; the child is killed and reaped right after, so
    // the second sweep finds its pid gone.
    remove_unfinished_installs(packs);
    ::kill(other, SIGKILL);
    ::waitpid(other, nullptr, 0);

    EXPECT_FALSE(fs::exists(left));
    EXPECT_FALSE(fs::exists(reused));
    EXPECT_TRUE(fs::exists(own)) << "an install of this run is still being written";
    EXPECT_TRUE(fs::exists(others)) << "another running copy is still writing it";
    EXPECT_TRUE(fs::exists(held)) << "its installer holds it locked";
    // The sweep never touches the finished pack.
    EXPECT_TRUE(fs::exists(std::get<fs::path>(done) / "config.json"));

    // Once the other copy is gone its folder goes too.
    remove_unfinished_installs(packs);
    EXPECT_FALSE(fs::exists(others));
}

TEST(ThemePackFolder, AnInstalledDeepTreeIsRemovedWithFewDescriptors) {
    testing::TempDir home;
    AppPaths paths;
    // The harness takes this home as its user data folder, and kThemePackFolderName under it holds
    // the pack.
    paths.user_data = home.path();
    testing::CommandHarness harness(paths);
    const fs::path pack = home.path() / kThemePackFolderName / "abcdefghijkl";
    fs::create_directories(pack);
    testing::write_text(home.path() / "outside.txt", "mine");
    // Made level by level from a descriptor: the path as text is far longer than the system allows.
    int level = ::open(pack.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(level, 0);
    // 3000 levels, each with a folder d and an empty file f.css.
    for (int i = 0; i < 3 * kDeep; ++i) {
        ASSERT_EQ(::mkdirat(level, "d", 0700), 0);
        // close() on a failed openat's -1 fails, so this also checks that the file was created.
        ASSERT_EQ(::close(::openat(level, "f.css", O_WRONLY | O_CREAT, 0600)), 0);
        // At level 1000 a link points at outside.txt, and the removal must delete the link, not
        // the file it names.
        if (i == kDeep) {
            ASSERT_EQ(::symlinkat((home.path() / "outside.txt").c_str(), level, "link"), 0);
        }
        // Each step goes down through the descriptor and closes the parent, so no more than two
        // descriptors are open at once.
        const int next = ::openat(level, "d", O_RDONLY | O_DIRECTORY);
        ::close(level);
        level = next;
        ASSERT_GE(level, 0);
    }
    ::close(level);

    platform::CommandReply removed;
    {
        FewDescriptors limit;
        removed = harness.call("fs_remove", {{"path", pack.string()}});
    }
    EXPECT_TRUE(removed.ok) << removed.error;
    // symlink_status makes the pack count as gone only if nothing at all, link or not, is left at
    // the path.
    EXPECT_FALSE(fs::exists(fs::symlink_status(pack)));
    EXPECT_EQ(testing::read_text(home.path() / "outside.txt"), "mine");
}

TEST(ThemePackFolder, CopiesFiveLevelsAndNeverFollowsALink) {
    testing::TempDir home;
    const fs::path source = home.path() / "pack";
    fs::path level = source;
    // Seven nested folders, d1 to d7, each with an f.css holding its depth.
    for (int depth = 1; depth <= 7; ++depth) {
        level /= "d" + std::to_string(depth);
        fs::create_directories(level);
        testing::write_text(level / "f.css", std::to_string(depth));
    }
    testing::write_text(source / "config.json", kConfig);
    testing::write_text(home.path() / "secret.txt", "secret");
    // A file link, a folder link to the home and a named pipe, none of which may end up in the
    // copy.
    fs::create_symlink(home.path() / "secret.txt", source / "linked.css");
    fs::create_directory_symlink(home.path(), source / "home");
    ASSERT_EQ(::mkfifo((source / "pipe.css").c_str(), 0600), 0);

    const auto installed = install_pack_folder(home.path() / "packs", source);
    const auto* folder = std::get_if<fs::path>(&installed);
    ASSERT_NE(folder, nullptr) << std::get<std::string>(installed);
    std::set<std::string> expected = {"config.json"};
    std::string nested;
    // Only d1 to d5 and their files are expected; d6 and d7 are left out without failing the
    // install.
    for (int depth = 1; depth <= 5; ++depth) {
        nested += (depth > 1 ? "/d" : "d") + std::to_string(depth);
        expected.insert(nested);
        expected.insert(nested + "/f.css");
    }
    EXPECT_EQ(tree(*folder), expected);
    struct stat info {};
    ASSERT_EQ(::lstat(folder->c_str(), &info), 0);
    // The installed folder is readable and writable by its owner only.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // A file given as the source is refused.
    EXPECT_EQ(std::get<std::string>(install_pack_folder(home.path() / "packs", source / "config.json")),
              "Theme pack path is not a folder");
}

TEST(ThemePackCommands, ADownloadedArchiveInstallsOnlyWithTheListedDigest) {
    testing::TempDir home;
    AppPaths paths;
    paths.user_data = home.path();
    testing::CommandHarness harness(paths);
    const auto archive = std::make_shared<const std::string>(ZipBuilder().add({"config.json", kConfig}).build());
    // Sixty-four zeros form a well-formed hex digest that matches nothing here.
    const std::string wrong(64, '0');

    auto refused = testing::dispatch_and_wait(harness.dispatcher, "themepack_install_download", {{"sha256", wrong}},
                                              "main", archive);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error, kDigestMismatch);
    // An entry that lists no digest, or an empty one, installs nothing either.
    for (const Json& args : {Json::object(), Json{{"sha256", ""}}}) {
        auto unchecked =
            testing::dispatch_and_wait(harness.dispatcher, "themepack_install_download", args, "main", archive);
        EXPECT_FALSE(unchecked.ok) << args.dump();
    }
    // An empty digest is reported as missing, an error distinct from the mismatch.
    EXPECT_EQ(
        testing::dispatch_and_wait(harness.dispatcher, "themepack_install_download", {{"sha256", ""}}, "main", archive)
            .error,
        kDigestMissing);
    // No refusal creates the packs folder.
    EXPECT_FALSE(fs::exists(home.path() / kThemePackFolderName));

    std::string digest;
    {
        unsigned char hash[32];
        // This is libsodium's SHA-256 of the exact bytes dispatched. Each byte becomes two
        // uppercase hex digits, so an uppercase digest is accepted.
        crypto_hash_sha256(hash, reinterpret_cast<const unsigned char*>(archive->data()), archive->size());
        static constexpr char kHex[] = "0123456789ABCDEF";
        for (unsigned char byte : hash) digest += {kHex[byte >> 4], kHex[byte & 15]};
    }
    auto accepted = testing::dispatch_and_wait(harness.dispatcher, "themepack_install_download", {{"sha256", digest}},
                                               "main", archive);
    ASSERT_TRUE(accepted.ok) << accepted.error;
    // The reply gives the installed folder under "path".
    const fs::path folder = accepted.value.at("path").get<std::string>();
    EXPECT_EQ(folder.parent_path(), home.path() / kThemePackFolderName);
    EXPECT_EQ(testing::read_text(folder / "config.json"), kConfig);

    // The window refusal comes back even though the path names a plain file; the message says that
    // only the main window can install themes.
    auto lyric = harness.call("themepack_install_archive", {{"path", (folder / "config.json").string()}}, "lyric");
    EXPECT_FALSE(lyric.ok);
    EXPECT_EQ(lyric.error, "仅主窗口可以安装主题");
}

TEST(ThemePackCommands, ABackgroundPageIsAWebAddressTheMainWindowNames) {
    testing::CommandHarness harness;
    const std::string address = "https://theme.example/bg?x=1";
    // The address is recorded as given, and a call with no address records nullopt.
    ASSERT_TRUE(harness.call("themepack_show_background_page", {{"address", address}}, "main").ok);
    ASSERT_TRUE(harness.call("themepack_show_background_page", Json::object(), "main").ok);
    EXPECT_EQ(harness.shell.background_pages, (std::vector<std::optional<std::string>>{address, std::nullopt}));

    // Only http and https addresses pass: a file or app scheme, a script, a line break inside the
    // address and a missing scheme are all refused. The message says the address must be an http
    // or https URL.
    for (const std::string refused : {"file:///etc/passwd", "ulvo://localhost/mainWindow.html", "javascript:alert(1)",
                                      "https://theme.example/\nx", "theme.example/bg"}) {
        const auto reply = harness.call("themepack_show_background_page", {{"address", refused}}, "main");
        EXPECT_FALSE(reply.ok) << refused;
        EXPECT_EQ(reply.error, "背景页地址必须是 http 或 https 网址") << refused;
    }
    // From any window other than main, the message says that only the main window can switch
    // themes.
    EXPECT_EQ(harness.call("themepack_show_background_page", {{"address", address}}, "lyric").error,
              "仅主窗口可以切换主题");
    // Without its network guard no page shows, and the page is told why.
    harness.shell.background_page_error = "no socket";
    // The shell's error is appended after a fixed prefix saying that the background page cannot be
    // shown.
    EXPECT_EQ(harness.call("themepack_show_background_page", {{"address", address}}, "main").error,
              "背景页无法显示：no socket");
    // Refused calls, the failed show included, record no page.
    EXPECT_EQ(harness.shell.background_pages.size(), 2u);
}

}  // namespace
}  // namespace ulvo

// The host's includes point one way: main -> startup -> commands -> lib -> platform interface.
// Command areas reach each other only through a module's front header (the one that exports the
// module's command rows) and never in a loop; config and diagnostics include no other area; only
// the Linux backend includes toolkit headers.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace ulvo {
namespace {

struct SourceFile {
    std::string path;  // relative to src/
    std::string text;
};

enum class Layer { Main, Startup, Commands, Lib, Platform, PlatformLinux, Other };

struct Place {
    Layer layer;
    std::string area;  // the command area, for Layer::Commands
};

Place place_of(const std::string& path) {
    if (path == "main.cpp") return {Layer::Main, {}};
    if (path.starts_with("startup/")) return {Layer::Startup, {}};
    if (path.starts_with("lib/")) return {Layer::Lib, {}};
    if (path.starts_with("platform/linux/")) return {Layer::PlatformLinux, {}};
    if (path.starts_with("platform/")) return {Layer::Platform, {}};
    if (path.starts_with("commands/")) {
        const auto rest = path.substr(std::string("commands/").size());
        const auto slash = rest.find('/');
        if (slash != std::string::npos) return {Layer::Commands, rest.substr(0, slash)};
    }
    return {Layer::Other, {}};
}

bool is_toolkit_header(const std::string& header) {
    static const char* const kToolkit[] = {
        "gtk/",    "gdk/", "gdkx.h",          "gdk-pixbuf/", "webkit2/",
        "webkit/", "jsc/", "JavaScriptCore/", "libsoup/",    "libayatana-appindicator/"};
    return std::any_of(std::begin(kToolkit), std::end(kToolkit),
                       [&](const char* prefix) { return header.starts_with(prefix); });
}

// A module's front: a header directly in its area folder that exports the module's rows.
bool is_front(const SourceFile& file) {
    static const std::regex kRows(R"(std::vector<CommandRow>\s+\w+_commands\s*\(\s*\))");
    const auto place = place_of(file.path);
    const auto depth = std::count(file.path.begin(), file.path.end(), '/');
    return place.layer == Layer::Commands && depth == 2 && file.path.ends_with(".hpp") &&
           std::regex_search(file.text, kRows);
}

bool may_include(Layer from, Layer to) {
    switch (from) {
        case Layer::Main:
            return to == Layer::Startup;
        case Layer::Startup:
            return to == Layer::Startup || to == Layer::Commands || to == Layer::Lib || to == Layer::Platform;
        case Layer::Commands:
            return to == Layer::Commands || to == Layer::Lib || to == Layer::Platform;
        case Layer::Lib:
            return to == Layer::Lib || to == Layer::Platform;
        case Layer::Platform:
            return to == Layer::Platform;
        case Layer::PlatformLinux:
            return to == Layer::PlatformLinux || to == Layer::Platform || to == Layer::Lib;
        case Layer::Other:
            return true;
    }
    return false;
}

// Reports the first loop it finds among the areas' includes, as "a -> b -> a".
std::optional<std::string> area_loop(const std::map<std::string, std::set<std::string>>& edges) {
    std::map<std::string, int> state;  // 1: on the current path, 2: done
    std::vector<std::string> path;
    std::optional<std::string> found;
    std::function<void(const std::string&)> visit = [&](const std::string& area) {
        state[area] = 1;
        path.push_back(area);
        if (auto it = edges.find(area); it != edges.end()) {
            for (const auto& next : it->second) {
                if (found) break;
                if (state[next] == 1) {
                    std::string text;
                    for (auto at = std::find(path.begin(), path.end(), next); at != path.end(); ++at)
                        text += *at + " -> ";
                    found = text + next;
                } else if (state[next] == 0) {
                    visit(next);
                }
            }
        }
        path.pop_back();
        state[area] = 2;
    };
    for (const auto& [area, targets] : edges)
        if (!found && state[area] == 0) visit(area);
    return found;
}

std::vector<std::string> include_violations(const std::vector<SourceFile>& files) {
    static const std::regex kInclude(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
    std::map<std::string, const SourceFile*> by_path;
    for (const auto& file : files) by_path[file.path] = &file;

    std::vector<std::string> found;
    std::map<std::string, std::set<std::string>> area_edges;
    for (const auto& file : files) {
        const auto from = place_of(file.path);
        std::istringstream lines(file.text);
        std::string line;
        while (std::getline(lines, line)) {
            std::smatch match;
            if (!std::regex_search(line, match, kInclude)) continue;
            const std::string header = match[2];
            const std::string where = file.path + " includes " + header;
            if (match[1] == "<") {
                if (is_toolkit_header(header) && from.layer != Layer::PlatformLinux)
                    found.push_back(where + ": toolkit headers belong in platform/linux");
                continue;
            }
            const auto to = place_of(header);
            if (!may_include(from.layer, to.layer)) {
                found.push_back(where + ": against the direction of the layers");
                continue;
            }
            if (from.layer != Layer::Commands || to.layer != Layer::Commands || from.area == to.area) continue;
            if (from.area == "config" || from.area == "diagnostics") {
                found.push_back(where + ": " + from.area + " includes no other area");
                continue;
            }
            const auto target = by_path.find(header);
            if (target == by_path.end() || !is_front(*target->second)) {
                found.push_back(where + ": another area is reached only through a module's front header");
                continue;
            }
            area_edges[from.area].insert(to.area);
        }
    }
    if (auto loop = area_loop(area_edges)) found.push_back("areas include each other in a loop: " + *loop);
    return found;
}

std::vector<SourceFile> read_source_tree(const std::filesystem::path& root) {
    std::vector<SourceFile> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        const auto name = entry.path().filename().string();
        if (!name.ends_with(".cpp") && !name.ends_with(".hpp") && !name.ends_with(".cpp.in")) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        files.push_back({std::filesystem::relative(entry.path(), root).generic_string(),
                         {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}});
    }
    return files;
}

const char* const kRows = "std::vector<CommandRow> x_commands();\n";

// A small tree that keeps every rule; each case adds one file that breaks one of them.
std::vector<SourceFile> clean_tree() {
    return {
        {"main.cpp", "#include \"startup/app.hpp\"\n"},
        {"startup/app.cpp",
         "#include \"commands/network/network.hpp\"\n#include \"commands/network/http_clients.hpp\"\n"},
        {"commands/network/network.hpp", std::string("#include \"lib/command.hpp\"\n") + kRows},
        {"commands/network/http_clients.hpp", "#include <curl/curl.h>\n"},
        {"commands/network/network.cpp", "#include \"commands/network/http_clients.hpp\"\n"},
        {"commands/playback/forwarder.hpp", std::string("#include \"commands/network/network.hpp\"\n") + kRows},
        {"commands/config/app_config.hpp", std::string("#include \"lib/host_state.hpp\"\n") + kRows},
        {"lib/command.hpp", "#include \"platform/json.hpp\"\n"},
        {"platform/shell.hpp", "#include \"platform/json.hpp\"\n"},
        {"platform/linux/gtk_shell.cpp",
         "#include <gtk/gtk.h>\n#include <webkit2/webkit2.h>\n#include \"lib/file_range.hpp\"\n"},
    };
}

TEST(IncludeDirection, ACleanTreePasses) { EXPECT_EQ(include_violations(clean_tree()), std::vector<std::string>{}); }

TEST(IncludeDirection, EachBrokenRuleIsReported) {
    struct Case {
        SourceFile added;
        const char* reason;
    };
    const Case cases[] = {
        {{"lib/dispatcher.cpp", "#include \"startup/command_table.hpp\"\n"}, "against the direction"},
        {{"commands/system/fs_util.cpp", "#include \"startup/app.hpp\"\n"}, "against the direction"},
        {{"lib/host_state.hpp", "#include \"commands/config/app_config.hpp\"\n"}, "against the direction"},
        {{"platform/shell.hpp", "#include \"lib/command.hpp\"\n"}, "against the direction"},
        {{"platform/linux/schemes.cpp", "#include \"commands/network/network.hpp\"\n"}, "against the direction"},
        {{"commands/system/dialog.cpp", "#include \"platform/linux/gtk_shell.hpp\"\n"}, "against the direction"},
        {{"commands/playback/forwarder.cpp", "#include \"commands/network/http_clients.hpp\"\n"}, "front header"},
        {{"commands/config/app_config.cpp", "#include \"commands/network/network.hpp\"\n"}, "includes no other area"},
        {{"commands/diagnostics/diagnostics.cpp", "#include \"commands/config/app_config.hpp\"\n"},
         "includes no other area"},
        {{"commands/network/http_proxy.cpp", "#include \"commands/playback/forwarder.hpp\"\n"}, "in a loop"},
        {{"commands/playback/desktop_media.cpp", "#include <gtk/gtk.h>\n"}, "toolkit"},
        {{"lib/app_paths.cpp", "#include <webkit2/webkit2.h>\n"}, "toolkit"},
        {{"startup/app.cpp", "#include <JavaScriptCore/JavaScript.h>\n"}, "toolkit"},
    };
    for (const auto& c : cases) {
        auto tree = clean_tree();
        tree.push_back(c.added);
        const auto found = include_violations(tree);
        ASSERT_EQ(found.size(), 1u) << c.added.path << ": " << c.added.text;
        EXPECT_NE(found[0].find(c.reason), std::string::npos) << found[0];
    }
}

TEST(IncludeDirection, TheSourceTreeKeepsTheRules) {
    const auto files = read_source_tree(std::filesystem::path(ULVO_SOURCE_DIR) / "src");
    ASSERT_GT(files.size(), 50u);
    EXPECT_EQ(include_violations(files), std::vector<std::string>{});
}

}  // namespace
}  // namespace ulvo
